#pragma once
// Shaders compiled from text, a file or a Qt resource, and the program that links them, binds
// attribute locations and sets uniforms. A program in strict mode refuses uniforms it does not
// have. Both own one OpenGL object; they move but never copy, so each object is deleted once.

#include "CommonExport.h"

#include <glm/fwd.hpp>

#include <filesystem>
#include <memory>
#include <string>

class QString;

namespace Qyr::Oskel::GL {

class COMMON_EXPORT Shader {
public:
    virtual ~Shader();
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    unsigned int GetShaderId() const { return m_id; }

protected:
    // Throws std::runtime_error "Error compiling shader <name>\r\n<log>" when it does not compile.
    Shader(const std::string& source, const std::string& name, unsigned int type);
    // A Qt path or resource name; "...\r\nCould not open file." when it cannot be opened.
    Shader(const QString& path, unsigned int type);
    // A file; "Error reading file <path>" when it cannot be read.
    Shader(const std::filesystem::path& path, unsigned int type);

private:
    void Compile(const std::string& name, unsigned int type, const std::string& source);

    unsigned int m_id = 0;
};

class COMMON_EXPORT VertexShader : public Shader {
public:
    static std::unique_ptr<VertexShader> CreateShaderFromFile(const std::filesystem::path& path);
    static std::unique_ptr<VertexShader> CreateShaderFromResource(const QString& resource);
    static std::unique_ptr<VertexShader> CreateShaderFromSource(const std::string& name, const std::string& source);

protected:
    VertexShader(const std::string& name, const std::string& source);
    explicit VertexShader(const QString& path);
    explicit VertexShader(const std::filesystem::path& path);
};

class COMMON_EXPORT FragmentShader : public Shader {
public:
    static std::unique_ptr<FragmentShader> CreateShaderFromFile(const std::filesystem::path& path);
    static std::unique_ptr<FragmentShader> CreateShaderFromResource(const QString& resource);
    static std::unique_ptr<FragmentShader> CreateShaderFromSource(const std::string& name, const std::string& source);

protected:
    FragmentShader(const std::string& name, const std::string& source);
    explicit FragmentShader(const QString& path);
    explicit FragmentShader(const std::filesystem::path& path);
};

class COMMON_EXPORT Program {
public:
    Program();
    virtual ~Program();
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    unsigned int Id() const { return m_id; }
    void AttachShader(const Shader& shader);
    // Takes effect at the next Link.
    void BindAttributeLocation(const std::string& name, unsigned int index) const;
    // Throws GL::Error for a pending OpenGL error, std::runtime_error
    // "Error linking shader program\r\n<log>" when the program does not link.
    void Link();
    void Use();
    void SetStrict(bool strict) { m_strict = strict; }

    void SetValue(const std::string& name, const glm::mat4& value);
    void SetValue(const std::string& name, int value);
    void SetValue(const std::string& name, unsigned int value);
    void SetValue(const std::string& name, float value);
    void SetValue(const std::string& name, float x, float y, float z, float w);
    void SetValue(const std::string& name, bool value);

protected:
    // The uniform's location; in strict mode a missing uniform throws ShaderError.
    int GetLocation(const std::string& name);

private:
    unsigned int m_id = 0;
    bool m_strict = false;
};

} // namespace Qyr::Oskel::GL
