#pragma once
// How the window draws: through the machine's OpenGL, or with Qt Quick's software renderer.
// On a machine whose OpenGL is a software rasteriser (Mesa's llvmpipe, softpipe, swrast: a shop
// PC without a graphics driver) every frame of the OpenGL path is the whole window drawn by the
// processor, a blink of the text cursor included; the software renderer draws only what
// changed. So the window draws in software there, and where the machine has no OpenGL at all.
// VELK_DRAWING=software or VELK_DRAWING=opengl sets the path by hand; Qt's own QT_QUICK_BACKEND
// and QSG_RHI_BACKEND, when set, are left to decide.
#include <QString>

#include <optional>

namespace velk {

enum class DrawingPath { OpenGl, Software };

// On the software path, the least time between the request of a frame and its drawing (Qt's
// QT_QPA_UPDATE_IDLE_TIME, unless set): a screen refresh at 60 Hz.
inline constexpr int kSoftwareFrameIntervalMs = 16;

// Whether an OpenGL renderer's name (GL_RENDERER) is one that draws with the processor.
bool isSoftwareRasterizer(const QString &renderer);

// The path for a machine whose OpenGL renderer is `renderer` (none: no OpenGL), unless
// `requested` ("software", "opengl"; any case) names one.
DrawingPath drawingPathFor(const std::optional<QString> &renderer, const QString &requested);

// The OpenGL renderer's name of the machine, read from a context made for the purpose; none
// when no context can be made.
std::optional<QString> openGlRenderer();

// Chooses the path once, before the first window is made, and tells Qt Quick. Nothing is
// chosen on a platform without a display of its own (offscreen, minimal), where Qt Quick
// decides, nor when Qt's own variables name a backend. Gives the path chosen (none: Qt's).
std::optional<DrawingPath> chooseDrawingPath();

} // namespace velk
