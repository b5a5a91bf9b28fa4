// The OpenGL layer: a context on an off-screen surface, the system check with the display
// adapter and its driver, and a small image streamed through the display buffers and read back.

#include "DemoSection.h"
#include "GuiApplication.h"

#include "DisplayBuffers/SharedBuffer.h"
#include "OpenGL/SystemCheck.h"
#include "OpenGL/Texture.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <GL/gl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Named, not anonymous: the sections are compiled together in unity batches.
namespace SectionOpenGL {

int Run(const QyrHost::Options&)
{
    using namespace Qyr;
    QyrHost::Heading("OpenGL");
    std::unique_ptr<QGuiApplication> application;
    if (!QyrHost::EnsureGuiApplication(application, "no OpenGL surface can be made"))
        return 0;
    const auto driver = Oskel::GL::GetDriverInfo();
    QyrHost::Line("display adapter: " + (driver.Description.empty() ? std::string("(none found)")
                                                                      : QyrHost::Narrow(driver.Description)));
    QyrHost::Line("driver version: " + (driver.DriverVersion.empty() ? std::string("-") : driver.DriverVersion.str()));

    QyrHost::Checks check;
    // The section runs under a display (Xvfb in the test run): a missing context is a fault. A
    // display server that many clients use at once can refuse a connection for a moment, and Qt
    // keeps the one connection its application made, refused or not, for the application's life.
    // So after a refusal the section's own application is made again (a new connection) with a
    // new surface and context, for up to the wait limit before the section gives up.
    std::unique_ptr<QOffscreenSurface> surfaceHolder;
    std::unique_ptr<QOpenGLContext> contextHolder;
    std::string refusal;
    int tries = 0;
    const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
    for (;;) {
        ++tries;
        contextHolder.reset();
        surfaceHolder = std::make_unique<QOffscreenSurface>();
        surfaceHolder->create();
        contextHolder = std::make_unique<QOpenGLContext>();
        try {
            Oskel::GL::GLContextInitialization(*contextHolder, *surfaceHolder, 2);
            refusal.clear();
            break;
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (application) {   // the section's own: made again, with a new connection to the display
            contextHolder.reset();
            surfaceHolder.reset();
            application.reset();
            if (!QyrHost::EnsureGuiApplication(application, "no OpenGL surface can be made"))
                return 0;
        }
    }
    if (!refusal.empty()) {
        check.That("an OpenGL context is made (run under a display, e.g. xvfb-run)", false,
                   refusal + " (" + std::to_string(tries) + " tries)");
        return check.Result();
    }
    if (tries > 1)
        QyrHost::Line("context made after " + std::to_string(tries) + " tries");
    QOpenGLContext& context = *contextHolder;
    QyrHost::Line("renderer: " + Oskel::GL::GetRenderer());
    try {
        QyrHost::Line("system check: " + Oskel::GL::CheckSystem());
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("system check refused: ") + e.what());
    }

    // A 4 x 2 16-bit image: the first half before the move to the graphics card, the rest
    // streamed through the mapped pixel buffer afterwards.
    std::vector<std::uint16_t> pixels = {100, 200, 300, 400, 500, 600, 700, 800};
    const Imaging::dynamic_image_ref image{Imaging::PixelType::UInt16, {4, 2}, 0, 2, 8, pixels.data()};
    Oskel::Types::SharedBuffer buffer({4, 2}, Imaging::PixelType::UInt16);
    buffer.Update(image, {0, 0, 2, 2});
    buffer.Render();
    buffer.Update(image, {2, 0, 4, 2});
    auto texture = buffer.Render();

    std::vector<std::uint16_t> back(8, 0);
    {
        Oskel::GL::Texture::Bind bind(*texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, back.data());
    }
    std::string text;
    for (auto v : back)
        text += (text.empty() ? "" : " ") + std::to_string(v);
    QyrHost::Line("texture " + texture->GetDescriptor().FormatDescription() + " " +
                  std::to_string(texture->Size().width) + " x " + std::to_string(texture->Size().height) +
                  " read back: " + text);
    buffer.DeinitializeGL();
    context.doneCurrent();
    // Both halves of the image reach the texture unchanged: the pixels read back from the card.
    check.Equal("texture width", 4, texture->Size().width);
    check.Equal("texture height", 2, texture->Size().height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        check.Equal("texture pixel " + std::to_string(i), pixels[i], back[i]);
    return check.Result();
}

QyrHost::RegisterSection reg(70, "opengl", Run);

} // namespace SectionOpenGL
