#include "Vexo/TerminalView/ShaderLibrary.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"

#include <QFile>
#include <QOpenGLShaderProgram>

#include <set>
#include <string>

namespace korvel {

namespace {

const Logger log{"ShaderLibrary"};

// Callers retry on every frame; each distinct failure is logged once.
template<class... Args>
void logOnce(fmt::format_string<Args...> format, Args&&... args)
{
    static std::set<std::string> logged;
    std::string message = fmt::format(format, std::forward<Args>(args)...);
    if (logged.insert(message).second)
        log.error("{}", message);
}

// Compiled when the program is linked: a program built before, by this driver and version, comes
// from the toolkit's cache of program binaries instead, which checks the driver and falls back to
// compiling when the binary does not load.
bool addShader(QOpenGLShaderProgram& program, QOpenGLShader::ShaderType type, const std::string& function)
{
    std::filesystem::path path = ShaderLibrary::folder() / (function + (type == QOpenGLShader::Vertex ? ".vert" : ".frag"));
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        logOnce("Reading the shader {} failed: {}", path.string(), file.errorString().toStdString());
        return false;
    }
    if (!program.addCacheableShaderFromSourceCode(type, file.readAll())) {
        logOnce("Compiling the shader {} failed: {}", function, program.log().toStdString());
        return false;
    }
    return true;
}

} // namespace

std::filesystem::path ShaderLibrary::folder()
{
    return paths::shareDir() / "shaders";
}

std::unique_ptr<QOpenGLShaderProgram> ShaderLibrary::program(const std::string& vertexFunction,
                                                             const std::string& fragmentFunction)
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!addShader(*program, QOpenGLShader::Vertex, vertexFunction)
        || !addShader(*program, QOpenGLShader::Fragment, fragmentFunction))
        return nullptr;
    if (!program->link()) {
        logOnce("Building the program {}/{} failed: {}", vertexFunction, fragmentFunction, program->log().toStdString());
        return nullptr;
    }
    return program;
}

} // namespace korvel
