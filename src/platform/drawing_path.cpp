#include "platform/drawing_path.h"

#include "platform/log_categories.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace velk {

bool isSoftwareRasterizer(const QString &renderer)
{
    const QString name = renderer.toLower();
    return name.contains(u"llvmpipe") || name.contains(u"softpipe") || name.contains(u"swrast")
        || name.contains(u"software rasterizer");
}

DrawingPath drawingPathFor(const std::optional<QString> &renderer, const QString &requested)
{
    const QString asked = requested.trimmed().toLower();
    if (asked == u"software")
        return DrawingPath::Software;
    if (asked == u"opengl")
        return DrawingPath::OpenGl;
    return !renderer || isSoftwareRasterizer(*renderer) ? DrawingPath::Software : DrawingPath::OpenGl;
}

std::optional<QString> openGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    std::optional<QString> renderer = name ? std::optional<QString>(QString::fromLatin1(name)) : std::nullopt;
    context.doneCurrent();
    return renderer;
}

std::optional<DrawingPath> chooseDrawingPath()
{
    static const std::optional<DrawingPath> chosen = []() -> std::optional<DrawingPath> {
        if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
            return std::nullopt;
        // Qt Quick draws with OpenGL by default on these; elsewhere (Windows and macOS draw
        // with their own graphics interfaces, the offscreen platform has no display) Qt decides.
        const QString platform = QGuiApplication::platformName();
        if (platform != u"xcb" && !platform.startsWith(u"wayland") && !platform.startsWith(u"eglfs"))
            return std::nullopt;
        const QString requested = qEnvironmentVariable("VELK_DRAWING");
        const bool byHand = !requested.trimmed().isEmpty();
        const std::optional<QString> renderer = byHand ? std::nullopt : openGlRenderer();
        const DrawingPath path = drawingPathFor(renderer, requested);
        if (path == DrawingPath::Software) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            // Nothing paces the software renderer's frames to the screen: a running animation
            // (a spinner, an indeterminate bar, a page sliding in) would ask for the next frame
            // 5 ms after the last one, some 200 frames a second drawn by the processor where a
            // screen shows 60. Frames are asked for no sooner than a screen refresh apart.
            if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
                qputenv("QT_QPA_UPDATE_IDLE_TIME", QByteArray::number(kSoftwareFrameIntervalMs));
        }
        qCInfo(lcStartup).noquote() << QStringLiteral("dibujo: %1 (%2)")
                                           .arg(path == DrawingPath::Software ? QStringLiteral("software")
                                                                              : QStringLiteral("OpenGL"),
                                                byHand ? QStringLiteral("VELK_DRAWING")
                                                       : renderer.value_or(QStringLiteral("sin OpenGL")));
        return path;
    }();
    return chosen;
}

} // namespace velk
