/*
 * Turns terminal frames into a list of quads and paints that list with one instanced OpenGL draw.
 * Frames arrive through apply(), which rebuilds the changed rows; draw() then has instances() lay
 * the stored rows, the cursor and the view's extras in painting order, uploads the atlas pages and
 * issues the call. Stored glyph quads point into the shared glyph atlas, so its generation number
 * ties both halves together: when it moves, the rows are built again before their quads are used.
 * GL objects belong to one context and are made lazily on the first draw there, then dropped when
 * that context changes or goes away.
 */
#include "Vexo/TerminalView/TerminalRenderer.h"

#include "Vexo/TerminalView/GlowPass.h"
#include "Vexo/TerminalView/ShaderLibrary.h"

#include "Platform/Log/Logger.h"
#include "Platform/Text/Text.h"
#include "engine/Unicode/Width.h"

#include <QFontMetricsF>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QSurfaceFormat>

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <map>

namespace korvel {

namespace {

const Logger log{"TerminalRenderer"};

// The quad program of a context, shared by its renderers: a window's tabs draw in one context, and
// a program made for each would be compiled again, and with a software renderer its first draw too.
// The last renderer to let it go deletes it, with the context current.
std::shared_ptr<QOpenGLShaderProgram> quadProgram(QOpenGLContext* context)
{
    static std::map<QOpenGLContext*, std::weak_ptr<QOpenGLShaderProgram>> programs;
    // Entries whose program is gone are removed before the lookup, so a match still has an owner
    // and lock() gives a program. It also keeps a new context at a reused address from finding a
    // dead entry.
    std::erase_if(programs, [](const auto& entry) { return entry.second.expired(); });
    if (auto found = programs.find(context); found != programs.end())
        return found->second.lock();
    // The context must be current here. A failed build is not stored, so the next call tries
    // again.
    std::shared_ptr<QOpenGLShaderProgram> program = ShaderLibrary::program("quadVertex", "quadFragment");
    if (!program)
        return nullptr;
    // Sampler units are part of the program's own state, so setting them once is enough. They must
    // match the units draw() binds: coverage on 0, colour glyphs on 1.
    program->bind();
    program->setUniformValue("coverage", 0);
    program->setUniformValue("colorGlyphs", 1);
    program->release();
    programs[context] = program;
    return program;
}

// Each rebuild pass after a drop may drop once more only when the atlas is at its page bound;
// this caps the passes so a frame always finishes.
constexpr int maxRebuildPasses = 4;

FrameColor floats(const ThemeColor& color)
{
    return {static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue),
            static_cast<float>(color.opacity)};
}

// Only an empty string or one plain space counts as blank; two spaces or a no-break space are
// treated as text and get a glyph.
bool isBlankText(const std::string& text)
{
    return text.empty() || text == " ";
}

// A cell that draws nothing: no text, background, selection or line.
bool drawsNothing(const TerminalFrame::Cell& cell)
{
    return isBlankText(cell.text) && !cell.background && !cell.isSelected && !cell.isUnderlined
        && !cell.isStruckThrough;
}

// The texture fields keep their zero defaults, which marks the quad as untextured for the shader.
TerminalRenderer::Quad solid(const FrameColor& color, float x, float y, float width, float height,
                             float cornerRadius = 0)
{
    TerminalRenderer::Quad quad;
    quad.color = color;
    quad.origin = {x, y};
    quad.size = {width, height};
    quad.cornerRadius = cornerRadius;
    return quad;
}

// The widget's framebuffer always comes with a depth and stencil buffer as large as the view,
// which nothing here draws with: it is detached and its storage shrunk to a pixel (the widget
// still owns and deletes it). A resize brings a new framebuffer with a new one, so each draw looks.
void dropDepthStencil(QOpenGLFunctions_3_3_Core& gl, GLuint framebuffer)
{
    if (framebuffer == 0)
        return;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const GLenum attachments[2] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    GLuint renderbuffers[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        GLint type = GL_NONE;
        gl.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachments[i], GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        // After the first call on a framebuffer nothing is attached any more, so later calls end
        // up here for both attachments and leave the storage alone.
        if (type != GL_RENDERBUFFER)
            continue;
        GLint name = 0;
        gl.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachments[i], GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        renderbuffers[i] = static_cast<GLuint>(name);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachments[i], GL_RENDERBUFFER, 0);
    }
    // A packed depth and stencil buffer is attached under the same name at both points. It is
    // shrunk once, so the second entry is skipped when the names match.
    for (int i = 0; i < 2; ++i) {
        if (renderbuffers[i] == 0 || (i == 1 && renderbuffers[1] == renderbuffers[0]))
            continue;
        gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[i]);
        // Format and sample count are read back so that the one-pixel storage keeps both; only the
        // size changes. With 0 samples the multisample call acts like plain storage.
        GLint format = GL_DEPTH24_STENCIL8;
        GLint samples = 0;
        gl.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
        gl.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
        gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, static_cast<GLenum>(format), 1, 1);
    }
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

} // namespace

