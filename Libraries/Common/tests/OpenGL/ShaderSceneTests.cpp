/*
 * Runs the shader, program, texture, framebuffer, vertex array and scene wrappers against a real
 * OpenGL context and checks results by reading pixels, bindings and exception texts. Each test
 * first makes the shared context current and stops there if none exists. Because the context is
 * shared, bindings and pending errors outlive the test that caused them, so tests release the
 * program they used and mostly finish with CheckError. Expected failures go through a helper that
 * turns the exception into its text.
 */
#include "GLContext.h"

#include "OpenGL/Errors.h"
#include "OpenGL/FrameBuffer.h"
#include "OpenGL/Functions.h"
#include "OpenGL/Scene.h"
#include "OpenGL/Shader.h"
#include "OpenGL/ShaderProgram.h"
#include "OpenGL/Texture.h"

#include <QOpenGLContext>
#include <QString>

#include <GL/gl.h>
#include <GL/glext.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <type_traits>

namespace ShaderSceneTests {

using namespace Qyr::Oskel::GL;

namespace {

const char* const VertexSource = "#version 130\nin vec2 aPos;\nvoid main() { gl_Position = vec4(aPos, 0.0, 1.0); }\n";

// Gives the text of the exception f throws. When f throws nothing, the fixed text comes back, so a
// comparison with an expected message fails with a readable reason. Exceptions not derived from
// std::exception pass through.
std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// A scene of the default shaders that draws one texture over the whole viewport.
class TextureScene : public BaseScene {
public:
    TextureScene(unsigned int w, unsigned int h) : BaseScene(w, h) {}

    using BaseScene::InitializeShaderProgram;

