/*
 * Compiles shader text into OpenGL shader objects and links them into programs whose uniforms are
 * set by name. The constructors of a shader obtain the source and pass it to one Compile step, so
 * an object that exists holds a compiled shader. A program is used in order: attach the shaders,
 * bind attribute locations, Link, Use, then SetValue. OpenGL calls go through one shared function
 * table, and the context that owns the objects must be current, also when they are destroyed.
 */
#include "OpenGL/Shader.h"

#include "OpenGL/Errors.h"
#include "Files/TextFile.h"
#include "OpenGL/Functions.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <glm/mat4x4.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <stdexcept>
#include <utility>
#include <vector>

namespace Qyr::Oskel::GL {

namespace {

// The table is built at the first call, not at program start, when no OpenGL context would exist
// yet.
GLFunctions<ProgramFunctions>& Programs()
{
    static GLFunctions<ProgramFunctions> functions;
    return functions;
}

// Text mode turns "\r\n" line ends into "\n". The exception carries the path, since a resource
// name is the only hint to which shader was meant.
std::string ReadQtFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("Error compiling shader " + path.toStdString() + "\r\nCould not open file.");
    return file.readAll().toStdString();
}

// Serves shaders and programs alike, because both pairs of OpenGL functions have the same shape;
// the caller passes the matching query and log function.
template <class Get, class GetLog>
std::string InfoLog(unsigned int id, Get get, GetLog getLog)
{
    GLint length = 0;
    get(id, GL_INFO_LOG_LENGTH, &length);
    // An object without a log reports length 0, and the result is then an empty string.
    if (length <= 0)
        return {};
    std::vector<GLchar> log(static_cast<std::size_t>(length));
    GLsizei written = 0;
    getLog(id, length, &written, log.data());
    // The reported length counts the terminating null, the written count does not: a log of 20
    // characters gives length 21 and written 20. Building the string from the written count keeps
    // the null out of the exception text.
    return std::string(log.data(), static_cast<std::size_t>(std::max<GLsizei>(written, 0)));
}

} // namespace

// ---- Shader ----------------------------------------------------------------------------------

Shader::Shader(const std::string& source, const std::string& name, unsigned int type)
{
    Compile(name, type, source);
}

Shader::Shader(const QString& path, unsigned int type)
{
    Compile(path.toStdString(), type, ReadQtFile(path));
}

Shader::Shader(const std::filesystem::path& path, unsigned int type)
{
    // The file is read before Compile creates an OpenGL object, so a read failure leaves nothing
    // to delete.
    Compile(path.string(), type, FileIO::TextFile(path).buffer());
}

Shader::~Shader()
{
    // Zero marks a shader that was moved from and owns nothing.
    if (m_id != 0)
        Programs().glDeleteShader(m_id);
}

Shader::Shader(Shader&& other) noexcept : m_id(std::exchange(other.m_id, 0u)) {}

Shader& Shader::operator=(Shader&& other) noexcept
{
    // Without this test, assigning a shader to itself would delete the object and then keep its
    // dead id.
    if (this != &other) {
        if (m_id != 0)
            Programs().glDeleteShader(m_id);
        m_id = std::exchange(other.m_id, 0u);
    }
    return *this;
}

void Shader::Compile(const std::string& name, unsigned int type, const std::string& source)
{
    auto& functions = Programs();
    m_id = functions.glCreateShader(type);
    const GLchar* text = source.c_str();
    // A null length array tells OpenGL that the text ends at its null character. OpenGL copies the
    // source during this call, so the pointer need not outlive it.
    functions.glShaderSource(m_id, 1, &text, nullptr);
    functions.glCompileShader(m_id);
    GLint status = GL_FALSE;
    functions.glGetShaderiv(m_id, GL_COMPILE_STATUS, &status);
    if (status == GL_FALSE) {
        // The log has to be fetched before the shader is deleted, as it goes with the object.
        const auto log = InfoLog(m_id, functions.glGetShaderiv, functions.glGetShaderInfoLog);
        // The constructor does not complete, so the destructor will not run: delete here.
        functions.glDeleteShader(std::exchange(m_id, 0u));
        throw std::runtime_error("Error compiling shader " + name + "\r\n" + log);
    }
}

// ---- VertexShader, FragmentShader ------------------------------------------------------------

VertexShader::VertexShader(const std::string& name, const std::string& source)
    : Shader(source, name, GL_VERTEX_SHADER)
{
}
VertexShader::VertexShader(const QString& path) : Shader(path, GL_VERTEX_SHADER) {}
VertexShader::VertexShader(const std::filesystem::path& path) : Shader(path, GL_VERTEX_SHADER) {}

// The constructors are protected, so std::make_unique could not reach them; hence the plain new
// here and in the other factories.
std::unique_ptr<VertexShader> VertexShader::CreateShaderFromFile(const std::filesystem::path& path)
{
    return std::unique_ptr<VertexShader>(new VertexShader(path));
}
std::unique_ptr<VertexShader> VertexShader::CreateShaderFromResource(const QString& resource)
{
    return std::unique_ptr<VertexShader>(new VertexShader(resource));
}
std::unique_ptr<VertexShader> VertexShader::CreateShaderFromSource(const std::string& name, const std::string& source)
{
    return std::unique_ptr<VertexShader>(new VertexShader(name, source));
}

