/*
 * Reads the text behind a Qt resource and lets the Qt base class compile it, turning a failure of
 * either step into a ShaderError.
 */
#include "OpenGL/ShaderProgram.h"

#include "OpenGL/Errors.h"

#include <QFile>
#include <QResource>
#include <QTextStream>

namespace Qyr::Oskel::GL {

ShaderProgram::ShaderProgram(QObject* parent) : QOpenGLShaderProgram(parent) {}

ShaderProgram::~ShaderProgram() = default;

void ShaderProgram::addShaderFromResource(QFlags<QOpenGLShader::ShaderTypeBit> type, const QString& resource)
{
    const QResource located(resource);
    QFile file(located.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw ShaderError(file.errorString().toStdString());
    QTextStream stream(&file);
    // The base class reports a compile error by returning false and keeps the reason in its log.
    if (!addShaderFromSourceCode(type, stream.readAll()))
        throw ShaderError(log().toStdString());
}

} // namespace Qyr::Oskel::GL
