#pragma once

#include <QFont>
#include <QImage>
#include <QRawFont>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QOpenGLFunctions_3_3_Core;

namespace korvel {

// The terminal font as cell metrics and rasterised glyphs. Glyphs are drawn once with Qt into
// fixed-size slots of atlas pages (coverage pages for ordinary glyphs, colour pages for colour
// glyphs) and reused from a cache. The pages live in two GL texture arrays, one layer per page.
// One atlas serves every renderer of the same font and scale (shared()); each renderer keeps its
// own textures (Textures), brought up to date from the slots written since its last upload.
//
// When every page of a kind is full the whole cache is dropped (generation + 1) and the renderer
// rebuilds its rows. A screen may need more glyphs than the pages hold (large fonts, many
// scripts): within one frame only the first overflow drops the cache, later ones add a page, up
// to a fixed number of pages, so rebuilding a screen always finishes with every glyph in place.
//
// Main thread only. GL work happens only in upload() and release(), with the context current.
class GlyphAtlas {
public:
    // One renderer's GL copy of the pages: a texture array per kind.
    struct Texture {
        unsigned int name = 0;  // GL texture array
        int layers = 0;         // layers it was allocated with
        int height = 0;         // rows it was allocated with
        uint64_t uploadedTo = 0; // slots written before this one are in it
    };
    struct Textures {
        Texture coverage;
        Texture color;
        // Bytes handed to GL so far (start-up cost is kept to the slots in use).
        std::size_t uploadedBytes = 0;
        const Texture& of(bool isColor) const { return isColor ? color : coverage; }
    };

    struct Glyph {
        std::array<float, 4> textureRect{}; // left, top, right, bottom in 0...1 of the page
        std::array<float, 2> size{};        // quad size in pixels
        std::array<float, 2> offset{};      // quad start relative to the cell's top-left corner
        bool isColor = false;               // lives in the colour pages
        int page = 0;                       // layer of the texture array
        // The part of the slot that holds ink, in the same terms: all a quad needs to cover, since
        // the rest of the slot is transparent. Empty for a glyph that draws nothing.
        std::array<float, 4> inkTextureRect{};
        std::array<float, 2> inkSize{};
        std::array<float, 2> inkOffset{};
    };

    struct SlotSize {
        int width = 0;
        int height = 0;
    };

    // Page sizes: the coverage and colour textures of one page.
    static constexpr int coveragePageSide = 2048;
    static constexpr int colorPageSide = 1024;
    // The most pages of each kind; with them one screen of distinct glyphs fits at any font size
    // the configuration allows on any display size we expect (and the bound keeps memory finite).
    static constexpr int maxCoveragePages = 32;
    static constexpr int maxColorPages = 16;

    GlyphAtlas(const std::string& fontFamily, double fontSize, double lineHeight, double scale);
    ~GlyphAtlas();
    // The atlas of that font and scale that renderers already use, or a new one; it lives as long
    // as one of them holds it.
    static std::shared_ptr<GlyphAtlas> shared(const std::string& fontFamily, double fontSize, double lineHeight,
                                              double scale);
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The cached or newly rasterised glyph of a cell's text and style.
    Glyph glyph(const std::string& text, bool isBold, bool isItalic, bool isWide);

    // Opens a frame: the first overflow from here on may drop the cache, later ones grow.
    void beginFrame() { mayDrop_ = true; }

    std::array<float, 2> cellSize() const { return cellSize_; }
    int generation() const { return generation_; }
    double baseline() const { return baseline_; }
    int margin() const { return margin_; }
    SlotSize slotSize() const { return slotSize_; }
    int slotsUsed() const { return slotsUsed_; }
    int colorSlotsUsed() const { return colorSlotsUsed_; }
    // Slots of one page of each kind, and pages currently in use.
    int capacity() const { return capacity(false); }
    int colorCapacity() const { return capacity(true); }
    int pageCount() const { return static_cast<int>(coverage_.pages.size()); }
    int colorPageCount() const { return static_cast<int>(color_.pages.size()); }
    std::size_t cachedGlyphCount() const { return glyphs_.size(); }
    // Fallback face files opened so far.
    std::size_t fallbackFilesOpened() const { return fallbackFiles_.size(); }
    // The face used for a style (what the family lookup settled on).
    const QFont& font(bool isBold, bool isItalic) const { return fonts_[styleIndex(isBold, isItalic)]; }
    // The family a cell's text is drawn in: the style's face, or the system font chosen for a
    // character the face lacks.
    QString familyOf(const std::string& text, bool isBold, bool isItalic);
    // The pixels of a page (alpha of coverage pages, premultiplied ARGB of colour pages).
    const QImage& pageImage(bool isColor, int page) const;