// The atlas must be set before its generation is read, which the order of the members ensures.
// Background and cursor colours from the palette serve until the first frame replaces them;
// foreground and selection stay as given here.
TerminalRenderer::TerminalRenderer(const std::string& fontFamily, const TerminalPalette& palette, double fontSize,
                                   double lineHeight, double scale)
    : atlas_(GlyphAtlas::shared(fontFamily, fontSize, lineHeight, scale)),
      scale_(scale),
      atlasGeneration_(atlas_->generation()),
      background_(floats(palette.background)),
      cursorColor_(floats(palette.cursor)),
      foreground_(floats(palette.foreground)),
      selection_(floats(palette.selection))
{
}

// GL objects can be deleted only while their context is current. Destroying contextWatch_ with the
// other members also ends the connection whose handler captures this renderer.
TerminalRenderer::~TerminalRenderer()
{
    if (context_ && QOpenGLContext::currentContext() == context_)
        release();
}

QSurfaceFormat TerminalRenderer::surfaceFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    // Depth and stencil are not needed because quads are painted back to front in list order, with
    // blending instead of depth tests.
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setAlphaBufferSize(8);
    return format;
}

void TerminalRenderer::prewarm(const std::string& fontFamily, double size, double scale)
{
    // Shader programs need the view's context, so only the font is warmed here.
    int side = 2 * static_cast<int>(std::ceil(size * scale));
    if (side <= 0)
        return;
    QImage image(side, side, QImage::Format_Grayscale8);
    if (image.isNull())
        return;
    image.fill(0);
    // 2835 dots per metre times 0.0254 is about 72 dots per inch, so one point is one pixel and
    // the point size set below is the size in pixels.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    QFont font(QString::fromStdString(fontFamily));
    font.setPointSizeF(size * scale);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Drawing is what makes Qt load the font and rasterise; the image itself is thrown away.
    painter.drawText(QPointF(0, side / 2.0), QStringLiteral("M"));
}

// A twentieth of the cell height in whole pixels, but at least one: a height of 34 gives 1.7,
// rounded to 2, while a height of 8 gives 0.4, which rounds to 0 and is raised to 1.
float TerminalRenderer::lineThickness() const
{
    return std::max(std::round(atlas_->cellSize()[1] / 20.0f), 1.0f);
}

void TerminalRenderer::apply(const TerminalFrame& frame)
{
    atlas_->beginFrame();
    int rowCount = std::max(frame.rows, 0);
    // A new row count empties all rows, since their old content may no longer fit the grid. Rows
    // the frame does not list then stay empty until a later frame brings them.
    if (static_cast<int>(rows_.size()) != rowCount)
        rows_.assign(rowCount, Row{});
    // These are read when the list is assembled, not stored in row quads, so a change of them
    // needs no rebuild of unchanged rows.
    background_ = frame.background;
    cursor_ = frame.cursor;
    cursorColor_ = frame.cursorColor;
    for (const auto& [index, cells] : frame.changedRows) {
        if (index < 0 || index >= rowCount)
            continue;
        // The cells after the last one that draws are not kept: most rows are short or empty.
        auto end = cells.end();
        // Only the tail is cut, so an index into the kept cells is still the column. An 80-cell
        // row holding just "ls" keeps 2 cells; with a coloured blank in the last column it keeps
        // all 80.
        while (end != cells.begin() && drawsNothing(*std::prev(end)))
            --end;
        rows_[index].cells = std::vector<TerminalFrame::Cell>(cells.begin(), end);
        buildRow(rows_[index], index);
    }
    // Looking up glyphs for the changed rows may have made the atlas drop its cache, which leaves
    // quads of the other rows pointing at slots that were given up.
    rebuildAfterAtlasDrop();
}

