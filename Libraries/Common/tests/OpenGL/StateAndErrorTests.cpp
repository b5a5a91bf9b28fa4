/*
 * Checks how OpenGL errors become exceptions, how function tables resolve, and how the guards for
 * blending and debug output restore state. The debug handler and CheckError work as a pair: the
 * handler keeps an error message, and the next CheckError throws it in place of the plain code.
 * Flags and pending errors live in the shared context, so tests that provoke errors confirm
 * afterwards that none is left.
 */
#include "GLContext.h"

#include "OpenGL/Errors.h"
#include "OpenGL/Functions.h"
#include "OpenGL/State.h"
#include "OpenGL/SystemCheck.h"

#include <QOpenGLContext>

#include <gtest/gtest.h>

namespace StateAndErrorTests {

using namespace Qyr::Oskel::GL;

TEST(GLErrors, CheckErrorThrowsTheFirstPendingCodeAndClearsAll)
{
    REQUIRE_GL_CONTEXT();
    EXPECT_NO_THROW(CheckError());
    // No capability has this value, so the call only records an error. OpenGL holds it until it is
    // asked for, which lets the second faulty call follow before anything is checked.
    glEnable(0x7FFF);                       // GL_INVALID_ENUM
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, -5);   // a second faulty call
    try {
        CheckError();
        FAIL() << "no GL::Error";
    } catch (const Error& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x0500);
        EXPECT_STREQ(e.what(), "GL_INVALID_ENUM");
    }
    // Asks OpenGL directly, since a second CheckError would not show that the first one had
    // emptied the flags.
    EXPECT_EQ(glGetError(), 0u);
}

TEST(GLErrors, MessagesOfCodesAndFramebufferStatuses)
{
    EXPECT_STREQ(Error(0x0502).what(), "GL_INVALID_OPERATION");
    // A code without a known name, and 0 as well, gets the fallback text; a text passed by the
    // caller replaces the lookup altogether.
    EXPECT_STREQ(Error(0x8031).what(), "Indescribable error");
    EXPECT_STREQ(Error(0).what(), "Indescribable error");
    EXPECT_STREQ(Error(7, "own text").what(), "own text");
    EXPECT_EQ(Error(7, "own text").GetErrorCode(), 7);

    // The last entry, 0x8CD8, lies in the gap between 0x8CD7 and 0x8CD9 and so takes the fallback
    // text.
    const std::pair<unsigned int, const char*> statuses[] = {
        {0x8CD5, "framebuffer complete"},
        {0x8CD6, "framebuffer incomplete attachment"},
        {0x8CD7, "framebuffer incomplete missing attachment"},
        {0x8CD9, "framebuffer incomplete dimensions"},
        {0x8CDA, "framebuffer incomplete formats"},
        {0x8CDB, "framebuffer incomplete draw buffer"},
        {0x8CDC, "framebuffer incomplete read buffer"},
        {0x8CDD, "framebuffer unsupported"},
        {0x8D56, "framebuffer incomplete multisample"},
        {0x8DA8, "framebuffer incomplete layer targets"},
        {0x8DA9, "framebuffer incomplete layer count"},
        {0x8CD8, "Invalid framebuffer status"},
    };
    for (const auto& [status, text] : statuses) {
        const FrameBufferIncompleteError e(status);
        EXPECT_STREQ(e.what(), text);
        EXPECT_EQ(e.GetErrorCode(), static_cast<int>(status));
    }
    EXPECT_STREQ(ShaderError("bad").what(), "bad");
}

TEST(GLFunctionTables, ResolveUnderTheCurrentContext)
{
    REQUIRE_GL_CONTEXT();
    GLFunctions<ProgramFunctions> programs;
    EXPECT_NE(programs.glCreateProgram, nullptr);
    EXPECT_EQ(GLFunctions<ProgramFunctions>::Instance().glCreateProgram, programs.glCreateProgram);
    GLFunctions<MultiTextureFunctions> multi;
    EXPECT_NE(multi.glActiveTexture, nullptr);
    EXPECT_NE(EnsureDebugGroupFunctions().glPushDebugGroup, nullptr);
}

TEST(GLFunctionTables, WithoutAContextATableRefusesToBuild)
{
    REQUIRE_GL_CONTEXT();
    // Function addresses are looked up through the current context, so with none current both
    // tables must throw instead of holding null pointers.
    GLTest::Context()->doneCurrent();
    try {
        FrameBufferFunctions table;
        ADD_FAILURE() << "a table was built without a context";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "OpenGL extension 'framebuffer_object' not supported");
    }
    EXPECT_THROW(ProgramFunctions(), std::runtime_error);
    // Makes the context current again, and fails the test if that does not work.
    REQUIRE_GL_CONTEXT();
}

