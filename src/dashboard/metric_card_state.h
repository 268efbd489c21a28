#pragma once
// The two chart cards of the dashboard: a period with its navigation, the period's total and
// the chart, fed by a loader. The bar card steps by month, the pie card by day.
#include "dashboard/metric_totals.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <qqmlintegration.h>

#include <functional>

namespace velk {

// The header text of a card for an offset.
using PeriodLabelBuilder = std::function<QString(int offset)>;

// What both cards share; a card's QML draws one of the two subclasses.
class MetricCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dashboard")
    Q_PROPERTY(QString periodText READ periodText NOTIFY periodChanged)
    Q_PROPERTY(int offset READ offset NOTIFY periodChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY navigationChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY navigationChanged)
    Q_PROPERTY(bool showCurrentPeriod READ showCurrentPeriod NOTIFY navigationChanged)
    Q_PROPERTY(QString currentPeriodTooltip READ currentPeriodTooltip CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString totalText READ totalText NOTIFY totalsChanged)
    // "shimmer", "empty" or "chart": what the chart area shows
    Q_PROPERTY(QString area READ area NOTIFY areaChanged)
    Q_PROPERTY(int touchedIndex READ touchedIndex WRITE setTouchedIndex NOTIFY touchedChanged)
    Q_PROPERTY(int animationKey READ animationKey NOTIFY animationKeyChanged)
    // the shown totals as {"label", "amount", "amountText" (the currency, a blank and the amount)}
    Q_PROPERTY(QVariantList entries READ entries NOTIFY totalsChanged)
public:
    static constexpr int kDebounceMs = 250;

    MetricCardState(MetricLoader loader, PeriodLabelBuilder periodLabel, QString description,
                    QString currentPeriodTooltip, QObject *parent = nullptr);
    ~MetricCardState() override;

    // The card's first build: the dashboard's totals for offset 0, or a load at once.
    void start(const MetricTotals &initialTotals);
    // The dashboard built the card again with other totals.
    virtual void newParameters(const MetricTotals &initialTotals);

protected:
    friend struct MetricCardStateTestAccess;
    // --- the card's fields ---
    MetricTotals _totals;
    bool _isLoading = true;
    int _touchedIndex = -1;
    int _offset = 0;
    int _animationKey = 0;
    QTimer _debounceTimer;

public:
    double _totalValue() const { return metricTotalValue(_totals); }
    Q_INVOKABLE void _goBack();
    Q_INVOKABLE void _goForward();
    Q_INVOKABLE void _goToday();
    void _triggerLoad();
    Q_INVOKABLE void _reload();
    QCoro::Task<void> _load();

    // A horizontal drag ended with this velocity: right goes back, left forward.
    Q_INVOKABLE void dragEnded(double velocity);
    // Runs a pending delayed load now (tests).
    void flushDebounce();
    // How many loads have started (tests).
    int loadsStarted() const { return m_loadSerial; }

    QString periodText() const { return m_periodLabel ? m_periodLabel(_offset) : QString(); }
    int offset() const { return _offset; }
    bool isLoading() const { return _isLoading; }
    bool canGoBack() const { return !_isLoading; }
    bool canGoForward() const { return !_isLoading && _offset < 0; }
    bool showCurrentPeriod() const { return _offset != 0; }
    QString currentPeriodTooltip() const { return m_currentPeriodTooltip; }
    QString description() const { return m_description; }
    QString totalText() const;
    QString area() const;
    int touchedIndex() const { return _touchedIndex; }
    void setTouchedIndex(int index);
    int animationKey() const { return _animationKey; }
    QVariantList entries() const;

signals:
    void periodChanged();
    void loadingChanged();
    void navigationChanged();
    void totalsChanged();
    void areaChanged();
    void touchedChanged();
    void animationKeyChanged();

protected:
    // Nothing to draw: the empty state instead of the chart.
    virtual bool nothingToDraw() const = 0;
    void setTotals(MetricTotals totals);
    void setLoading(bool loading);
    void raiseAnimationKey();

private:
    void movedTo(int offset);

    MetricLoader m_loader;
    PeriodLabelBuilder m_periodLabel;
    QString m_description;
    QString m_currentPeriodTooltip;
    int m_loadSerial = 0;
};

// Sales of one month per representative, as bars.
class GraphicBarMetricCardState : public MetricCardState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dashboard")
    Q_PROPERTY(double scaleTop READ scaleTop NOTIFY totalsChanged)
    Q_PROPERTY(QVariantList axisValues READ axisValues NOTIFY totalsChanged)
    Q_PROPERTY(QStringList bottomLabels READ bottomLabels NOTIFY totalsChanged)
    // The bottom labels as the bar chart's axis draws them
    Q_PROPERTY(QStringList axisCategories READ axisCategories NOTIFY totalsChanged)
public:
    using MetricCardState::MetricCardState;
    void newParameters(const MetricTotals &initialTotals) override;

    double scaleTop() const { return barScaleTop(_totals); }
    // {"value", "text"} at every top / 5, without 0 and the top
    QVariantList axisValues() const;
    QStringList bottomLabels() const { return bottomAxisLabels(_totals); }
    QStringList axisCategories() const { return categoryAxisLabels(bottomLabels()); }

protected:
    bool nothingToDraw() const override { return _totals.empty(); }
};

// Sales of one day per product category, as a pie with its legend.
class GraphicPieMetricCardState : public MetricCardState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dashboard")
    // {"category", "value", "share", "shareText", "amountText"} of the entries above 0; their
    // shares are of what they add up to, so that the slices' percentages make 100
    Q_PROPERTY(QVariantList chartRows READ chartRows NOTIFY totalsChanged)
    // {"category", "amountText"} of the entries below 0 (more returned than sold): no slice, but
    // shown with their amount under the legend
    Q_PROPERTY(QVariantList negativeRows READ negativeRows NOTIFY totalsChanged)
public:
    using MetricCardState::MetricCardState;

    MetricTotals _chartRows() const { return pieRows(_totals); }
    QVariantList chartRows() const;
    QVariantList negativeRows() const;
    // A tap on a legend item: highlights it, or nothing when it already was.
    Q_INVOKABLE void toggleLegend(int index);
    Q_INVOKABLE QString sectionTitle(int index, double progress) const;

protected:
    bool nothingToDraw() const override { return _chartRows().empty(); }
};

} // namespace velk