void TerminalRenderer::rebuildAfterAtlasDrop()
{
    for (int pass = 0; pass < maxRebuildPasses && atlas_->generation() != atlasGeneration_; ++pass) {
        // The generation is noted before the rows are built, so a drop during this pass shows up
        // in the loop's test and leads to another pass.
        atlasGeneration_ = atlas_->generation();
        for (int index = 0; index < static_cast<int>(rows_.size()); ++index)
            buildRow(rows_[index], index);
    }
    if (atlas_->generation() != atlasGeneration_) {
        log.error("Glyph atlas kept dropping its cache; some glyphs of this frame may be stale");
        // Accepting the generation here keeps the next call from rebuilding all rows again for the
        // same drop.
        atlasGeneration_ = atlas_->generation();
    }
}

TerminalRenderer::Quad TerminalRenderer::glyphQuad(const TerminalFrame::Cell& cell, float x, float y,
                                                  const FrameColor& color)
{
    // This lookup can raise the atlas generation, which makes quads built earlier stale. Whoever
    // calls this must compare generations afterwards, as apply() and instances() do.
    GlyphAtlas::Glyph glyph = atlas_->glyph(cell.text, cell.isBold, cell.isItalic, cell.isWide);
    Quad quad;
    quad.color = color;
    // Only the ink's part of the slot: the rest is transparent, and with a software renderer every
    // pixel a quad covers costs, three cells' width of them for each narrow glyph's whole slot.
    quad.textureRect = glyph.inkTextureRect;
    quad.origin = {x + glyph.inkOffset[0], y + glyph.inkOffset[1]};
    quad.size = glyph.inkSize;
    quad.isTextured = glyph.isColor ? 2 : 1;
    quad.page = static_cast<float>(glyph.page);
    return quad;
}

void TerminalRenderer::buildRow(Row& row, int index)
{
    auto [cw, ch] = atlas_->cellSize();
    float t = lineThickness();
    // Positions are whole cells from the grid's corner: with cells of 9 by 20 pixels, row 2,
    // column 3 starts at x 27, y 40. They hold no grid origin, so moving the grid needs no
    // rebuild.
    float y = index * ch;
    row.backgrounds.clear();
    row.glyphs.clear();
    row.lines.clear();
    for (std::size_t column = 0; column < row.cells.size(); ++column) {
        const TerminalFrame::Cell& cell = row.cells[column];
        float x = column * cw;
        if (cell.background)
            row.backgrounds.push_back(solid(*cell.background, x, y, cw, ch));
        // Added after the cell's own background so that it blends over it. The selection colour is
        // stored in the quad.
        if (cell.isSelected)
            row.backgrounds.push_back(solid(selection_, x, y, cw, ch));
        if (!isBlankText(cell.text))
            row.glyphs.push_back(glyphQuad(cell, x, y, cell.foreground));
        // The line ends one thickness above the cell's bottom edge: with a height of 20 and a
        // thickness of 1 it covers y 18 to 19.
        if (cell.isUnderlined)
            row.lines.push_back(solid(cell.foreground, x, y + ch - 2 * t, cw, t));
        if (cell.isStruckThrough)
            row.lines.push_back(solid(cell.foreground, x, y + std::round(0.5f * ch), cw, t));
    }
}

