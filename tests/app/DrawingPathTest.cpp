/*
 * Checks two pure functions of the drawing setup. DrawingPathFor turns the renderer name a
 * graphics driver reports into Software or Gpu. FlagsWithoutGpu adds --disable-gpu to a browser
 * flag string unless the string already says how to use the GPU.
 */
#include "app/DrawingPath.h"

#include <gtest/gtest.h>

using rt::DrawingPath;
using rt::DrawingPathFor;
using rt::FlagsWithoutGpu;

// An empty or blank name counts as Software. "Mesa X11" is Software while "Mesa Intel…" and an AMD
// name carrying "LLVM" are Gpu, so the words Mesa or LLVM alone do not decide.
TEST(DrawingPath, SoftwareRasterisersAndNoDriverDrawWithoutTheGpu)
{
    const struct {
        const char *renderer;
        DrawingPath path;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", DrawingPath::Software},
        {"Mesa X11", DrawingPath::Software},
        {"softpipe", DrawingPath::Software},
        {"Software Rasterizer", DrawingPath::Software},
        {"Google SwiftShader", DrawingPath::Software},
        {"GDI Generic", DrawingPath::Software},
        {"Microsoft Basic Render Driver", DrawingPath::Software},
        {"", DrawingPath::Software},
        {"   ", DrawingPath::Software},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", DrawingPath::Gpu},
        {"AMD Radeon RX 580 (radeonsi, polaris10, LLVM 15.0.6, DRM 3.49)", DrawingPath::Gpu},
        {"NVIDIA GeForce GT 1030/PCIe/SSE2", DrawingPath::Gpu},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DrawingPathFor(QString::fromLatin1(c.renderer)), c.path) << c.renderer;
}

// Given flags are trimmed and --disable-gpu is appended after one space. Any flag string that
// already mentions GPU or GL use is returned unchanged.
TEST(DrawingPath, GpuTurnedOffUnlessTheFlagsAlreadySayHowToUseIt)
{
    EXPECT_EQ(FlagsWithoutGpu(QString()), QStringLiteral("--disable-gpu"));
    EXPECT_EQ(FlagsWithoutGpu(QStringLiteral(" --log-level=3 ")),
              QStringLiteral("--log-level=3 --disable-gpu"));
    for (const char *given : {"--disable-gpu", "--log-level=3 --disable-gpu-compositing",
                              "--ignore-gpu-blocklist", "--use-gl=egl", "--enable-gpu-rasterization"})
        EXPECT_EQ(FlagsWithoutGpu(QString::fromLatin1(given)), QString::fromLatin1(given));
}
