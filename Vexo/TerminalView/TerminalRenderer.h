#pragma once

#include "Vexo/Configuration/TerminalPalette.h"
#include "Vexo/Configuration/Theme.h"
#include "Vexo/Session/TerminalFrame.h"
#include "Vexo/TerminalView/GlyphAtlas.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QOpenGLContext;
class QOpenGLFunctions_3_3_Core;
class QOpenGLShaderProgram;
class QSurfaceFormat;

namespace korvel {

class GlowPass;

// Draws a terminal with OpenGL as one instanced draw of textured and untextured quads. Keeps the
// quads of every row, rebuilds only the rows a frame reports as changed, and adds on every draw
// what the view supplies (decorations, veils, flare), the cursor and the composition text. With
// screen effects it draws offscreen and lets the glow pass composite into the target.
//
// Main thread only. The constructor needs no GL context; draw() and release() run with the view's
// context current (in paintGL, or after makeCurrent()). A view replacing its renderer makes its
// context current first, so the old renderer frees its GL objects.
class TerminalRenderer {
public:
    // Rectangles in pixels relative to the grid's top-left corner.
    struct Decoration {
        std::array<float, 2> origin{};
        std::array<float, 2> size{};
        FrameColor color{};
        float cornerRadius = 0;
        bool operator==(const Decoration&) const = default;
    };
    struct FlaringRow {
        int row = 0;
        FrameColor color{};
        bool operator==(const FlaringRow&) const = default;
    };
    // One instance of the draw, as the "quadVertex" shader reads it.
    struct Quad {
        FrameColor color{};
        std::array<float, 4> textureRect{}; // left, top, right, bottom; zero when untextured
        std::array<float, 2> origin{};      // pixels, y downward, relative to the grid origin
        std::array<float, 2> size{};
        float isTextured = 0; // 0 solid, 1 coverage tinted with color, 2 colour glyph
        float cornerRadius = 0;
        float page = 0; // atlas page (texture array layer)
        float padding = 0;
    };
    static_assert(sizeof(Quad) == 64, "the shader reads 64-byte quads");

    TerminalRenderer(const std::string& fontFamily, const TerminalPalette& palette, double fontSize,
                     double lineHeight, double scale);
    ~TerminalRenderer();
    TerminalRenderer(const TerminalRenderer&) = delete;
    TerminalRenderer& operator=(const TerminalRenderer&) = delete;

    // The surface format a view drawing with a renderer asks for (OpenGL 3.3 core).
    static QSurfaceFormat surfaceFormat();

    // Runs once at program entry on a background thread: loads the default font and rasterises
    // one glyph, so the first view does not wait for the font files.
    static void prewarm(const std::string& fontFamily, double size, double scale);

    // Shared with the other renderers of the same font and scale.
    GlyphAtlas& atlas() { return *atlas_; }
    const GlyphAtlas& atlas() const { return *atlas_; }
    // This renderer's GL copy of the atlas pages.
    const GlyphAtlas::Textures& atlasTextures() const { return atlasTextures_; }
    double scale() const { return scale_; }
    const FrameColor& background() const { return background_; }
    const FrameColor& cursorColor() const { return cursorColor_; }
    const FrameColor& foreground() const { return foreground_; }
    const FrameColor& selection() const { return selection_; }
    const std::optional<TerminalFrame::Cursor>& cursor() const { return cursor_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }

    // Written by the view.
    std::string markedText;
    std::vector<Decoration> decorations; // under the text
    std::vector<Decoration> veils;       // over the text
    std::vector<Decoration> overlays;    // over everything (the scroller)
    std::optional<FlaringRow> flare;
    bool isCursorOn = true;
    std::optional<Theme::Effects> effects;

    void apply(const TerminalFrame& frame);

    // Draws into the framebuffer `targetFramebuffer` of width × height pixels with the grid's
    // top-left corner at gridOrigin (the content insets times the scale). False when nothing could
    // be drawn (no shader program).
    bool draw(unsigned int targetFramebuffer, int width, int height, std::array<float, 2> gridOrigin);

    // The instance list of the next draw, in drawing order.
    std::vector<Quad> instances();

    // Index of the last cell of a row whose text is neither empty nor a blank.
    std::optional<int> lastNonBlankColumn(int row) const;
    // The last column holding text before the given one.
    std::optional<int> lastNonBlankColumn(int row, int before) const;

    // Deletes the GL objects; the context they were made in must be current.
    void release();

private:
    struct Row {
        std::vector<TerminalFrame::Cell> cells;
        std::vector<Quad> backgrounds;
        std::vector<Quad> glyphs;
        std::vector<Quad> lines;
    };

    void buildRow(Row& row, int index);
    void rebuildAfterAtlasDrop();
    Quad glyphQuad(const TerminalFrame::Cell& cell, float x, float y, const FrameColor& color);
    void assemble(std::vector<Quad>& out);
    void cursorQuads(std::vector<Quad>& under, std::vector<Quad>& over);
    void compositionQuads(std::vector<Quad>& out);
    bool ensureGraphics();
    void forgetGraphics();
    float lineThickness() const;

    std::shared_ptr<GlyphAtlas> atlas_;
    double scale_;
    int atlasGeneration_ = 0;
    FrameColor background_;
    std::optional<TerminalFrame::Cursor> cursor_;
    FrameColor cursorColor_;
    FrameColor foreground_;
    FrameColor selection_;
    std::vector<Row> rows_;

    // GL state, made on the first draw in the current context.
    QOpenGLContext* context_ = nullptr;
    std::unique_ptr<QObject> contextWatch_; // ends the context's connection with the renderer
    QOpenGLFunctions_3_3_Core* gl_ = nullptr;
    std::shared_ptr<QOpenGLShaderProgram> program_; // shared by the renderers of the context
    unsigned int vertexArray_ = 0;
    unsigned int instanceBuffer_ = 0;
    GlyphAtlas::Textures atlasTextures_;
    std::unique_ptr<GlowPass> glowPass_;
    bool reportedProgramFailure_ = false;
};

} // namespace korvel
