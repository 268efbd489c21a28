#pragma once
// The layer above the whole window that shows a theme switch: while a reveal runs it draws
// the frame from before the switch, clipped by the controller's circle (inside the circle
// towards the dark theme, outside it towards the light theme), over the live window.
#include <QQuickPaintedItem>
#include <qqmlintegration.h>

namespace velk {

class CircularRevealOverlay : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit CircularRevealOverlay(QQuickItem *parent = nullptr);
    ~CircularRevealOverlay() override;

    // The window's last painted frame; null without a window.
    QImage grabFrame();
    void paint(QPainter *painter) override;

protected:
    void componentComplete() override;
};

} // namespace velk
