/*
 * Runs the dashboard from its first load to sign-out. The constructor empties the shared chart
 * caches and queues the load, which fetches the totals of both charts, stores them and then builds
 * the cards; each card also gets its loader and label function. The password check is started by
 * the page's first frame and does not depend on the load. Waits for the network or a dialog are
 * coroutines, so the page may be gone when one resumes.
 */
#include "dashboard/dashboard_page_state.h"

#include "api/session.h"
#include "app/offered_doc_types.h"
#include "api/shop_clock.h"
#include "app/bottom_notice.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "cache/cache_support.h"
#include "dashboard/chart_caches.h"
#include "dashboard/dashboard_requests.h"
#include "platform/clock.h"

#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

bool spanishMonths()
{
    return Localization::instance().language() == u"es"_s;
}

QCoro::Task<void> warnAboutPassword()
{
    // The coroutine resumes with the dialog's answer; one other than changePasswordNow, an invalid
    // one included, opens nothing.
    const QVariant answer = co_await Dialogs::instance().custom(PasswordWarningDialog::kKind);
    if (answer.toString() == u"changePasswordNow"_s)
        Navigator::instance().open(u"SettingsContentPage"_s,
                                   {{u"title"_s, uiText(u"changePassword"_s)}, {u"content"_s, u"ChangePasswordCard"_s}});
}

} // namespace

QString monthPeriodLabel(int offset)
{
    return monthPeriodText(shopToday(), offset, spanishMonths(), uiText(u"thisMonth"_s));
}

QString dayPeriodLabel(int offset)
{
    return dayPeriodText(shopToday(), offset, spanishMonths(), uiText(u"today"_s), uiText(u"yesterday"_s));
}

DashboardPageState::DashboardPageState(QObject *parent)
    : QObject(parent)
    , _salesYTDBySalesRepLoader([](int offset) { return fetchSalesYTDBySalesRepCurrentMonth(offset); })
    , _salesPerDayByProductCategoryLoader([](int offset) { return fetchSalesPerDayByProductCategory(offset); })
{
    // A dashboard opened anew shows the server's figures of now, not those read before (a
    // credit memo made since changes them): its first load reads both charts again.
    clearChartCaches();
    // Once the route holding this state is on the stack.
    QTimer::singleShot(0, this, [this] { _checkDashboardData(); });
}

QCoro::Task<void> DashboardPageState::_checkDashboardData()
{
    QPointer<DashboardPageState> self(this);
    // A dashboard that has already gone loads nothing.
    if (!isShown())
        co_return;
    // _isLoading is true from construction, so the first load emits nothing here; the signal
    // matters when the load is run again.
    if (!_isLoading) {
        _isLoading = true;
        emit loadingChanged();
    }
    // Results gather in locals, which live in the coroutine's frame, because the page may be
    // destroyed during the waits; its members are written only after the check that follows them.
    MetricTotals byRep = _salesYTDBySalesRepData;
    MetricTotals byCategory = _salesPerDayByProductCategoryData;
    // Both start before either is awaited: they run side by side.
    std::optional<QCoro::Task<MetricTotals>> repLoad, categoryLoad;
    // Calling a loader already starts its QCoro task. A chart without a known id, or with totals
    // from an earlier load, is not fetched.
    if (Charts::salesYTDBySalesRep() && byRep.empty())
        repLoad.emplace(_salesYTDBySalesRepLoader(0));
    if (Charts::salesPerDayByProductCategory() && byCategory.empty())
        categoryLoad.emplace(_salesPerDayByProductCategoryLoader(0));
    if (repLoad)
        byRep = co_await std::move(*repLoad);
    if (categoryLoad)
        byCategory = co_await std::move(*categoryLoad);
    if (!stillShown(self))
        co_return;
    _salesYTDBySalesRepData = std::move(byRep);
    _salesPerDayByProductCategoryData = std::move(byCategory);
    // The cards are built before loading ends, so the skeleton does not give way to a page without
    // them.
    buildCards();
    _isLoading = false;
    emit loadingChanged();
}