// Sorts the cursor's quads by whether they go beneath the row glyphs or above them. A hidden
// cursor, or one on a row outside the grid, adds nothing.
void TerminalRenderer::cursorQuads(std::vector<Quad>& under, std::vector<Quad>& over)
{
    if (!isCursorOn || !cursor_ || cursor_->row < 0 || cursor_->row >= static_cast<int>(rows_.size()))
        return;
    auto [cw, ch] = atlas_->cellSize();
    float thick = 2 * lineThickness();
    float x = cursor_->column * cw;
    float y = cursor_->row * ch;
    switch (cursor_->style) {
    case TerminalFrame::CursorStyle::bar:
        over.push_back(solid(cursorColor_, x, y, thick, ch));
        break;
    // The block lies under the text, and the glyph on it is drawn once more on top in the
    // background colour so that it stays readable. A column past the kept cells is blank, so the
    // block alone is enough.
    case TerminalFrame::CursorStyle::block: {
        under.push_back(solid(cursorColor_, x, y, cw, ch));
        const Row& row = rows_[cursor_->row];
        if (cursor_->column >= 0 && cursor_->column < static_cast<int>(row.cells.size())) {
            TerminalFrame::Cell cell = row.cells[cursor_->column];
            if (!isBlankText(cell.text))
                over.push_back(glyphQuad(cell, x, y, background_));
        }
        break;
    }
    case TerminalFrame::CursorStyle::hollowBlock:
        over.push_back(solid(cursorColor_, x, y, cw, thick));
        over.push_back(solid(cursorColor_, x, y + ch - thick, cw, thick));
        over.push_back(solid(cursorColor_, x, y, thick, ch));
        over.push_back(solid(cursorColor_, x + cw - thick, y, thick, ch));
        break;
    case TerminalFrame::CursorStyle::underline:
        over.push_back(solid(cursorColor_, x, y + ch - thick, cw, thick));
        break;
    }
}

// Lays the composition text over the grid from the cursor's cell onwards, also while the cursor is
// blinked off. It does not wrap at the end of the row.
void TerminalRenderer::compositionQuads(std::vector<Quad>& out)
{
    if (markedText.empty() || !cursor_)
        return;
    auto [cw, ch] = atlas_->cellSize();
    float t = lineThickness();
    float y = cursor_->row * ch;
    int column = cursor_->column;
    for (std::string_view grapheme : text::graphemes(markedText)) {
        bool wide = vt::graphemeWidth(grapheme) == 2;
        float width = cw * (wide ? 2 : 1);
        float x = column * cw;
        // Covers the terminal's own text first, so the composed character does not mix with what
        // lies below.
        out.push_back(solid(background_, x, y, width, ch));
        TerminalFrame::Cell cell;
        cell.text = std::string(grapheme);
        cell.isWide = wide;
        if (!isBlankText(cell.text))
            out.push_back(glyphQuad(cell, x, y, foreground_));
        out.push_back(solid(foreground_, x, y + ch - 2 * t, width, t));
        // Wide characters take two columns: starting at column 5, a wide one followed by a narrow
        // one are placed at 5 and 7, and the next would go to 8.
        column += wide ? 2 : 1;
    }
}

// The order of insertion is the order of painting. Backgrounds of all rows come before any row's
// glyphs, because ink that reaches past its cell would otherwise be covered by a neighbour's
// background.
void TerminalRenderer::assemble(std::vector<Quad>& out)
{
    out.clear();
    for (const Decoration& decoration : decorations) {
        out.push_back(solid(decoration.color, decoration.origin[0], decoration.origin[1], decoration.size[0],
                            decoration.size[1], decoration.cornerRadius));
    }
    for (const Row& row : rows_)
        out.insert(out.end(), row.backgrounds.begin(), row.backgrounds.end());
    std::vector<Quad> cursorUnder;
    std::vector<Quad> cursorOver;
    cursorQuads(cursorUnder, cursorOver);
    out.insert(out.end(), cursorUnder.begin(), cursorUnder.end());
    for (const Row& row : rows_)
        out.insert(out.end(), row.glyphs.begin(), row.glyphs.end());
    for (const Row& row : rows_)
        out.insert(out.end(), row.lines.begin(), row.lines.end());
    for (const Decoration& veil : veils)
        out.push_back(solid(veil.color, veil.origin[0], veil.origin[1], veil.size[0], veil.size[1]));
    // The row's glyphs are copied and drawn a second time in the flare's colour, above the veils.
    // The stored quads keep their own colours for the draws after the flare ends.
    if (flare && flare->row >= 0 && flare->row < static_cast<int>(rows_.size())) {
        for (Quad quad : rows_[flare->row].glyphs) {
            quad.color = flare->color;
            out.push_back(quad);
        }
    }
    out.insert(out.end(), cursorOver.begin(), cursorOver.end());
    compositionQuads(out);
    for (const Decoration& overlay : overlays) {
        out.push_back(solid(overlay.color, overlay.origin[0], overlay.origin[1], overlay.size[0], overlay.size[1],
                            overlay.cornerRadius));
    }
}