FragmentShader::FragmentShader(const std::string& name, const std::string& source)
    : Shader(source, name, GL_FRAGMENT_SHADER)
{
}
FragmentShader::FragmentShader(const QString& path) : Shader(path, GL_FRAGMENT_SHADER) {}
FragmentShader::FragmentShader(const std::filesystem::path& path) : Shader(path, GL_FRAGMENT_SHADER) {}

std::unique_ptr<FragmentShader> FragmentShader::CreateShaderFromFile(const std::filesystem::path& path)
{
    return std::unique_ptr<FragmentShader>(new FragmentShader(path));
}
std::unique_ptr<FragmentShader> FragmentShader::CreateShaderFromResource(const QString& resource)
{
    return std::unique_ptr<FragmentShader>(new FragmentShader(resource));
}
std::unique_ptr<FragmentShader> FragmentShader::CreateShaderFromSource(const std::string& name,
                                                                       const std::string& source)
{
    return std::unique_ptr<FragmentShader>(new FragmentShader(name, source));
}

// ---- Program ---------------------------------------------------------------------------------

Program::Program() : m_id(Programs().glCreateProgram()) {}

Program::~Program()
{
    // Shaders still attached are detached by this deletion; those already marked for deletion are
    // freed with it.
    if (m_id != 0)
        Programs().glDeleteProgram(m_id);
}

Program::Program(Program&& other) noexcept : m_id(std::exchange(other.m_id, 0u)), m_strict(other.m_strict) {}

Program& Program::operator=(Program&& other) noexcept
{
    if (this != &other) {
        if (m_id != 0)
            Programs().glDeleteProgram(m_id);
        m_id = std::exchange(other.m_id, 0u);
        // Strict mode travels with the program, so the target's own setting is replaced.
        m_strict = other.m_strict;
    }
    return *this;
}

void Program::AttachShader(const Shader& shader)
{
    // The program refers to the OpenGL object, not to the C++ one. Deleting the Shader while it is
    // attached only marks it, and OpenGL keeps it until it is detached.
    Programs().glAttachShader(m_id, shader.GetShaderId());
}

void Program::BindAttributeLocation(const std::string& name, unsigned int index) const
{
    Programs().glBindAttribLocation(m_id, index, name.c_str());
}

void Program::Link()
{
    auto& functions = Programs();
    functions.glLinkProgram(m_id);
    // A pending OpenGL error is thrown before the link status is read, so it takes precedence over
    // the link log.
    CheckError();
    GLint status = GL_FALSE;
    functions.glGetProgramiv(m_id, GL_LINK_STATUS, &status);
    if (status == GL_FALSE)
        throw std::runtime_error("Error linking shader program\r\n" +
                                 InfoLog(m_id, functions.glGetProgramiv, functions.glGetProgramInfoLog));
}

void Program::Use()
{
    Programs().glUseProgram(m_id);
    CheckError();
}

int Program::GetLocation(const std::string& name)
{
    const GLint location = Programs().glGetUniformLocation(m_id, name.c_str());
    // Outside strict mode -1 is passed on, and OpenGL silently ignores a uniform set at location
    // -1.
    if (!m_strict || location != -1)
        return location;
    throw ShaderError("Could not find location for: " + name +
                      "\r\nNote 1: variable might be optimized away.\r\nNote 2: Strict mode is enabled.");
}

// As in the other overloads, the value goes to the program in use, while the location is looked up
// in this one, so Use must come first. GL_FALSE means no transposing: glm stores matrices by
// column, as OpenGL expects.
void Program::SetValue(const std::string& name, const glm::mat4& value)
{
    Programs().glUniformMatrix4fv(GetLocation(name), 1, GL_FALSE, glm::value_ptr(value));
    CheckError();
}

// Also the overload for samplers, which take the number of a texture unit.
void Program::SetValue(const std::string& name, int value)
{
    Programs().glUniform1i(GetLocation(name), value);
    CheckError();
}

void Program::SetValue(const std::string& name, unsigned int value)
{
    Programs().glUniform1ui(GetLocation(name), value);
    CheckError();
}

void Program::SetValue(const std::string& name, float value)
{
    Programs().glUniform1f(GetLocation(name), value);
    CheckError();
}

void Program::SetValue(const std::string& name, float x, float y, float z, float w)
{
    Programs().glUniform4f(GetLocation(name), x, y, z, w);
    CheckError();
}

// OpenGL has no uniform call for bool; a bool uniform is set through the integer one.
void Program::SetValue(const std::string& name, bool value)
{
    Programs().glUniform1i(GetLocation(name), value ? 1 : 0);
    CheckError();
}

} // namespace Qyr::Oskel::GL
