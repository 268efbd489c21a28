/*
 * Keeps what a chart card shows and decides which load result may reach it. A move changes the
 * offset at once and restarts a single-shot timer; when that fires, the loader is awaited for the
 * offset then current, and its result is stored unless a newer load or move has overtaken it.
 * Small setters change the totals, the loading flag and the animation key and emit the signals QML
 * listens to. The two subclasses shape the same totals into axis values or pie rows. Construction
 * loads nothing: start() has to follow it.
 */
#include "dashboard/metric_card_state.h"

#include "api/session.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "dashboard/chart_caches.h"

#include <QPointer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

QString currencyAmount(double amount, const QString &between)
{
    return POS::currencySymbol + between + formatAmount(amount);
}

} // namespace

MetricCardState::MetricCardState(MetricLoader loader, PeriodLabelBuilder periodLabel, QString description,
                                 QString currentPeriodTooltip, QObject *parent)
    : QObject(parent)
    , m_loader(std::move(loader))
    , m_periodLabel(std::move(periodLabel))
    , m_description(std::move(description))
    , m_currentPeriodTooltip(std::move(currentPeriodTooltip))
{
    _debounceTimer.setSingleShot(true);
    _debounceTimer.setInterval(kDebounceMs);
    connect(&_debounceTimer, &QTimer::timeout, this, [this] { _load(); });
    // These signals are derived. The arrows depend on the loading flag and the offset, the area on
    // the loading flag and the totals, so forwarding keeps QML up to date without each setter
    // having to know who reads its field.
    connect(this, &MetricCardState::loadingChanged, this, &MetricCardState::navigationChanged);
    connect(this, &MetricCardState::periodChanged, this, &MetricCardState::navigationChanged);
    connect(this, &MetricCardState::loadingChanged, this, &MetricCardState::areaChanged);
    connect(this, &MetricCardState::totalsChanged, this, &MetricCardState::areaChanged);
}

MetricCardState::~MetricCardState()
{
    _debounceTimer.stop();
}

void MetricCardState::start(const MetricTotals &initialTotals)
{
    // Empty totals may also stand for a failed fetch, so they lead to a load of the card's own
    // instead of an empty chart. Given totals end the loading state the card is built with.
    if (!initialTotals.empty()) {
        setTotals(initialTotals);
        setLoading(false);
        return;
    }
    _load();
}

void MetricCardState::newParameters(const MetricTotals &initialTotals)
{
    if (initialTotals.empty())
        return;
    setTotals(initialTotals);
    setLoading(false);
}

void GraphicBarMetricCardState::newParameters(const MetricTotals &initialTotals)
{
    MetricCardState::newParameters(initialTotals);
    if (!initialTotals.empty())
        raiseAnimationKey(); // the bars grow again
}

void MetricCardState::movedTo(int offset)
{
    _offset = offset;
    // The period text follows each step at once, while the old totals stay until a load ends.
    // Three quick steps back from 0 show offset -3 and cause one load.
    emit periodChanged();
    _triggerLoad();
}

void MetricCardState::_goBack()
{
    movedTo(_offset - 1);
}

void MetricCardState::_goForward()
{
    // Keeps the offset at 0 or below, so a drag to the left on the current period does nothing.
    if (_offset < 0)
        movedTo(_offset + 1);
}

void MetricCardState::_goToday()
{
    if (_offset != 0)
        movedTo(0);
}

void MetricCardState::_triggerLoad()
{
    _debounceTimer.start(); // a pending one starts over
}

void MetricCardState::_reload()
{
    // The caches must be emptied before the load starts, or it would total the rows already read.
    // A pending delayed load is dropped because this one reads the same offset.
    clearChartCaches();
    _debounceTimer.stop();
    _load();
}

void MetricCardState::flushDebounce()
{
    if (!_debounceTimer.isActive())
        return;
    _debounceTimer.stop();
    _load();
}

