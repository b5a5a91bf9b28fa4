#pragma once
// A Qt shader program that takes its sources from Qt resources and reports failures as
// ShaderError.

#include "CommonExport.h"

#include <QOpenGLShaderProgram>

namespace Qyr::Oskel::GL {

class COMMON_EXPORT ShaderProgram : public QOpenGLShaderProgram {
public:
    explicit ShaderProgram(QObject* parent = nullptr);
    ~ShaderProgram() override;

    // Throws ShaderError with the file's error string when the resource cannot be opened, with
    // the program's log when it does not compile.
    void addShaderFromResource(QFlags<QOpenGLShader::ShaderTypeBit> type, const QString& resource);
};

} // namespace Qyr::Oskel::GL
