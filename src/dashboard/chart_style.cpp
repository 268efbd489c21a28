/*
 * Draws a chart axis's grid lines as dashes, one pixel wide, in the caller's colour.
 */
#include "dashboard/chart_style.h"

#include <QPen>
#include <QtCharts/QAbstractAxis>

namespace velk {

void ChartStyle::dashGrid(QObject *axis, const QColor &color) const
{
    if (auto *a = qobject_cast<QAbstractAxis *>(axis)) {
        QPen pen(color, 1, Qt::DashLine);
        a->setGridLinePen(pen);
    }
}

} // namespace velk
