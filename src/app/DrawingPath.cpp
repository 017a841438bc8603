/*
 * Decides at start whether the window and its browser draw through the GPU or in software, from
 * the name the OpenGL driver gives itself. GlRenderer opens a throwaway offscreen context to read
 * that name. DrawingPathFor matches it against known software rasterisers. For software,
 * ChooseDrawingPath writes environment variables that Qt Quick and Chromium read only when they
 * start, so it must run before either.
 */
#include "app/DrawingPath.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QStringList>

namespace rt {

namespace {

constexpr char kChromiumFlags[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// Returns an empty name when the surface, the context or making it current fails, which
// DrawingPathFor takes as software.
QString GlRenderer()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
        return {};
    // A null GL_RENDERER string also ends as an empty name.
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

} // namespace

DrawingPath DrawingPathFor(const QString &glRenderer)
{
    // Mesa's rasterisers, Chromium's own, and what Windows offers without a
    // driver.
    static const QStringList software = {QStringLiteral("llvmpipe"),
                                         QStringLiteral("softpipe"),
                                         QStringLiteral("swrast"),
                                         QStringLiteral("Mesa X11"),
                                         QStringLiteral("Software Rasterizer"),
                                         QStringLiteral("SwiftShader"),
                                         QStringLiteral("GDI Generic"),
                                         QStringLiteral("Basic Render Driver")};
    // A blank name counts as no context: "  " trims to empty and picks Software.
    if (glRenderer.trimmed().isEmpty())
        return DrawingPath::Software;
    // Matching is by case-insensitive substring, so "llvmpipe (LLVM 15.0, 256 bits)" matches
    // "llvmpipe".
    for (const QString &name : software)
        if (glRenderer.contains(name, Qt::CaseInsensitive))
            return DrawingPath::Software;
    return DrawingPath::Gpu;
}

QString FlagsWithoutGpu(const QString &chromiumFlags)
{
    const QStringList flags = chromiumFlags.split(u' ', Qt::SkipEmptyParts);
    // A prefix match also catches variants such as "--use-gl=egl" or "--disable-gpu-compositing";
    // the input is then returned untouched, spacing included.
    for (const QString &flag : flags)
        if (flag.startsWith(QStringLiteral("--disable-gpu")) || flag.startsWith(QStringLiteral("--use-gl")) ||
            flag.startsWith(QStringLiteral("--ignore-gpu-blocklist")) ||
            flag.startsWith(QStringLiteral("--enable-gpu")))
            return chromiumFlags;
    // Runs of spaces collapse when rejoined: "  --a  --b" becomes "--a --b --disable-gpu", and
    // empty input gives "--disable-gpu" alone.
    return (flags + QStringList{QStringLiteral("--disable-gpu")}).join(u' ');
}

DrawingPath ChooseDrawingPath()
{
    const DrawingPath path = DrawingPathFor(GlRenderer());
    if (path == DrawingPath::Software) {
        // Either variable already set by the user wins over the software backend.
        if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && !qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
        qputenv(kChromiumFlags, FlagsWithoutGpu(qEnvironmentVariable(kChromiumFlags)).toUtf8());
    }
    return path;
}

} // namespace rt
