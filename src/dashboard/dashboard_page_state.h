#pragma once
// The back-office home screen: the my-orders button and the two chart cards, loaded together
// behind a skeleton; the weak-password warning after the first frame of the sign-in's first
// dashboard; two back requests within 2 seconds sign out to the login screen.
#include "app/back_request.h"
#include "app/page_lifetime.h"
#include "dashboard/metric_card_state.h"

#include <QDateTime>
#include <QObject>
#include <qqmlintegration.h>

#include <optional>

namespace velk {

class DashboardPageState : public QObject, public BackRequestHandler {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    // null while loading and when the chart's id is not known
    Q_PROPERTY(GraphicBarMetricCardState *barCard READ barCard NOTIFY cardsChanged)
    Q_PROPERTY(GraphicPieMetricCardState *pieCard READ pieCard NOTIFY cardsChanged)
public:
    static constexpr qint64 kLogoutWindowMs = 2000;

    explicit DashboardPageState(QObject *parent = nullptr);

private:
    friend struct DashboardPageStateTestAccess;
    // --- the screen's fields ---
    const MetricLoader _salesYTDBySalesRepLoader;
    const MetricLoader _salesPerDayByProductCategoryLoader;
    MetricTotals _salesYTDBySalesRepData;
    MetricTotals _salesPerDayByProductCategoryData;
    bool _isLoading = true;
    std::optional<QDateTime> _lastBackPressAt;

public:
    QCoro::Task<void> _checkDashboardData();
    // The password check; the page runs it once after its first frame.
    Q_INVOKABLE void firstFrameShown();
    // "myOrders": the order history over the dashboard.
    Q_INVOKABLE void openMyOrders();
    // The shell's back request: never pops the dashboard.
    void handleBackRequest() override;

    bool isLoading() const { return _isLoading; }
    // The password check of the first frame has run.
    bool passwordChecked() const { return m_passwordChecked; }
    GraphicBarMetricCardState *barCard() const { return m_barCard; }
    GraphicPieMetricCardState *pieCard() const { return m_pieCard; }
    // Whether the screen's route still stands.
    bool isShown() const { return m_page.isShown(); }

signals:
    void loadingChanged();
    void cardsChanged();

private:
    void buildCards();
    bool m_passwordChecked = false;
    GraphicBarMetricCardState *m_barCard = nullptr;
    GraphicPieMetricCardState *m_pieCard = nullptr;
    PageLifetime m_page{this};
};

// The header texts of the two cards for an offset, in the current language.
QString monthPeriodLabel(int offset);
QString dayPeriodLabel(int offset);

// The warning shown when the sign-in password equals the user name; "changePasswordNow" opens
// the password page over the dashboard, "maybeLater" just closes it. Returns at once.
namespace PasswordWarningDialog {
inline const QString kKind = QStringLiteral("PasswordWarningDialog");
void show();
}

// The empty state's "newOrder": the document types to start an order with, as a sheet; the
// chosen one opens order entry over the dashboard.
class DashboardActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit DashboardActions(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE void newOrder() const;
    static QCoro::Task<void> startFirstOrder();
};

} // namespace velk
