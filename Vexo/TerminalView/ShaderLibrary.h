#pragma once

#include <filesystem>
#include <memory>
#include <string>

class QOpenGLShaderProgram;

namespace korvel {

// The renderer's GLSL programs, built from the shader sources in the bundle resources
// (shaders/<function>.vert and .frag), one source file per shader function.
class ShaderLibrary {
public:
    // The folder the sources are read from: shareDir()/shaders.
    static std::filesystem::path folder();

    // Compiles and links a program from a vertex and a fragment function in the context that is
    // current, or loads it from the cache of program binaries when it was built before. Nothing
    // when a source is missing or does not compile (the error is logged).
    static std::unique_ptr<QOpenGLShaderProgram> program(const std::string& vertexFunction,
                                                         const std::string& fragmentFunction);
};

} // namespace korvel