std::vector<TerminalRenderer::Quad> TerminalRenderer::instances()
{
    std::vector<Quad> list;
    atlas_->beginFrame();
    // The cursor and composition glyphs may fill the atlas; then the rows are rebuilt and the
    // list assembled again (after one drop the atlas grows instead, so this ends).
    for (int pass = 0; pass < maxRebuildPasses; ++pass) {
        int generation = atlas_->generation();
        assemble(list);
        // Both tests are needed: the first catches a drop while assembling, the second rows built
        // for an older generation. If a cursor glyph moves the generation from 3 to 4, the list is
        // discarded, the rows are rebuilt and the next pass assembles from generation 4.
        if (atlas_->generation() == generation && generation == atlasGeneration_)
            break;
        rebuildAfterAtlasDrop();
    }
    return list;
}

std::optional<int> TerminalRenderer::lastNonBlankColumn(int row) const
{
    return lastNonBlankColumn(row, std::numeric_limits<int>::max());
}

// The bound itself is excluded, and one past the row's end is cut to the kept cells. For "ab c"
// with a bound of 3 the search starts at the blank in column 2 and returns 1. A bound of 0, an
// empty row or a row outside the grid gives nothing.
std::optional<int> TerminalRenderer::lastNonBlankColumn(int row, int before) const
{
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return std::nullopt;
    const auto& cells = rows_[row].cells;
    for (int column = std::min(static_cast<int>(cells.size()), before) - 1; column >= 0; --column) {
        if (!isBlankText(cells[column].text))
            return column;
    }
    return std::nullopt;
}

bool TerminalRenderer::ensureGraphics()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return false;
    if (context_ != context) {
        // A new context (the view moved to another window): the old objects went with the old one.
        forgetGraphics();
        context_ = context;
        // The watch object is the receiver of the connection, so replacing it also cuts the
        // connection to the previous context.
        contextWatch_ = std::make_unique<QObject>();
        QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, contextWatch_.get(), [this, context] {
            if (context_ == context)
                forgetGraphics();
        });
        gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
        if (!gl_) {
            log.error("OpenGL 3.3 core functions are not available");
            return false;
        }
    }
    // Reached with no functions when an earlier draw in this context failed to get them; it gives
    // up without logging again.
    if (!gl_)
        return false;
    if (!program_) {
        program_ = quadProgram(context_);
        if (!program_) {
            // Each draw retries the program, but the failure is logged once, so a broken shader
            // does not fill the log at frame rate.
            if (!reportedProgramFailure_)
                log.error("The quad program is not available; the terminal is not drawn");
            reportedProgramFailure_ = true;
            return false;
        }

        auto& gl = *gl_;
        gl.glGenVertexArrays(1, &vertexArray_);
        gl.glGenBuffers(1, &instanceBuffer_);
        gl.glBindVertexArray(vertexArray_);
        gl.glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
        // A quad is read as four groups of four floats, 16 bytes apart: colour at 0, texture
        // rectangle at 16, origin and size at 32, and the flag, radius, page and padding at 48.
        // Reordering the fields of Quad changes what the shader receives.
        for (GLuint location = 0; location < 4; ++location) {
            gl.glEnableVertexAttribArray(location);
            gl.glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, sizeof(Quad),
                                     reinterpret_cast<const void*>(std::size_t(location) * 16));
            // Advances once per instance, so the four corners of a quad all see the same values.
            gl.glVertexAttribDivisor(location, 1);
        }
        gl.glBindVertexArray(0);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    return true;
}