    // Brings the textures up to date (new pages, slots written since their last upload). Returns
    // false when they cannot be made. Binds nothing.
    bool upload(QOpenGLFunctions_3_3_Core& gl, Textures& textures) const;
    // What a page's vertical texture coordinate is multiplied by to address the texture. A one-page
    // texture is only as tall as its slots in use (rounded up, grown as slots fill), since a
    // software GL driver keeps every texel in memory.
    float textureRowScale(const Textures& textures, bool isColor) const;
    // Deletes the textures; the context they were made in must be current.
    static void release(QOpenGLFunctions_3_3_Core& gl, Textures& textures);
    // Forgets the textures without deleting them (their context is gone); the next upload makes
    // them anew from the pages.
    static void forget(Textures& textures);

private:
    struct Key {
        std::string text;
        bool isBold = false;
        bool isItalic = false;
        bool isWide = false;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct Slot {
        int page = 0;
        int x = 0;
        int y = 0;
    };
    struct Pages {
        bool isColor = false;
        int side = 0;
        std::vector<QImage> pages;
        // Slots rasterised lately, in order; the first is the writtenFrom-th slot ever written.
        // Textures further behind than the list reaches are uploaded whole.
        std::vector<Slot> written;
        uint64_t writtenFrom = 0;
        int slotsUsed = 0; // slots ever filled on these pages (the extent to upload)
        uint64_t writtenTo() const { return writtenFrom + written.size(); }
    };

    static int styleIndex(bool isBold, bool isItalic) { return (isBold ? 1 : 0) + (isItalic ? 2 : 0); }
    int capacity(bool isColor) const;
    int slotsPerPage(const Pages& pages) const;
    Slot slotAt(const Pages& pages, int index) const;
    void dropCache();
    void addPage(Pages& pages);
    // A face file that has a character the style's face lacks: fontconfig's ordering for the
    // face, so another file of the same family (a subset) comes before other families.
    struct Fallback {
        QRawFont font;
        QString family;
        bool isColor = false;
        // Another family is drawn through the toolkit's layout (shaping clusters); another file of
        // the face's own family (a subset) straight from that file, which the toolkit would not pick.
        std::optional<QFont> layoutFont;
    };
    bool isColorText(const QFont& font, const std::string& text) const;
    // Whether a face (family and style) draws in colour, asked of each face once.
    bool isColorFace(const QRawFont& font) const;
    mutable std::unordered_map<QString, bool> colorFaces_;
    const QFont& fontFor(const Key& key) const;
    // The fallback for the first character of the text that the style's face lacks; none when
    // the face has them all or no installed font has it. Cached per character and style.
    const Fallback* fallbackFor(const QString& text, int style);
    const Fallback* fallback(char32_t character, int style);
    // A face file opened at a pixel size, once for every style that falls back to it: opening
    // reads the whole file, megabytes for a CJK collection.
    const QRawFont& fallbackFile(const QString& path, double pixelSize);
    void rasteriseFallback(QImage& scratch, const Key& key, const Fallback& fallback) const;
    void rasterise(QImage& scratch, const Key& key, const QFont& font) const;
    bool uploadPages(QOpenGLFunctions_3_3_Core& gl, const Pages& pages, Texture& texture, std::size_t& uploadedBytes) const;
    int neededTextureHeight(const Pages& pages) const;

    std::array<QFont, 4> fonts_;
    // The style faces preceded by the installed colour emoji families, for emoji presentation.
    std::array<QFont, 4> emojiFonts_;
    bool hasEmojiFont_ = false;
    // The style's face and the family it resolves to, opened on first use.
    const QRawFont& primaryRaw(int style) const;
    const QString& primaryFamily(int style) const;
    mutable std::array<QString, 4> primaryFamilies_;
    mutable std::array<QRawFont, 4> primaryRaw_;
    mutable std::array<bool, 4> primaryOpened_{};
    std::unordered_map<uint64_t, std::optional<Fallback>> fallbacks_; // character << 2 | style
    std::unordered_map<std::string, QRawFont> fallbackFiles_;          // file and pixel size
    std::array<float, 2> cellSize_{};
    double baseline_ = 0;
    int margin_ = 0;
    SlotSize slotSize_;
    int generation_ = 0;
    std::unordered_map<Key, Glyph, KeyHash> glyphs_;
    int slotsUsed_ = 0;
    int colorSlotsUsed_ = 0;
    bool mayDrop_ = true;
    bool warnedFull_ = false;
    Pages coverage_;
    Pages color_;
};

} // namespace korvel
