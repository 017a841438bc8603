#pragma once

#include <QString>

namespace rt {

// How the window and its browser put pixels on the screen. With a graphics
// driver, OpenGL composes the window and the browser draws on the GPU. Where
// OpenGL is only a software rasteriser (no driver, a virtual machine, a
// remote desktop), composing through it costs a shop's PC more than a core
// at work: there the window is composed by Qt Quick's software renderer and
// the browser draws without the GPU, which paints the same picture for a
// fraction of the time.
enum class DrawingPath { Gpu, Software };

// The path for an OpenGL renderer as the driver names it (GL_RENDERER);
// empty when no context could be made.
DrawingPath DrawingPathFor(const QString &glRenderer);

// Chromium's flags with the GPU turned off, kept as given when they already
// say how to use it.
QString FlagsWithoutGpu(const QString &chromiumFlags);

// Probes OpenGL once and sets the environment the window's composition and
// the browser read when they start. Call it after the application is made
// and before the first window. What the user set already (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND, a GPU flag in QTWEBENGINE_CHROMIUM_FLAGS) is kept.
DrawingPath ChooseDrawingPath();

} // namespace rt
