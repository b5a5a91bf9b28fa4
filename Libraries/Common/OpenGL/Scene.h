#pragma once
// The base of scenes that draw one textured image: a vertex and a fragment shader, their program
// and a vertex array holding the unit quad. The derived scene chooses the texture and projection,
// puts the program into use and sets its uniforms ("orthoMatrix", "texture1").

#include "CommonExport.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "OpenGL/FrameBuffer.h"
#include "OpenGL/Shader.h"

#include <memory>

class QString;

namespace Qyr::Oskel::GL {

class COMMON_EXPORT BaseScene {
public:
    void SetSize(unsigned int width, unsigned int height);
    Imaging::size_2d<unsigned int> GetSize() const { return {m_width, m_height}; }
    void SetClearColor(float red, float green, float blue);
    // Clears colour and depth to the clear colour, fully opaque.
    void Clear();

protected:
    BaseScene();
    BaseScene(unsigned int width, unsigned int height);
    ~BaseScene();
    BaseScene(const BaseScene&) = delete;
    BaseScene& operator=(const BaseScene&) = delete;

    // Compiles both resources and links them; does nothing when the scene has a program. A
    // failure (compile or link) leaves the scene without a program, so a later call can succeed.
    void InitializeShaderProgram(const QString& vertexResource, const QString& fragmentResource);
    void FillBuffer(const TexturedQuad& quad);
    void Draw();

    Program* GetProgram() const { return m_program.get(); }

private:
    std::unique_ptr<VertexShader> m_vertexShader;
    std::unique_ptr<FragmentShader> m_fragmentShader;
    std::unique_ptr<Program> m_program;
    unsigned int m_width = 0;
    unsigned int m_height = 0;
    float m_clearColor[3] = {0.0f, 0.0f, 0.0f};
    VertexArray m_vertexArray;
};

} // namespace Qyr::Oskel::GL
