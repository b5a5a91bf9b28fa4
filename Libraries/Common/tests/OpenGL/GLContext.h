#pragma once
// One OpenGL context for the whole test program, current on the test thread from the start: the
// layer's function tables are process-wide and resolved under the first context, as in the
// application.
//
// Under scripts/test.sh the tests run inside xvfb-run with QT_QPA_PLATFORM=offscreen: Qt's
// offscreen platform then creates GLX contexts on the virtual X server, rendered by Mesa's
// llvmpipe. Without a display there is no context, and every test that needs one fails and says so.

class QOpenGLContext;
class QOffscreenSurface;

namespace GLTest {

QOpenGLContext* Context();
QOffscreenSurface* Surface();
// Makes the shared context current again (after a test that changed it); false when none exists.
bool MakeCurrent();

} // namespace GLTest

// Fails the test when no OpenGL context could be created.
#define REQUIRE_GL_CONTEXT() \
    ASSERT_TRUE(GLTest::MakeCurrent()) << "no OpenGL context: run the tests under xvfb-run (scripts/test.sh)"
