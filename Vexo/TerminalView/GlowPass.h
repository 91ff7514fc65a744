#pragma once

#include "Vexo/Configuration/Theme.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QOpenGLFunctions_3_3_Core;
class QOpenGLShaderProgram;

namespace korvel {

// The glow of a cathode-ray screen: the renderer draws the frame into an offscreen texture, this
// pass blurs copies of it at half and quarter resolution and composites the sharp frame and the
// blurred copies into the target framebuffer. Belongs to one renderer; GL context current for
// every call.
class GlowPass {
public:
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    struct Sizes {
        Size frame;
        Size half;
        Size quarter;
        bool operator==(const Sizes&) const = default;
    };
    // Where a pass reads and writes.
    enum class Surface { frame, half0, half1, quarter0, quarter1, target };
    enum class Stage { downsample, horizontalBlur, verticalBlur, composite };
    struct Pass {
        Stage stage;
        Surface source;
        Surface output;
        std::array<float, 2> direction{}; // blur direction and radius in source pixels
        bool operator==(const Pass&) const = default;
    };

    // Texture sizes for a target of width × height pixels.
    static Sizes sizes(int width, int height);
    // The passes for the effects, in order (the composite reads frame, half0 and quarter0).
    static std::vector<Pass> passes(const Theme::Effects& effects, double scale);
    // Weights of the half- and quarter-resolution glow in the composite.
    static std::array<float, 2> weights(const Theme::Effects& effects);

    // Builds the programs "glowVertex" with "glowDownsample", "glowBlur" and "glowComposite";
    // nothing when any of them cannot be built.
    static std::unique_ptr<GlowPass> make(QOpenGLFunctions_3_3_Core& gl);
    ~GlowPass();

    // The framebuffer the renderer must draw the frame into for a target of width × height: the
    // kept one when the size matches, else all five textures made anew. Nothing when they cannot
    // be made (that frame goes without glow; the next one tries again).
    std::optional<unsigned int> frameFramebuffer(int width, int height);
    // Encodes the passes, reading the frame texture and writing the target framebuffer.
    void render(unsigned int targetFramebuffer, const Theme::Effects& effects, const std::array<float, 4>& background,
                double scale);
    // How many times the textures were made (for tests of the size rule).
    int textureGeneration() const { return textureGeneration_; }
    std::optional<Sizes> currentSizes() const;
    // Deletes the GL objects; the context must be current.
    void release();

private:
    struct Target {
        unsigned int texture = 0;
        unsigned int framebuffer = 0;
        Size size;
    };
    explicit GlowPass(QOpenGLFunctions_3_3_Core& gl);
    bool makeTextures(int width, int height);
    void deleteTextures();
    const Target* surface(Surface which) const;

    QOpenGLFunctions_3_3_Core* gl_;
    std::unique_ptr<QOpenGLShaderProgram> downsample_;
    std::unique_ptr<QOpenGLShaderProgram> blur_;
    std::unique_ptr<QOpenGLShaderProgram> composite_;
    unsigned int vertexArray_ = 0;
    // frame, half[0], half[1], quarter[0], quarter[1]; empty without textures.
    std::vector<Target> textures_;
    int textureGeneration_ = 0;
};

} // namespace korvel