// Drops the names without GL delete calls, so it can run when the objects' context is no longer
// the current one. contextWatch_ is left alone, because this may be running inside the handler
// connected through it.
void TerminalRenderer::forgetGraphics()
{
    program_.reset();
    vertexArray_ = 0;
    instanceBuffer_ = 0;
    glowPass_.reset();
    gl_ = nullptr;
    context_ = nullptr;
    GlyphAtlas::forget(atlasTextures_);
}

void TerminalRenderer::release()
{
    // Deletion comes before forgetting, which clears the names and functions needed for it. The
    // program is merely let go, as other renderers of the context may still use it. A second call
    // finds no functions and deletes nothing.
    if (gl_ && QOpenGLContext::currentContext() == context_) {
        if (glowPass_)
            glowPass_->release();
        GlyphAtlas::release(*gl_, atlasTextures_);
        if (instanceBuffer_ != 0)
            gl_->glDeleteBuffers(1, &instanceBuffer_);
        if (vertexArray_ != 0)
            gl_->glDeleteVertexArrays(1, &vertexArray_);
    }
    forgetGraphics();
    contextWatch_.reset();
}

bool TerminalRenderer::draw(unsigned int targetFramebuffer, int width, int height, std::array<float, 2> gridOrigin)
{
    if (width <= 0 || height <= 0 || !ensureGraphics())
        return false;
    auto& gl = *gl_;
    // Assembling comes before the upload because it may rasterise new glyphs into the atlas, and
    // these must reach the textures before the draw samples them. If the upload fails, the frame
    // shows just the background.
    std::vector<Quad> list = instances();
    if (!atlas_->upload(gl, atlasTextures_))
        list.clear();

    // The glow stage: draw offscreen, then composite. A pass that cannot be made leaves the
    // frame without glow, and the next frame tries again.
    GLuint target = targetFramebuffer;
    bool glow = false;
    if (effects) {
        if (!glowPass_)
            glowPass_ = GlowPass::make(gl);
        if (glowPass_) {
            if (auto frame = glowPass_->frameFramebuffer(width, height)) {
                target = *frame;
                glow = true;
            }
        }
    }

    // This binds the widget's framebuffer as it works, so it has to come before the real target is
    // bound.
    dropDepthStencil(gl, targetFramebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target);
    gl.glViewport(0, 0, width, height);
    // Clearing respects the scissor box, so a test left on by other drawing in the shared context
    // would leave part of the old frame in place.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glClearColor(background_[0], background_[1], background_[2], 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);

    if (!list.empty()) {
        gl.glEnable(GL_BLEND);
        // Alpha has its own factors so that the opaque clear stays opaque: a quad of alpha 0.5
        // over 1 gives 0.5 + 1 × 0.5 = 1. With the colour factors it would give 0.25 + 0.5 = 0.75,
        // and the surface would turn translucent.
        gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        program_->bind();
        // Set on each draw, since other renderers share the program and may have left their own
        // values. The row scales are read after the upload, when the textures have their size for
        // this frame.
        program_->setUniformValue("viewportSize", static_cast<float>(width), static_cast<float>(height));
        program_->setUniformValue("gridOrigin", gridOrigin[0], gridOrigin[1]);
        program_->setUniformValue("coverageRowScale", atlas_->textureRowScale(atlasTextures_, false));
        program_->setUniformValue("colorRowScale", atlas_->textureRowScale(atlasTextures_, true));
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D_ARRAY, atlasTextures_.coverage.name);
        gl.glActiveTexture(GL_TEXTURE1);
        gl.glBindTexture(GL_TEXTURE_2D_ARRAY, atlasTextures_.color.name);
        gl.glBindVertexArray(vertexArray_);
        gl.glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
        // A fresh store every frame: nothing the GPU may still read is overwritten.
        gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.size() * sizeof(Quad)), list.data(),
                        GL_STREAM_DRAW);
        // Four strip vertices per quad. Instances are blended in list order, which is what makes
        // the order in assemble() hold on screen.
        gl.glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(list.size()));
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glBindVertexArray(0);
        gl.glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        program_->release();
        gl.glDisable(GL_BLEND);
    }

    if (glow)
        glowPass_->render(targetFramebuffer, *effects, background_, scale_);
    // Leaves the target bound for the caller whether or not the frame went through the offscreen
    // pass.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
    return true;
}

} // namespace korvel
