#pragma once
// The line dialog of order entry (quantity, list price, price, discount, tax, description)
// for a new line or an edit. It keeps the dialog's own fields while it is open and keeps the
// price and the discount in step; the order-entry screen submits it. Owned by the dialog.
// The discount field is the cashier's discount on the price the line sells at (the product's
// price when the line was added), so a discount never raises the price; what the price takes
// off the list price, as the sale's documents print it, is shown beside the list price.
#include "app/text_controller.h"
#include "cache/product_record.h"
#include "order/order_records.h"
#include "order/typed_field_checks.h"
#include "platform/json.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace velk {

class LineDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by the order-entry screen")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
    Q_PROPERTY(bool priceEditable READ priceEditable CONSTANT)
    Q_PROPERTY(QString listPriceText READ listPriceText CONSTANT)
    // "Desc: 23.17%": what the price in the price field takes off the list price, worked out
    // from the cents as the ticket prints it; "" when it takes nothing off.
    Q_PROPERTY(QString lineDiscountText READ lineDiscountText NOTIFY lineDiscountTextChanged)
    // The decimals the product's unit takes (0: whole units).
    Q_PROPERTY(int quantityPrecision READ quantityPrecision CONSTANT)
    // The quantity field's check, made with the unit's decimals already set: a line of 1.25 lb
    // opens without a refusal under its quantity.
    Q_PROPERTY(velk::QuantityFieldCheck *quantityCheck READ quantityCheck CONSTANT)
    // Whether the line's tax may be chosen; when not, `taxFixedText` says why.
    Q_PROPERTY(bool taxEditable READ taxEditable CONSTANT)
    Q_PROPERTY(QString taxFixedText READ taxFixedText CONSTANT)
    Q_PROPERTY(QString priceHint READ priceHint CONSTANT)
    Q_PROPERTY(QVariantList taxes READ taxes CONSTANT)
    Q_PROPERTY(QVariant taxId READ taxIdVariant WRITE setTaxId NOTIFY taxIdChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(velk::TextController *quantityField READ quantityField CONSTANT)
    Q_PROPERTY(velk::TextController *priceField READ priceField CONSTANT)
    Q_PROPERTY(velk::TextController *discountField READ discountField CONSTANT)
    Q_PROPERTY(velk::TextController *descriptionField READ descriptionField CONSTANT)
public:
    struct Setup {
        std::optional<ProductRecord> product; // a new line's product
        std::optional<OrderEntryLine> line;   // the line being edited, as it stood when the dialog opened
        std::optional<quint64> lineKey;     // set for an edit
        bool priceEditable = true;
        // The tax stays as it is: the text key of the reason, "" when it may be chosen.
        QString taxFixedReason;
        // The tax a line rule fixes (fixedTaxOf): the dialog opens with it.
        std::optional<std::optional<qint64>> fixedTax;
        std::vector<TaxRecord> taxes;
        std::optional<qint64> selectedTaxId; // the screen's tax for new lines
    };
    explicit LineDialogState(Setup setup, QObject *parent = nullptr);

    // The dialog's own arithmetic: a discount on the price the line sells at, and back.
    static double calcPrice(double basePrice, double discount);
    static double calcDiscount(double basePrice, double price);

    QString title() const;
    QString confirmText() const;
    bool priceEditable() const { return m_setup.priceEditable; }
    QString listPriceText() const;
    QString lineDiscountText() const;
    int quantityPrecision() const;
    QuantityFieldCheck *quantityCheck() const { return m_quantityCheck; }
    bool taxEditable() const { return m_setup.taxFixedReason.isEmpty(); }
    QString taxFixedText() const;
    QString priceHint() const;
    QVariantList taxes() const;
    std::optional<qint64> taxId() const { return m_taxId; }
    QVariant taxIdVariant() const;
    void setTaxId(const QVariant &id);
    bool submitting() const { return m_submitting; }
    void setSubmitting(bool on);
    TextController *quantityField() const { return m_quantity; }
    TextController *priceField() const { return m_price; }
    TextController *discountField() const { return m_discount; }
    TextController *descriptionField() const { return m_description; }

    const std::optional<ProductRecord> &product() const { return m_setup.product; }
    const std::optional<OrderEntryLine> &line() const { return m_setup.line; }
    std::optional<quint64> lineKey() const { return m_setup.lineKey; }
    bool isEdit() const { return m_setup.lineKey.has_value(); }
    double listPrice() const { return m_listPrice; }
    double openingPrice() const { return m_openingPrice; }
    // The price the line sells at, which the discount field takes its percentage off.
    double basePrice() const { return m_basePrice; }
    // The pending dialog that shows this state; 0 when it is not shown.
    int handle() const;

    // The quantity buttons.
    Q_INVOKABLE void increment();
    Q_INVOKABLE void decrement();
    // A change the user made to the price or the discount text; the other field follows.
    Q_INVOKABLE void priceEdited(const QString &text);
    Q_INVOKABLE void discountEdited(const QString &text);
    // The confirm button, Enter in the quantity field, submitting the description.
    Q_INVOKABLE void submit();

signals:
    void taxIdChanged();
    void submittingChanged();
    void lineDiscountTextChanged();
    void submitRequested();

private:
    Setup m_setup;
    double m_listPrice = 0;
    double m_openingPrice = 0;
    double m_basePrice = 0;
    std::optional<qint64> m_taxId;
    bool m_submitting = false;
    TextController *m_quantity;
    TextController *m_price;
    TextController *m_discount;
    TextController *m_description;
    QuantityFieldCheck *m_quantityCheck;
};

} // namespace velk
