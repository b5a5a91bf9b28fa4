#include "GLContext.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <gtest/gtest.h>

#include <memory>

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
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "Common_OpenGL_tests";
        static char* argv[] = {name, nullptr};
        auto& shared = SharedContext();
        shared.application = std::make_unique<QGuiApplication>(argc, argv);
        shared.surface = std::make_unique<QOffscreenSurface>();
        shared.surface->create();
        auto context = std::make_unique<QOpenGLContext>();
        if (context->create() && context->makeCurrent(shared.surface.get()))
            shared.context = std::move(context);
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
