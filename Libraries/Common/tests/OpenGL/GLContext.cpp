#include "GLContext.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

struct Shared {
    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
};

Shared& SharedContext()
{
    static Shared shared;
    return shared;
}

class GLEnvironment : public testing::Environment {
public:
    // A display server that many clients use at once can refuse a connection for a moment, and Qt
    // keeps the one connection its application made, refused or not, for the application's life:
    // after a refusal the application, surface and context are all made again, for up to 60 s.
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "Common_OpenGL_tests";
        static char* argv[] = {name, nullptr};
        auto& shared = SharedContext();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int tries = 1;; ++tries) {
            shared.application = std::make_unique<QGuiApplication>(argc, argv);
            shared.surface = std::make_unique<QOffscreenSurface>();
            shared.surface->create();
            auto context = std::make_unique<QOpenGLContext>();
            if (context->create() && context->makeCurrent(shared.surface.get())) {
                shared.context = std::move(context);
                if (tries > 1)
                    std::fprintf(stderr, "OpenGL context made after %d tries\n", tries);
                return;
            }
            context.reset();
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "no OpenGL context after %d tries\n", tries);
                return;   // every test that needs the context fails and says so
            }
            shared.surface.reset();
            shared.application.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    void TearDown() override
    {
        auto& shared = SharedContext();
        if (shared.context)
            shared.context->doneCurrent();
        shared.context.reset();
        shared.surface.reset();
        shared.application.reset();   // before static destruction, while Qt is still whole
    }
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new GLEnvironment);

} // namespace

namespace GLTest {

QOpenGLContext* Context()
{
    return SharedContext().context.get();
}

QOffscreenSurface* Surface()
{
    return SharedContext().surface.get();
}

bool MakeCurrent()
{
    auto& shared = SharedContext();
    return shared.context && shared.context->makeCurrent(shared.surface.get());
}

} // namespace GLTest
