#pragma once
// One cash closing: who, which terminal, the period, its status, the orders and returns, the
// payment lines, the completion while it is not processed, and its report shared as a PDF.
// Opened with a closing list row or with {"success": true, "Record_ID": id}; it always reads
// the full closing by its id.
#include "app/page_lifetime.h"
#include "platform/json.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// Any value as a decimal: a number as it is; otherwise its text with every "," removed, 0 when
// that is no number.
double closeCashToDouble(const Json &value);
// The period a closing covers, "DateFrom – DateTrx", each with its day and time ("---" when
// absent): a gap or an overlap between two closings shows at a glance.
QString closeCashPeriodText(const Json &record);
// "$" and exactly two decimals, no grouping, the minus sign first ("-$5.00").
QString closeCashMoney(double value);

class CloseCashDetailPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the navigator")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The shown record (see shown()) as the page draws it: labelled rows, formatted values.
    Q_PROPERTY(QVariantMap view READ view NOTIFY detailChanged)
    // The draft's figures are not known to be computed for its period (its computation failed
    // at the completion): the screen offers to compute it again.
    Q_PROPERTY(bool needsComputation READ needsComputation NOTIFY computationChanged)
    // Parked sales of this terminal, not sold yet: none of them is in a closing. Empty when none.
    Q_PROPERTY(QString heldNotice READ heldNotice NOTIFY heldNoticeChanged)
public:
    explicit CloseCashDetailPageState(const QVariantMap &closeCash, QObject *parent = nullptr);

    bool isLoading() const { return _isLoading; }
    QString notice() const { return _notice.value_or(QString()); }
    QVariantMap view() const;
    bool needsComputation() const { return m_needsComputation; }
    QString heldNotice() const;

    // The closing id: "id", else "Record_ID"; a text is read as an integer.
    std::optional<qint64> closingId() const;
    // _detail once loaded, else the map the screen was opened with.
    const Json &shown() const { return _detail ? *_detail : m_closeCash; }

    QCoro::Task<void> _load();
    QCoro::Task<void> _showCloseCashDialog();
    QCoro::Task<bool> _printTicketConfirmation();

    static double _toDouble(const Json &value) { return closeCashToDouble(value); }
    static QString _money(double value) { return closeCashMoney(value); }
    static QVariantMap _kv(const QString &label, const QString &value);

    Q_INVOKABLE void closeCashAction();
    // Runs the closing's computation again and reloads it.
    Q_INVOKABLE void recomputeAction();
    Q_INVOKABLE void printCarta();
    Q_INVOKABLE void printPos();
    // The back request: the screen below.
    Q_INVOKABLE void back();

signals:
    void loadingChanged();
    void noticeChanged();
    void detailChanged();
    void computationChanged();
    void heldNoticeChanged();
    void loadFinished();
    void reportShared(const QString &fileName);

private:
    // `roll` true: the 80 mm roll report, else Letter.
    QCoro::Task<void> _shareReport(bool roll);
    QCoro::Task<void> _recompute();
    void setNeedsComputation(bool on);
    void setLoading(bool on);
    void setNotice(const QString &text);
    bool isShownNow() const;

    Json m_closeCash;
    bool _isLoading = true;
    std::optional<QString> _notice;
    std::optional<Json> _detail;
    bool m_needsComputation = false;
    mutable bool m_seen = false;
    PageLifetime m_page{this};
};

} // namespace velk