TEST(GLState, GuardsRestoreBlendingAndDebugOutput)
{
    REQUIRE_GL_CONTEXT();
    // Both flags start switched on, so the checks after the block can tell restored values from
    // the defaults State sets.
    glEnable(GL_BLEND);
    glEnable(GL_DEBUG_OUTPUT);
    {
        State state;
        EXPECT_FALSE(BlendMode::Get());
        EXPECT_TRUE(State::IsDefault());
        EXPECT_EQ(state.GetVersion(), GetVersion());
        {
            BlendMode blend(true);
            EXPECT_TRUE(BlendMode::Get());
        }
        // The inner guard goes back to the value State had set, not to the one from before State.
        EXPECT_FALSE(BlendMode::Get());
        ASSERT_TRUE(state.DebugAvailable());
        state.SetDebugMode(false);
        EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT), GL_FALSE);
    }
    EXPECT_TRUE(BlendMode::Get());
    EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT), GL_TRUE);

    {
        State state;
        ScopedDebugMode debug(state);
        EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT), GL_TRUE);
        DebugMode mode;
        EXPECT_TRUE(mode.Get());
        mode.Set(false);
        EXPECT_FALSE(mode.Get());
        mode.Set(true);
    }
    glDisable(GL_BLEND);
    glEnable(GL_DEBUG_OUTPUT);
    {
        State state;
        // Locals are destroyed in reverse order: debug switches the output off first, then state
        // restores the saved value, so it ends up on.
        ScopedDebugMode debug(state);
    }
    // ScopedDebugMode switches debug output off, whatever it was; State restores what it saved.
    EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT), GL_TRUE);
    {
        State state;
        {
            // The inner scope ends this guard while state is still alive, which makes the
            // switched-off output visible before State restores it.
            ScopedDebugMode debug(state);
        }
        EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT), GL_FALSE);
    }
    glDisable(GL_DEBUG_OUTPUT);
    // A compatibility context is not a core profile.
    EXPECT_FALSE(State().IsCoreProfile());
    EXPECT_EQ(glGetError(), 0u);
}

TEST(GLDebugHandler, WritesMessagesAndKeepsErrorsForTheNextCheck)
{
    const auto handler = DebugMode::Handler();
    testing::internal::CaptureStderr();
    const char text[] = "text\n";
    // The handler is called directly, so no driver or context is needed yet. The length of 5
    // counts the newline, which is trimmed from the output.
    handler(GL_DEBUG_SOURCE_API, 0x8250, 7, 0x9147, 5, text, nullptr);
    // A length of -1 means the text ends at its null character. Unknown types are printed in
    // decimal: 0x1234 is 4660.
    handler(GL_DEBUG_SOURCE_API, 0x1234, 1, 0x1, -1, "other", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "GL Type: PERFORMANCE Id: 7 Severity: MEDIUM\nGL: 'text'\n"
              "GL Type: UNKNOWN: 4660 Id: 1 Severity: UNKNOWN\nGL: 'other'\n");

    REQUIRE_GL_CONTEXT();
    testing::internal::CaptureStderr();
    // For an error only the header line is written. The text is kept, without its trailing space,
    // for the exception that CheckError throws.
    handler(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 3, GL_DEBUG_SEVERITY_HIGH, 7, "broken ", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GL Type: ERROR Id: 3 Severity: HIGH\n");
    try {
        CheckError();
        FAIL() << "the kept error was not thrown";
    } catch (const Error& e) {
        EXPECT_EQ(e.GetErrorCode(), 0);
        EXPECT_STREQ(e.what(), "broken");
    }
    // A kept error is thrown once; the check that reported it also cleared it.
    EXPECT_NO_THROW(CheckError());
}

TEST(GLDebugHandler, ADriverErrorNeverThrowsThroughTheDriver)
{
    REQUIRE_GL_CONTEXT();
    State state;
    ASSERT_TRUE(state.DebugAvailable());
    GLFunctions<DebugFunctions> debug;
    debug.glDebugMessageCallback(DebugMode::Handler(), nullptr);
    // Synchronous output makes the driver call the handler before the faulty call returns, so the
    // error is already kept when CheckError runs.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    testing::internal::CaptureStderr();
    {
        ScopedDebugMode on(state);
        glEnable(0x7FFF);   // the driver reports a high-severity error through the handler
    }
    const auto written = testing::internal::GetCapturedStderr();
    // The callback and the synchronous mode are removed before the checks, because FAIL leaves the
    // test at once and would skip the clean-up.
    debug.glDebugMessageCallback(nullptr, nullptr);
    glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    EXPECT_NE(written.find("GL Type: ERROR"), std::string::npos) << written;
    try {
        CheckError();
        FAIL() << "no GL::Error";
    } catch (const Error& e) {
        EXPECT_EQ(e.GetErrorCode(), 0);   // the driver's own message, not just the code
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    // The faulty call also set the ordinary error flag, so CheckError has to clear that too when
    // it throws the kept message.
    EXPECT_EQ(glGetError(), 0u);
}

} // namespace StateAndErrorTests
