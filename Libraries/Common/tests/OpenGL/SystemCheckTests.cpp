/*
 * Tests the checks that accept or refuse an OpenGL installation, first with made-up versions and
 * driver data, then against a real context. Refusals arrive as InvalidConfigurationException,
 * which a small helper turns into a value so that code and text can both be compared. The adapter
 * test replaces the list of display adapters and then puts the machine's own back, because the
 * context tests after it read that list.
 */
#include "GLContext.h"

#include "OpenGL/SystemCheck.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <setupapi.h>

#include <algorithm>

namespace SystemCheckTests {

using namespace Qyr::Oskel::GL;

namespace {

// Runs f and returns a copy of the exception it throws. If f returns normally, the test is marked
// as failed and a placeholder with OpenGlError and an empty text comes back, so the caller's
// remaining checks still run. An exception of another type isn't caught here and ends the test.
template <class F>
InvalidConfigurationException Thrown(F&& f)
{
    try {
        f();
    } catch (const InvalidConfigurationException& e) {
        return e;
    }
    ADD_FAILURE() << "no InvalidConfigurationException";
    return InvalidConfigurationException(OpenGlError, "");
}

} // namespace

TEST(GLSystemCheck, ErrorNames)
{
    const std::pair<unsigned int, const char*> cases[] = {
        {0, "GL_NO_ERROR"},           {0x0500, "GL_INVALID_ENUM"},    {0x0501, "GL_INVALID_VALUE"},
        {0x0502, "GL_INVALID_OPERATION"}, {0x0503, "GL_STACK_OVERFLOW"}, {0x0504, "GL_STACK_UNDERFLOW"},
        {0x0505, "GL_OUT_OF_MEMORY"},  {0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"},
        {0x8031, "GL_TABLE_TOO_LARGE"}, {0x0507, "GL_UNKOWN_ERROR"},
    };
    // The code is printed in decimal on failure, so 0x0501 shows up as 1281.
    for (const auto& [code, name] : cases)
        EXPECT_EQ(GlErrorString(code), name) << code;

    EXPECT_NO_THROW(GLThrowOnError(0, "x ", OpenGlError));
    // The message is the prefix followed directly by the error name; the blank between them has to
    // come from the end of the prefix.
    const auto e = Thrown([] { GLThrowOnError(0x0501, "OpenGL error, get version failed ", OpenGlError); });
    EXPECT_EQ(e.GetErrorCode(), 2);
    EXPECT_STREQ(e.what(), "OpenGL error, get version failed GL_INVALID_VALUE");
}

TEST(GLSystemCheck, Verdicts)
{
    const std::vector<std::string> none;
    const VideoDriverInfo llvmpipe{L"Mesa/X.org llvmpipe", Version{22, 3, 6}, {}};

    // From 3.3 on a missing extension is no refusal; before, it names exactly what is missing.
    EXPECT_NO_THROW(Detail::JudgeSystem(Version{4, 5}, Version{4, 50}, {"GL_ARB_multitexture"}, "llvmpipe", llvmpipe));
    // 3.2 lies just below the limit, and shader version 1.50 is high enough, so the extension is
    // the only possible reason for the refusal.
    auto e = Thrown([&] {
        Detail::JudgeSystem(Version{3, 2}, Version{1, 50}, {"GL_ARB_multitexture"}, "llvmpipe", llvmpipe);
    });
    EXPECT_EQ(e.GetErrorCode(), ExtensionsMissing);
    EXPECT_STREQ(e.what(), "Current Video Driver with version 3.2, does not support the required OpenGL extension(s): "
                           "GL_ARB_multitexture");
    e = Thrown([&] {
        Detail::JudgeSystem(Version{3, 0}, Version{1, 30}, {"A", "B"}, "llvmpipe", llvmpipe);
    });
    // Several names are joined by a comma without a blank.
    EXPECT_NE(std::string(e.what()).find("extension(s): A,B"), std::string::npos);

    // OpenGL 3.3 and an empty list of missing extensions get past the earlier rules, which leaves
    // 1.20 against the required 1.30.
    e = Thrown([&] { Detail::JudgeSystem(Version{3, 3}, Version{1, 20}, none, "llvmpipe", llvmpipe); });
    EXPECT_EQ(e.GetErrorCode(), ShaderLanguageTooOld);
    EXPECT_STREQ(e.what(), "Current Video Hardware or Driver with version 3.3, does not support OpenGL shader "
                           "language version 1.30");

    EXPECT_EQ(Detail::JudgeSystem(Version{4, 5}, Version{4, 50}, none, "llvmpipe", llvmpipe),
              "GL Version: 4.5, Shader Language Version: 4.50, Video Driver: Mesa/X.org llvmpipe 22.3.6");

    // One build below the 4425 named in the message. The OpenGL and shader versions are high, so
    // only the driver rule can refuse.
    const VideoDriverInfo intel{L"Intel(R) HD Graphics 620", Version{10, 18, 10, 4424}, {}};
    e = Thrown([&] { Detail::JudgeSystem(Version{4, 5}, Version{4, 50}, none, "Intel HD", intel); });
    EXPECT_EQ(e.GetErrorCode(), DriverTooOld);
    EXPECT_STREQ(e.what(), "Current Video Driver does not support the required OpenGL functionality. Please update "
                           "Intel(R) HD Graphics 620 video driver to version 10.18.10.4425 (or higher) or "
                           "10.18.14.4432 (or higher).");
}

TEST(GLSystemCheck, IntelDriverMinimum)
{
    // Acceptance isn't a single threshold. 10.18.10 is accepted from build 4425 on, yet
    // 10.18.11.9999 and 10.18.13.9999 are refused although they are higher; from 10.18.14.4432
    // upwards the listed versions pass again. A plain "at least 10.18.10.4425" comparison would
    // fail on those middle rows.
    const std::pair<Version, bool> cases[] = {
        {Version{10, 18, 10, 4424}, false}, {Version{10, 18, 10, 4425}, true}, {Version{10, 18, 13, 9999}, false},
        {Version{10, 18, 11, 9999}, false}, {Version{10, 18, 14, 4431}, false}, {Version{10, 18, 14, 4432}, true},
        {Version{10, 18, 15, 0}, true},     {Version{10, 19, 0, 0}, true},      {Version{20, 19, 15, 4531}, true},
        {Version{10, 18, 9, 9999}, false},  {Version{}, false},                 {Version{9, 99}, false},
    };
    for (const auto& [driver, accepted] : cases)
        EXPECT_EQ(Detail::IntelDriverAccepted(driver), accepted) << driver.str();

    // Renderer and description both have to qualify: Mesa in front of either one switches the
    // check off.
    EXPECT_TRUE(Detail::IntelCheckApplies("Intel(R) UHD", L"Intel(R) UHD Graphics"));
    EXPECT_FALSE(Detail::IntelCheckApplies("Intel(R) UHD", L"Mesa Intel(R) UHD Graphics"));
    EXPECT_FALSE(Detail::IntelCheckApplies("Intel(R) UHD", L"intel uhd graphics"));
    EXPECT_FALSE(Detail::IntelCheckApplies("Mesa Intel(R)", L"Intel(R) UHD Graphics"));
}

TEST(GLSystemCheck, DriverInfoTakesTheFirstWorkingAdapterWithABusDescription)
{
    FILETIME date{};   // 2021-03-04 05:06:07 UTC
    // FILETIME counts steps of 100 ns from the year 1601. The Unix seconds are multiplied by
    // 10,000,000 and shifted by the distance from 1601 to 1970, then split into the low and high
    // 32 bits.
    const ULONGLONG ticks = 116444736000000000ULL + 1614834367ULL * 10000000ULL;
    date.dwLowDateTime = static_cast<DWORD>(ticks);
    date.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    // The fourth row is the first without a problem that has both descriptions. It must replace
    // what the third row left behind, and the fifth shows that the search stops there.
    SetupApiTest::SetDisplayAdapters({
        {L"Broken adapter", L"Broken", L"1.0", {}, CM_PROB_FAILED_INSTALL},   // has a problem: skipped
        {L"", L"No description", L"2.0", {}, 0},                               // no description: skipped
        {L"Virtual display", L"", L"3.0", {}, 0},   // description kept, but no bus description
        {L"Intel(R) UHD Graphics 620", L"Intel UHD", L"27.20.100.8681", date, 0},
        {L"Later adapter", L"Later", L"5.0", {}, 0},
    });
    const auto info = GetDriverInfo();
    // The replaced list stays in force until this call, so it is lifted as soon as the result has
    // been read.
    SetupApiTest::UseMachineDisplayAdapters();

    EXPECT_EQ(info.Description, L"Intel(R) UHD Graphics 620");
    EXPECT_EQ(info.DriverVersion, (Version{27, 20, 100, 8681}));
    EXPECT_EQ(info.DriverDate.wYear, 2021);
    EXPECT_EQ(info.DriverDate.wMonth, 3);
    EXPECT_EQ(info.DriverDate.wDay, 4);
    EXPECT_EQ(info.DriverDate.wDayOfWeek, 4);   // a Thursday
    EXPECT_EQ(info.DriverDate.wHour, 5);
    EXPECT_EQ(info.DriverDate.wMinute, 6);
    EXPECT_EQ(info.DriverDate.wSecond, 7);

    // With no adapter at all the result is a blank record, not an exception.
    SetupApiTest::SetDisplayAdapters({});
    const auto empty = GetDriverInfo();
    SetupApiTest::UseMachineDisplayAdapters();
    EXPECT_TRUE(empty.Description.empty());
    EXPECT_TRUE(empty.DriverVersion.empty());
    EXPECT_EQ(empty.DriverDate.wYear, 0);
}

TEST(GLSystemCheck, TheMesaContextPasses)
{
    REQUIRE_GL_CONTEXT();
    const auto version = GetVersion();
    EXPECT_GE(version, (Version{3, 3}));
    EXPECT_GE(GetShaderLanguageVersion(), (Version{1, 30}));
    EXPECT_TRUE(MissingExtensions(GetRequiredExtensions()).empty());
    // Missing names come back in the order asked, repeats included, while the supported one drops
    // out.
    EXPECT_EQ(MissingExtensions({"GL_no_such_extension", "GL_ARB_multitexture", "GL_no_such_extension"}),
              (std::vector<std::string>{"GL_no_such_extension", "GL_no_such_extension"}));
    EXPECT_FALSE(GetRenderer().empty());

    const auto extensions = GetExtensions();
    // Holds on drivers with and without the extension, since both sides ask the same context.
    EXPECT_EQ(AnisotropicFilterSupported(), extensions.count("GL_EXT_texture_filter_anisotropic") != 0);

    // Under a display the adapter is known: the GLX renderer or a DRM card.
    EXPECT_FALSE(GetDriverInfo().Description.empty());

    const auto line = CheckSystem();
    // rfind with position 0 matches only at the start of the text. The rest of the line depends on
    // the machine and isn't compared.
    EXPECT_EQ(line.rfind("GL Version: " + version.str() + ", Shader Language Version: ", 0), 0u) << line;
    // Catches an error that one of the queries above left pending in the context.
    EXPECT_EQ(glGetError(), 0u);
}

TEST(GLSystemCheck, AContextThatCannotBeMadeCurrentIsAFailure)
{
    REQUIRE_GL_CONTEXT();
    QOffscreenSurface never;   // never created: no context can be made current on it
    QOpenGLContext context;
    const auto e = Thrown([&] { GLContextInitialization(context, never, 2); });
    EXPECT_EQ(e.GetErrorCode(), OpenGlError);
    EXPECT_EQ(std::string(e.what()).rfind("OpenGL error, couldn't set a current surface ", 0), 0u);

    QOpenGLContext unused;
    // The surface is usable here; the 0 as last argument alone leads to NoGraphicsHardware.
    const auto none = Thrown([&] { GLContextInitialization(unused, *GLTest::Surface(), 0); });
    EXPECT_EQ(none.GetErrorCode(), NoGraphicsHardware);

    QOpenGLContext good;
    EXPECT_NO_THROW(GLContextInitialization(good, *GLTest::Surface(), 1));
    // Initialization leaves its context current, so callers can issue OpenGL calls straight away.
    EXPECT_EQ(QOpenGLContext::currentContext(), &good);
    EXPECT_NO_THROW(GLContextSetSurface(good, *GLTest::Surface()));
    good.doneCurrent();
    // After doneCurrent this thread has no current context, so the one for the tests is requested
    // again.
    REQUIRE_GL_CONTEXT();
}

} // namespace SystemCheckTests
