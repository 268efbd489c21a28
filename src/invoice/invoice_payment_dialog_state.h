#pragma once
// The amount dialog of the invoice payment screen (`InvoicePaymentDialog`): one open invoice
// and the amount of it to pay now. The dialog answers with the amount, or nothing.
#include "app/text_controller.h"
#include "platform/json.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velk {

class InvoicePaymentDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by the invoice payment screen")
    Q_PROPERTY(velk::TextController *amountController READ amountController CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool isEdit READ isEdit CONSTANT)
    Q_PROPERTY(QString documentNo READ documentNo CONSTANT)
    Q_PROPERTY(QString grandTotalText READ grandTotalText CONSTANT)
    Q_PROPERTY(QString outstandingDebtText READ outstandingDebtText CONSTANT)
    Q_PROPERTY(double totalPaid READ totalPaid CONSTANT)
    Q_PROPERTY(double outstandingDebt READ outstandingDebt CONSTANT)
    Q_PROPERTY(double paymentProgress READ paymentProgress CONSTANT)
    // The lines table's rows: maps of "product", "quantity", "price" and "subtotal" texts.
    Q_PROPERTY(QVariantList lines READ lines CONSTANT)
public:
    InvoicePaymentDialogState(Json invoice, std::optional<double> initialAmount, QObject *parent = nullptr);

    // The amount to return, or none with `_errorText` set ("invalidInvoicePaymentAmount").
    std::optional<double> _submit();
    // For the view: the amount, or an invalid value when refused.
    Q_INVOKABLE QVariant submit();

    TextController *amountController() const { return _amountController; }
    QString errorText() const { return _errorText.value_or(QString()); }
    bool isEdit() const { return m_initialAmount.has_value(); }
    const Json &invoice() const { return m_invoice; }
    QString documentNo() const;
    QString grandTotalText() const;
    QString outstandingDebtText() const;
    double totalPaid() const { return amount("totalPaid"); }
    double outstandingDebt() const { return amount("outstandingDebt"); }
    double paymentProgress() const { return amount("paymentProgress"); }
    QVariantList lines() const;
    Q_INVOKABLE QString money(double value) const;

signals:
    void errorTextChanged();

private:
    double amount(const char *key) const;

    Json m_invoice;
    std::optional<double> m_initialAmount;
    TextController *_amountController;
    std::optional<QString> _errorText;
};

} // namespace velk
