#pragma once
// What the chart cards set on the chart component that its QML types cannot express: the
// dashed grid lines of the bar chart's value axis.
#include <QColor>
#include <QObject>
#include <qqmlintegration.h>

namespace velk {

class ChartStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ChartStyle(QObject *parent = nullptr) : QObject(parent) {}
    // Dashed grid lines of `color` on a chart axis; anything else is left alone.
    Q_INVOKABLE void dashGrid(QObject *axis, const QColor &color) const;
};

} // namespace velk