QCoro::Task<void> MetricCardState::_load()
{
    QPointer<MetricCardState> self(this);
    // The two copies catch different cases. A reload of the same period raises the serial; a step
    // to another period changes the offset while its own load still waits for the timer, with the
    // serial unchanged.
    const int serial = ++m_loadSerial;
    const int offset = _offset;
    setLoading(true);
    MetricTotals totals = co_await m_loader(offset);
    // A card that has gone, a newer load, or a period no longer shown: the result is dropped.
    if (!self || serial != m_loadSerial || offset != _offset)
        co_return;
    // The totals go in before the flag drops: the other way round, a first load would pass through
    // "empty" on its way to "chart".
    setTotals(std::move(totals));
    setLoading(false);
    raiseAnimationKey();
}

void MetricCardState::dragEnded(double velocity)
{
    if (velocity > 0)
        _goBack();
    else if (velocity < 0)
        _goForward();
}

QString MetricCardState::totalText() const
{
    return uiText(u"total"_s) + u": "_s + currencyAmount(_totalValue(), u" "_s);
}

QString MetricCardState::area() const
{
    // A reload with totals present keeps the chart on screen instead of the shimmer.
    if (_isLoading && _totals.empty())
        return u"shimmer"_s;
    // Each card decides this for itself: a pie whose entries are all 0 or below counts as empty
    // although totals exist.
    if (nothingToDraw())
        return u"empty"_s;
    return u"chart"_s;
}

void MetricCardState::setTouchedIndex(int index)
{
    if (_touchedIndex == index)
        return;
    _touchedIndex = index;
    emit touchedChanged();
}

QVariantList MetricCardState::entries() const
{
    QVariantList out;
    for (const MetricEntry &e : _totals)
        out << QVariantMap{{u"label"_s, e.label}, {u"amount"_s, e.amount}, {u"amountText"_s, currencyAmount(e.amount, u" "_s)}};
    return out;
}

void MetricCardState::setTotals(MetricTotals totals)
{
    _totals = std::move(totals);
    emit totalsChanged();
}

void MetricCardState::setLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    emit loadingChanged();
}

void MetricCardState::raiseAnimationKey()
{
    ++_animationKey;
    emit animationKeyChanged();
}

QVariantList GraphicBarMetricCardState::axisValues() const
{
    QVariantList out;
    for (double v : leftAxisValues(scaleTop()))
        out << QVariantMap{{u"value"_s, v}, {u"text"_s, compactNumber(v)}};
    return out;
}

QVariantList GraphicPieMetricCardState::chartRows() const
{
    // Shares are of the positive rows. With 60, 40 and -20 the slices read 60 % and 40 %; measured
    // against the full sum of 80 they would read 75 % and 50 %.
    const MetricTotals rows = _chartRows();
    const double total = metricTotalValue(rows);
    QVariantList out;
    for (const MetricEntry &e : rows) {
        const double share = pieShare(e.amount, total);
        out << QVariantMap{{u"category"_s, e.label}, {u"value"_s, e.amount}, {u"share"_s, share},
                           {u"shareText"_s, QString::number(share, 'f', 1) + u'%'},
                           {u"amountText"_s, currencyAmount(e.amount, QString())}};
    }
    return out;
}

QVariantList GraphicPieMetricCardState::negativeRows() const
{
    QVariantList out;
    for (const MetricEntry &e : _totals)
        if (e.amount < 0)
            out << QVariantMap{{u"category"_s, e.label}, {u"amountText"_s, currencyAmount(e.amount, QString())}};
    return out;
}

void GraphicPieMetricCardState::toggleLegend(int index)
{
    setTouchedIndex(_touchedIndex == index ? -1 : index);
}

QString GraphicPieMetricCardState::sectionTitle(int index, double progress) const
{
    // The index counts slices, not totals, so the rows are filtered again before the range check.
    const MetricTotals rows = _chartRows();
    if (index < 0 || index >= int(rows.size()))
        return QString();
    return pieSectionTitle(pieShare(rows[size_t(index)].amount, metricTotalValue(rows)), progress);
}

} // namespace velk
