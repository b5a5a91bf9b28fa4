#include "OpenGL/Scene.h"

#include "OpenGL/Errors.h"
#include "OpenGL/GLPlatform.h"

#include <QString>

// The default shaders are resources of this library; registering them again is harmless.
static void RegisterShaderResources()
{
    Q_INIT_RESOURCE(Shaders);
}

namespace Qyr::Oskel::GL {

BaseScene::BaseScene() : BaseScene(0, 0) {}

BaseScene::BaseScene(unsigned int width, unsigned int height)
{
    RegisterShaderResources();
    SetSize(width, height);
    // The unit square as a triangle strip, texture coordinates equal to positions.
    const TexturedQuad unitQuad{{{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}}};
    VertexArray::Bind bind(m_vertexArray);
    m_vertexArray.FillBuffer(unitQuad);
}

BaseScene::~BaseScene() = default;   // vertex array, then program, fragment and vertex shader

void BaseScene::SetSize(unsigned int width, unsigned int height)
{
    m_width = width;
    m_height = height;
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

void BaseScene::SetClearColor(float red, float green, float blue)
{
    m_clearColor[0] = red;
    m_clearColor[1] = green;
    m_clearColor[2] = blue;
}

void BaseScene::Clear()
{
    CheckError();
    glViewport(0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height));
    glClearColor(m_clearColor[0], m_clearColor[1], m_clearColor[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    CheckError();
}

void BaseScene::InitializeShaderProgram(const QString& vertexResource, const QString& fragmentResource)
{
    if (m_program)
        return;
    try {
        m_vertexShader = VertexShader::CreateShaderFromResource(vertexResource);
        m_fragmentShader = FragmentShader::CreateShaderFromResource(fragmentResource);
        m_program = std::make_unique<Program>();
        m_program->AttachShader(*m_vertexShader);
        m_program->AttachShader(*m_fragmentShader);
        m_program->BindAttributeLocation("aPos", 0);
        m_program->BindAttributeLocation("aTex", 1);
        m_program->Link();
    } catch (...) {
        // A program that did not link must not stay: it would block every later attempt.
        m_program.reset();
        throw;
    }
}

void BaseScene::FillBuffer(const TexturedQuad& quad)
{
    VertexArray::Bind bind(m_vertexArray);
    m_vertexArray.FillBuffer(quad);
}

void BaseScene::Draw()
{
    VertexArray::Bind bind(m_vertexArray);
    m_vertexArray.Draw();
}

} // namespace Qyr::Oskel::GL
