#pragma once
// The order detail screen: one sales order (an OrderRecord, navigator argument "order") shown
// as a receipt, the order's electronic-invoice status looked up on opening (and again on every
// change of language or theme, the last answer staying until the next arrives), and the
// order's actions: share and the electronic invoice's resend are the screen's own, the others
// the document actions the order list runs too (DocumentActions). An action that changed the order on the server, or found that it had
// changed, closes the screen with true; going back gives no result.
#include "app/page_lifetime.h"
#include "cache/booked_order.h"
#include "history/document_actions.h"
#include "platform/json.h"
#include "printing/electronic_invoice.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// Opens the electronic invoice's address in the browser when it is an absolute http or https
// address with a host and no user information; anything else (a file, a program's scheme, a
// script, "https://dgi.gob.pa@evil.example/") is logged as a warning, said in a toast and not
// opened. A plain http address opens only after a question that names its host. True when it
// was handed over.
QCoro::Task<bool> openElectronicInvoiceUrl(QString url);

class OrderDetailPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened through the navigator")
    Q_PROPERTY(QString documentNo READ documentNo CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool isReturnOrder READ isReturnOrder CONSTANT)
    Q_PROPERTY(QString headingName READ headingName CONSTANT)
    Q_PROPERTY(QString taxIdText READ taxIdText CONSTANT)
    // The session's logo, encoded; the view decodes it (ImageView).
    Q_PROPERTY(QByteArray logoBytes READ logoBytes CONSTANT)
    Q_PROPERTY(QString customerName READ customerName CONSTANT)
    Q_PROPERTY(QString createdText READ createdText CONSTANT)
    Q_PROPERTY(QVariant docTypeName READ docTypeName CONSTANT)
    Q_PROPERTY(QVariantMap statusPill READ statusPill CONSTANT)
    Q_PROPERTY(bool activeReturn READ activeReturn CONSTANT)
    Q_PROPERTY(QString activeReturnText READ activeReturnText CONSTANT)
    Q_PROPERTY(QVariantList lines READ lines CONSTANT)
    // What closes the line totals onto the final total; "" when they add up.
    Q_PROPERTY(QString taxRounding READ taxRounding CONSTANT)
    Q_PROPERTY(QVariantList payments READ payments CONSTANT)
    Q_PROPERTY(QString grossTotal READ grossTotal CONSTANT)
    Q_PROPERTY(QVariantList taxRows READ taxRows CONSTANT)
    Q_PROPERTY(QString finalTotal READ finalTotal CONSTANT)
    Q_PROPERTY(QStringList buttonActions READ buttonActions CONSTANT)
    Q_PROPERTY(QStringList menuActions READ menuActions CONSTANT)
    Q_PROPERTY(bool hasElectronicInvoice READ hasElectronicInvoice NOTIFY electronicInvoiceChanged)
    Q_PROPERTY(QString electronicInvoiceUrl READ electronicInvoiceUrl NOTIFY electronicInvoiceChanged)
    Q_PROPERTY(QString electronicInvoiceMessage READ electronicInvoiceMessage NOTIFY electronicInvoiceChanged)
    Q_PROPERTY(bool showRetryFE READ showRetryFE NOTIFY electronicInvoiceChanged)
    Q_PROPERTY(bool actionRunning READ actionRunning NOTIFY actionRunningChanged)
public:
    explicit OrderDetailPageState(const QVariantMap &args, QObject *parent = nullptr);

    const BookedOrder &order() const { return m_order; }
    QString documentNo() const;
    QString title() const;
    bool isReturnOrder() const { return m_isReturnOrder; }
    QString headingName() const;
    QString taxIdText() const;
    QByteArray logoBytes() const;
    QString customerName() const;
    QString createdText() const;
    QVariant docTypeName() const;
    QVariantMap statusPill() const;
    bool activeReturn() const;
    QString activeReturnText() const;
    QVariantList lines() const;
    QString taxRounding() const { return m_taxRounding; }
    QVariantList payments() const;
    QString grossTotal() const { return m_grossTotal; }
    QVariantList taxRows() const { return m_taxRows; }
    QString finalTotal() const { return m_finalTotal; }
    QStringList buttonActions() const;
    QStringList menuActions() const;

    const std::optional<ElectronicInvoiceInfo> &electronicInvoice() const { return m_electronicInvoice; }
    bool hasElectronicInvoice() const;
    QString electronicInvoiceUrl() const;
    QString electronicInvoiceMessage() const;
    bool showRetryFE() const;
    // A complete, refund, credit memo or resend runs for this order (from any screen).
    bool actionRunning() const;

    // The app bar's buttons and menu entries, by their value ("share", "printTicket", ...).
    Q_INVOKABLE void runAction(const QString &action);
    // Whether the entry's action changes the order (off while one runs for it: actionRunning).
    Q_INVOKABLE bool changesOrder(const QString &action) const;
    // The header's "retryFE" button.
    Q_INVOKABLE void retryFE();
    // A tap on the QR code: the address goes to the browser only when it is a web address.
    Q_INVOKABLE void openElectronicInvoiceLink();

    QCoro::Task<void> loadElectronicInvoice();
    QCoro::Task<void> actionShare();
    QCoro::Task<void> syncFE(qint64 cInvoiceID);
    QCoro::Task<bool> _syncFEConfirmation();

signals:
    void electronicInvoiceChanged();
    void actionRunningChanged();

public:
    bool isShown() const { return m_page.isShown(); }

private:
    // Closes the screen with true when it is still the top route.
    void closeWithTrue();

    BookedOrder m_order;
    std::optional<qint64> m_orderId;
    bool m_isReturnOrder = false;
    QString m_grossTotal;
    QVariantList m_taxRows;
    QString m_finalTotal;
    QString m_taxRounding;
    std::optional<ElectronicInvoiceInfo> m_electronicInvoice;
    PageLifetime m_page{this};
    DocumentActions *m_actions = nullptr;
};

} // namespace velk