    // Needs a current context, with the target framebuffer bound by the caller. The program is
    // dereferenced without a check: a failed initialisation leaves by exception before that line.
    void DrawTexture(const Texture& texture)
    {
        InitializeShaderProgram(":/Shaders/DefaultVertexShader.glsl", ":/Shaders/DefaultFragmentShader.glsl");
        auto& program = *GetProgram();
        program.Use();
        // In strict mode a uniform name without a location throws, so a name that does not match
        // the default shaders fails the test instead of being ignored.
        program.SetStrict(true);
        // Maps 0..1 on both axes to clip space -1..1, for example 0 to -1 and 0.5 to 0, so the
        // unit square fills the viewport.
        program.SetValue("orthoMatrix", glm::ortho(0.0f, 1.0f, 0.0f, 1.0f));
        // A sampler uniform takes the number of a texture unit, not a texture id.
        program.SetValue("texture1", 0);
        Texture::Bind bind(texture);
        Draw();
    }
    Program* CurrentProgram() const { return GetProgram(); }
};

} // namespace

// Each object owns an OpenGL name. A copy would leave two owners deleting the same name, so only
// moves may compile.
static_assert(!std::is_copy_constructible_v<Program> && std::is_move_constructible_v<Program>);
static_assert(!std::is_copy_constructible_v<VertexArray> && std::is_move_constructible_v<VertexArray>);

TEST(GLShaders, CompileErrorsCarryTheNameAndTheLog)
{
    REQUIRE_GL_CONTEXT();
    EXPECT_NO_THROW(VertexShader::CreateShaderFromSource("plain", VertexSource));
    const auto message = MessageOf([] { FragmentShader::CreateShaderFromSource("broken", "#version 130\nvoid main() { x }"); });
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this text. The log that follows is worded by the driver, so the next check asks only
    // that there is one.
    EXPECT_EQ(message.rfind("Error compiling shader broken\r\n", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Error compiling shader broken\r\n").size());

    EXPECT_NO_THROW(FragmentShader::CreateShaderFromResource(":/Shaders/DefaultFragmentShader.glsl"));
    EXPECT_NO_THROW(VertexShader::CreateShaderFromResource(":/Shaders/DefaultVertexShader.glsl"));
    EXPECT_EQ(MessageOf([] { VertexShader::CreateShaderFromResource(":/Shaders/Missing.glsl"); }),
              "Error compiling shader :/Shaders/Missing.glsl\r\nCould not open file.");

    const auto file = std::filesystem::temp_directory_path() / "qyr_gl_test_shader.vert";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shader is read from it.
    std::ofstream(file) << VertexSource;
    EXPECT_NO_THROW(VertexShader::CreateShaderFromFile(file));
    std::filesystem::remove(file);
    // The same path, now removed, takes the read error branch, whose message has no compile
    // prefix.
    EXPECT_EQ(MessageOf([&] { VertexShader::CreateShaderFromFile(file); }), "Error reading file " + file.string());
    EXPECT_NO_THROW(CheckError());
}

TEST(GLShaders, LinkErrorsAndStrictUniforms)
{
    REQUIRE_GL_CONTEXT();
    auto vertex = VertexShader::CreateShaderFromSource("v", VertexSource);
    // This shader compiles, since a missing main is found only when the program is linked. The
    // failure therefore comes from Link and not from the line that creates the shader.
    auto fragment = FragmentShader::CreateShaderFromSource(
        "f", "#version 130\nout vec4 c;\nvoid notMain() { c = vec4(1.0); }\n");
    Program broken;
    broken.AttachShader(*vertex);
    broken.AttachShader(*fragment);
    const auto message = MessageOf([&] { broken.Link(); });
    EXPECT_EQ(message.rfind("Error linking shader program\r\n", 0), 0u) << message;

    auto used = FragmentShader::CreateShaderFromSource(
        "u", "#version 130\nuniform float gain;\nout vec4 c;\nvoid main() { c = vec4(gain); }\n");
    Program program;
    // The vertex shader is attached to a second program; OpenGL lets one shader object serve
    // several programs, and the failed link did not spoil it.
    program.AttachShader(*vertex);
    program.AttachShader(*used);
    program.Link();
    program.Use();
    // The output depends on gain, so the compiler has to keep it and its location is valid.
    EXPECT_NO_THROW(program.SetValue("gain", 0.5f));
    EXPECT_NO_THROW(program.SetValue("removedByTheCompiler", 1.0f));   // location -1: ignored
    program.SetStrict(true);
    EXPECT_EQ(MessageOf([&] { program.SetValue("removedByTheCompiler", 1.0f); }),
              "Could not find location for: removedByTheCompiler\r\nNote 1: variable might be optimized away.\r\n"
              "Note 2: Strict mode is enabled.");
    // The int overload obeys strict mode just as the float one does.
    EXPECT_THROW(program.SetValue("removedByTheCompiler", 1), ShaderError);

    // A moved program has one owner: the moved-from object deletes nothing.
    Program moved(std::move(program));
    EXPECT_EQ(program.Id(), 0u);
    EXPECT_NE(moved.Id(), 0u);
    EXPECT_NO_THROW(moved.SetValue("gain", 0.25f));

    ShaderProgram qt;
    EXPECT_NO_THROW(qt.addShaderFromResource(QOpenGLShader::Fragment, ":/Shaders/DefaultFragmentShader.glsl"));
    EXPECT_THROW(qt.addShaderFromResource(QOpenGLShader::Fragment, ":/Shaders/Missing.glsl"), ShaderError);
    // OpenGL only marks a program for deletion while it is in use. Releasing it here lets the
    // destructors at the end of the test really delete it.
    GLFunctions<ProgramFunctions>::Instance().glUseProgram(0);
    EXPECT_NO_THROW(CheckError());
}

TEST(GLScene, DrawsATextureIntoAFramebuffer)
{
    REQUIRE_GL_CONTEXT();
    Texture target(Descriptor({4, 4}, GL_RGBA8, ColorSpace::Default), false);
    FrameBuffer frame(target);
    Texture image(Descriptor({1, 1}, GL_RGB8, ColorSpace::Default), false);
    {
        Texture::Bind bind(image);
        const std::uint8_t pixel[3] = {200, 100, 50};
        // One RGB pixel makes a row of 3 bytes, while the default alignment expects rows padded to
        // 4. The default is put back after the upload because this setting belongs to the shared
        // context.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    TextureScene scene(4, 4);
    EXPECT_EQ(scene.GetSize(), (Qyr::Imaging::size_2d<unsigned int>{4, 4}));
    {
        Buffer::Bind bind(frame);
        scene.SetClearColor(0.0f, 0.0f, 1.0f);
        scene.Clear();
        using RGBA = std::array<std::uint8_t, 4>;
        EXPECT_EQ(frame.Read<RGBA>(1, 1, GL_RGBA, GL_UNSIGNED_BYTE), (RGBA{0, 0, 255, 255}));
        scene.DrawTexture(image);
        // The image has a single texel, so every pixel gets the same colour whichever way up it is
        // drawn. GL_RGB8 stores no alpha and samples as 1.0, hence 255.
        EXPECT_EQ(frame.Read<RGBA>(2, 3, GL_RGBA, GL_UNSIGNED_BYTE), (RGBA{200, 100, 50, 255}));
        // Starting at -1 keeps a query that wrote nothing from passing as 0. Read must leave the
        // read binding at 0 even though frame is still bound for drawing.
        GLint read = -1;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        EXPECT_EQ(read, 0);
    }
    GLint draw = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(draw, 0);

    // A second initialisation changes nothing, whatever it names.
    const auto* program = scene.CurrentProgram();
    // Loading either path would throw, so a quiet return with the same program pointer shows that
    // the names were never looked at.
    scene.InitializeShaderProgram(":/Shaders/Missing.glsl", ":/Shaders/Missing.glsl");
    EXPECT_EQ(scene.CurrentProgram(), program);
    GLFunctions<ProgramFunctions>::Instance().glUseProgram(0);
    EXPECT_NO_THROW(CheckError());
}

TEST(GLScene, AFailedLinkCanBeFollowedByAGoodOne)
{
    REQUIRE_GL_CONTEXT();
    TextureScene scene(2, 2);
    // The default vertex shader with a fragment shader that compiles but cannot link (it has no
    // main): the scene keeps no program.
    const auto file = std::filesystem::temp_directory_path() / "qyr_gl_test_unlinkable.frag";
    std::ofstream(file) << "#version 130\nout vec4 FragColor;\nvoid notMain() { FragColor = vec4(1.0); }\n";
    const auto message = MessageOf([&] {
        scene.InitializeShaderProgram(":/Shaders/DefaultVertexShader.glsl", QString::fromStdString(file.string()));
    });
    std::filesystem::remove(file);
    EXPECT_EQ(message.rfind("Error linking shader program", 0), 0u) << message;
    // A program kept after the failed link would block the next call, because initialisation does
    // nothing once the scene has a program.
    EXPECT_EQ(scene.CurrentProgram(), nullptr);
    scene.InitializeShaderProgram(":/Shaders/DefaultVertexShader.glsl", ":/Shaders/DefaultFragmentShader.glsl");
    EXPECT_NE(scene.CurrentProgram(), nullptr);
    EXPECT_NO_THROW(CheckError());
}

TEST(GLFrameBuffer, IncompleteAttachmentsAndBindings)
{
    REQUIRE_GL_CONTEXT();
    // A texture of size 0 by 0 cannot form a complete attachment, which makes the FrameBuffer
    // constructor below throw.
    Texture empty(Descriptor({0, 0}, GL_RGBA8, ColorSpace::Default), false);
    Texture outerTarget(Descriptor({2, 2}, GL_RGBA8, ColorSpace::Default), false);
    FrameBuffer outer(outerTarget);
    // A framebuffer other than 0 is bound first, so the check after the failure can tell a
    // restored binding from one merely reset to 0.
    Buffer::Bind bind(outer);
    try {
        FrameBuffer broken(empty);
        ADD_FAILURE() << "no FrameBufferIncompleteError";
    } catch (const FrameBufferIncompleteError& e) {
        EXPECT_STREQ(e.what(), FrameBufferStatusText(static_cast<unsigned int>(e.GetErrorCode())).c_str());
        EXPECT_NE(e.GetErrorCode(), GL_FRAMEBUFFER_COMPLETE);
    }
    GLint draw = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(static_cast<unsigned int>(draw), outer.id());

    FrameBuffer moved(std::move(outer));
    EXPECT_EQ(outer.id(), 0u);
    EXPECT_NE(moved.id(), 0u);
}

TEST(GLVertexArray, FillAndDrawKeepBindings)
{
    REQUIRE_GL_CONTEXT();
    VertexArray array;
    VertexArray other;
    VertexArray::Bind outer(other);
    // The array buffer binding is context state, not part of a vertex array, so FillBuffer has to
    // restore it itself.
    const GLuint bufferBefore = VertexBuffer::Bind::Current();
    {
        VertexArray::Bind bind(array);
        EXPECT_EQ(VertexArray::Bind::Current(), array.Id());
        // Four vertices of four values each. At 4 bytes a value, one vertex takes 16 bytes, the
        // stride expected below.
        array.FillBuffer({{{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}}});
        EXPECT_EQ(VertexBuffer::Bind::Current(), bufferBefore);
        GLint enabled = 0;
        auto getAttrib = reinterpret_cast<PFNGLGETVERTEXATTRIBIVPROC>(
            GLTest::Context()->getProcAddress("glGetVertexAttribiv"));
        getAttrib(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, GL_TRUE);
        GLint stride = 0;
        getAttrib(1, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        EXPECT_EQ(stride, 16);
    }
    // The inner guard returns to the array bound before it, not to 0; that is why other is bound
    // around the block.
    EXPECT_EQ(VertexArray::Bind::Current(), other.Id());
    VertexArray moved(std::move(array));
    EXPECT_EQ(array.Id(), 0u);
    EXPECT_NO_THROW(CheckError());
}

} // namespace ShaderSceneTests
