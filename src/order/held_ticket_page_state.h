#pragma once
// The held-ticket list: the parked sales of the session context as cards, resumed in the
// order-entry screen or deleted after a confirmation.
#include "app/page_lifetime.h"
#include "cache/held_ticket_store.h"
#include "order/payment_card_state.h"
#include "platform/json.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velk {

// A held ticket as the list shows it, read once when the list loads it; the stored ticket goes
// with it to a resume or a deletion.
struct HeldTicketListing {
    // A line's row: the product's name and the quantity as the ticket stored it, each none when
    // the line holds none.
    struct Line {
        std::optional<QString> name;
        std::optional<QString> quantity;
    };
    // A payment as it was parked with its name.
    struct NamedPayment {
        std::optional<QString> name;
        std::optional<QString> amount;
    };

    HeldTicket ticket;
    // Trimmed; "" when the ticket has none.
    QString orderName;
    bool isRefund = false;
    // Sent, and not yet known to be booked or not.
    bool inFlight = false;
    QString customerName;
    double total = 0;
    // Every entry of the ticket's lines, a line or not.
    int lineCount = 0;
    std::vector<Line> lines;
    // The payments as parked with their names; none when the ticket names none, and then the
    // amounts as typed into the payment card, by tender type id.
    std::optional<std::vector<NamedPayment>> namedPayments;
    std::vector<std::pair<QString, QString>> typedAmounts;

    static HeldTicketListing of(const HeldTicket &ticket);
};

class HeldTicketPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    // "loading", "failed", "empty" or "ready"
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    // While the sales pending confirmation are asked about and the tender types read: the stored
    // tickets are shown meanwhile, and a pending one says it is being checked.
    Q_PROPERTY(bool settling READ settling NOTIFY changed)
public:
    explicit HeldTicketPageState(QObject *parent = nullptr);

    // Starts a new load and makes it the current one.
    void _reload();
    QCoro::Task<void> _resume(HeldTicket ticket);
    QCoro::Task<void> _delete(HeldTicket ticket);
    Q_INVOKABLE void resume(int index);
    Q_INVOKABLE void remove(int index);

    // The card of one ticket as QML draws it.
    QVariantMap cardOf(const HeldTicketListing &listing) const;
    // {"name", "amount"} of the ticket's payments: as parked with their names, else the non-zero
    // amounts typed, named by the loaded tender types.
    QVariantList paymentsOf(const HeldTicketListing &listing) const;

    QString status() const { return m_status; }
    bool settling() const { return m_settling; }
    QVariantList cards() const;
    bool isShown() const { return m_page.isShown(); }

private:
    std::vector<HeldTicketListing> _tickets; // of the current load, once it has finished
    std::map<QString, QString> _paymentMethodNames;
    // The loaded tender types' kinds, for a ticket that does not name its payment.
    std::map<qint64, TenderKind> m_paymentMethodKinds;

signals:
    void changed();

private:
    QCoro::Task<void> runLoad(int generation);
    // The tickets of a load as the list shows them: those being processed are left out.
    void show(std::vector<HeldTicket> tickets);
    // The plain deletion question; true for "yes".
    static QCoro::Task<bool> askToDelete();
    // Voids the ticket's Yappy transaction on the service; false, with the reason said, when the
    // ticket must stay (the void failed, or the customer paid a code after it was parked).
    QCoro::Task<bool> voidTicketYappy(TicketYappyPayment payment);
    QString m_status = QStringLiteral("loading");
    bool m_settling = false;
    int m_generation = 0;
    PageLifetime m_page{this};
};

} // namespace velk