void DashboardPageState::buildCards()
{
    // A card is made once, with this page as its parent; a later load leaves an existing one as it
    // is.
    if (!m_barCard && Charts::salesYTDBySalesRep()) {
        m_barCard = new GraphicBarMetricCardState(_salesYTDBySalesRepLoader, &monthPeriodLabel,
                                                  uiText(u"salesYTDBySalesRep"_s), uiText(u"thisMonth"_s), this);
        m_barCard->start(_salesYTDBySalesRepData);
    }
    if (!m_pieCard && Charts::salesPerDayByProductCategory()) {
        m_pieCard = new GraphicPieMetricCardState(_salesPerDayByProductCategoryLoader, &dayPeriodLabel,
                                                  uiText(u"todaySalesByCategoryDescription"_s), uiText(u"today"_s), this);
        m_pieCard->start(_salesPerDayByProductCategoryData);
    }
    emit cardsChanged();
}

void DashboardPageState::firstFrameShown()
{
    if (m_passwordChecked)
        return;
    // Set before the comparison, so this page checks once whatever the result;
    // UserData::passwordWarningShown carries the limit across pages.
    m_passwordChecked = true;
    // Once per sign-in: a dashboard opened again (from the menu, back from a list) does not
    // warn a second time.
    if (UserData::passwordWarningShown)
        return;
    if (passwordEqualsUserName(usuarioController().text(), claveController().text())) {
        UserData::passwordWarningShown = true;
        PasswordWarningDialog::show();
    }
}

void DashboardPageState::openMyOrders()
{
    Navigator::instance().open(u"OrderListPage"_s);
}

void DashboardPageState::handleBackRequest()
{
    // Above another screen (the order screen a till started with), back returns to it; only
    // the session's first screen signs out.
    if (Navigator::instance().depth() > 1 && Navigator::instance().currentState() == this) {
        Navigator::instance().pop();
        return;
    }
    const QDateTime now = Clock::now();
    // A first press, or one too late, only opens a new window. With presses at 0 and 1500 ms the
    // second signs out, as it still does at exactly 2000 ms; at 2001 ms it counts as a first press
    // again.
    if (!_lastBackPressAt || _lastBackPressAt->msecsTo(now) > kLogoutWindowMs) {
        _lastBackPressAt = now;
        BottomNotice::show(uiText(u"pressAgainToLogout"_s), int(kLogoutWindowMs));
        return;
    }
    SessionReset::atDashboardBack();
    Navigator::instance().replace(u"LoginPage"_s);
}

void PasswordWarningDialog::show()
{
    runDetached(warnAboutPassword());
}

void DashboardActions::newOrder() const
{
    runDetached(startFirstOrder());
}

QCoro::Task<void> DashboardActions::startFirstOrder()
{
    // With no types loaded a toast ends the call. Types that are loaded but yield no offer reach
    // the sheet instead, with no rows.
    if (POS::docTypesComplete.empty()) {
        ToastMessage::show(uiText(u"noDocTypesAvailable"_s), ToastType::help);
        co_return;
    }
    const std::vector<OfferedDocType> offered = offeredDocTypes(POS::docTypesComplete, POS::refundDocTypeId);
    QVariantList rows;
    for (size_t i = 0; i < offered.size(); ++i)
        rows << QVariantMap{{u"value"_s, int(i)}, {u"label"_s, offered[i].name}, {u"icon"_s, u"cart"_s},
                            {u"chevron"_s, true}};
    // Without a type to offer the sheet says so and nothing more.
    const QString title = uiText(offered.empty() ? u"noDocTypesAvailable"_s : u"documentType"_s);
    const QVariant chosen = co_await Dialogs::instance().choose(title, rows);
    // The answer is a row's index into offered. The range check keeps the indexing below in
    // bounds: with three types only 0 to 2 pass.
    if (!chosen.isValid() || chosen.toInt() < 0 || chosen.toInt() >= int(offered.size()))
        co_return;
    const OfferedDocType &type = offered[size_t(chosen.toInt())];
    Navigator::instance().open(u"OrderNewPage"_s, {{u"isRefund"_s, false},
                                                   {u"doctypeID"_s, type.id ? QVariant(*type.id) : QVariant()},
                                                   {u"orderName"_s, type.name}});
}

} // namespace velk
