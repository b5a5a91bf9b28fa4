// Streaming a 4096 x 4096 16-bit image into a texture: through the display buffers (Update on the
// mapped pixel buffer, Render uploads it) against a plain glTexSubImage2D of the same image from
// client memory; and the drawing thread's share alone (Render, the Update untimed). Each frame ends
// with glFinish, so the upload is really done. Run under a display
// (xvfb-run) with QT_QPA_PLATFORM=offscreen; frames per second are the items_per_second.

#include "DisplayBuffers/SharedBuffer.h"
#include "OpenGL/Texture.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

using namespace Qyr;

namespace {

constexpr unsigned int Side = 4096;

std::vector<std::uint16_t>& Frame()
{
    static std::vector<std::uint16_t> pixels = [] {
        std::vector<std::uint16_t> p(std::size_t(Side) * Side);
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
        return p;
    }();
    return pixels;
}

void DisplayBuffers(benchmark::State& state)
{
    auto& pixels = Frame();
    const Imaging::dynamic_image_ref image{Imaging::PixelType::UInt16, {Side, Side}, 0, 2, 2 * Side, pixels.data()};
    Oskel::Types::SharedBuffer buffer({Side, Side}, Imaging::PixelType::UInt16);
    buffer.Render();
    for (auto _ : state) {
        buffer.Update(image, {0, 0, Side, Side});
        auto texture = buffer.Render();
        glFinish();
        benchmark::DoNotOptimize(texture);
    }
    state.SetItemsProcessed(state.iterations());
}

// Only the drawing thread's share: the Update runs on the producer's thread in the application.
void DisplayBuffersRender(benchmark::State& state)
{
    auto& pixels = Frame();
    const Imaging::dynamic_image_ref image{Imaging::PixelType::UInt16, {Side, Side}, 0, 2, 2 * Side, pixels.data()};
    Oskel::Types::SharedBuffer buffer({Side, Side}, Imaging::PixelType::UInt16);
    buffer.Render();
    for (auto _ : state) {
        state.PauseTiming();
        buffer.Update(image, {0, 0, Side, Side});
        state.ResumeTiming();
        auto texture = buffer.Render();
        glFinish();
        benchmark::DoNotOptimize(texture);
    }
    state.SetItemsProcessed(state.iterations());
}

void PlainUpload(benchmark::State& state)
{
    auto& pixels = Frame();
    Oskel::GL::Texture texture(Oskel::GL::Descriptor({Side, Side}, GL_R16, Oskel::GL::ColorSpace::Default), false);
    Oskel::GL::Texture::Bind bind(texture);
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Side, Side, GL_RED, GL_UNSIGNED_SHORT, pixels.data());
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(PlainUpload)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DisplayBuffers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DisplayBuffersRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "no OpenGL context: run under xvfb-run\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
