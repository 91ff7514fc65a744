#include "Vexo/TerminalView/GlyphAtlas.h"
#include "Vexo/TerminalView/BundledFonts.h"

#include "Platform/Log/Logger.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <unicode/uchar.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace korvel {

namespace {

const Logger log{"GlyphAtlas"};

// The most written slots kept for textures to catch up with; a texture further behind (one not
// drawn while a screen after screen of new glyphs went by) is uploaded whole instead.
constexpr std::size_t maxWrittenSlots = 4096;

// Images carry 72 dots per inch, so a font's point size is its size in pixels.
constexpr int dotsPerMeterAt72 = 2835;

QImage pixelImage(int width, int height, QImage::Format format)
{
    QImage image(std::max(width, 1), std::max(height, 1), format);
    image.setDotsPerMeterX(dotsPerMeterAt72);
    image.setDotsPerMeterY(dotsPerMeterAt72);
    return image;
}

bool familyExists(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

bool hasFace(const QString& family, bool isBold, bool isItalic)
{
    for (const QString& style : QFontDatabase::styles(family)) {
        bool bold = QFontDatabase::weight(family, style) >= QFont::DemiBold;
        if (bold == isBold && QFontDatabase::italic(family, style) == isItalic)
            return true;
    }
    return false;
}

QFont face(const QString& family, bool isBold, bool isItalic, double pixelSize)
{
    QFont font(family);
    font.setPointSizeF(pixelSize);
    font.setBold(isBold);
    font.setItalic(isItalic);
    font.setKerning(false);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    return font;
}

// A face of the family with the style's traits; else the family's regular face; else the system's
// fixed-pitch font.
QFont styleFace(const std::string& familyName, bool isBold, bool isItalic, double pixelSize)
{
    QString family = QString::fromStdString(familyName);
    if (familyExists(family)) {
        if (hasFace(family, isBold, isItalic))
            return face(family, isBold, isItalic, pixelSize);
        return face(family, false, false, pixelSize);
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(pixelSize);
    fixed.setBold(false);
    fixed.setItalic(false);
    fixed.setKerning(false);
    fixed.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    return fixed;
}

// The family of a face a layout chose. Text in a script that no installed font covers is laid out
// in the toolkit's stand-in face, which draws boxes: it has no font tables and no family, and
// asking it for its family crashes.
QString faceFamily(const QRawFont& font)
{
    if (!font.isValid() || font.fontTable("head").isEmpty())
        return {};
    return font.familyName();
}

bool isColorFont(const QRawFont& font)
{
    // The toolkit hands a table over as a copy. A colour bitmap font's data table (CBDT) is most
    // of its file, megabytes; the location table that must come with it (CBLC) says the same.
    for (const char* table : {"COLR", "CBLC", "sbix", "SVG "}) {
        if (!font.fontTable(table).isEmpty())
            return true;
    }
    return false;
}

char32_t firstScalar(const QString& text)
{
    if (text.isEmpty())
        return 0;
    return text.at(0).isHighSurrogate() && text.size() > 1
        ? QChar::surrogateToUcs4(text.at(0), text.at(1))
        : text.at(0).unicode();
}

// Colour emoji families, most common first. Emoji presentation asks for these before the terminal
// font's own fallbacks, which on most systems find a monochrome face first.
const char* const emojiFamilies[] = {"Noto Color Emoji", "Twemoji", "JoyPixels", "Apple Color Emoji",
                                     "Segoe UI Emoji", "EmojiOne Color"};

// Whether a cluster shows as emoji: a variation selector 16, or a first character with emoji
// presentation by default that no variation selector 15 turns into text.
bool isEmojiPresentation(const QString& text)
{
    const QList<uint> points = text.toUcs4();
    if (points.isEmpty())
        return false;
    bool textSelector = false;
    for (uint point : points) {
        if (point == 0xFE0F)
            return true;
        textSelector = textSelector || point == 0xFE0E;
    }
    // No ASCII character has emoji presentation; asking would load the emoji data for plain text.
    return !textSelector && points.first() >= 0x80
        && u_hasBinaryProperty(static_cast<UChar32>(points.first()), UCHAR_EMOJI_PRESENTATION);
}

} // namespace

std::size_t GlyphAtlas::KeyHash::operator()(const Key& key) const noexcept
{
    std::size_t seed = std::hash<std::string>{}(key.text);
    return seed ^ (std::size_t(key.isBold) << 1 | std::size_t(key.isItalic) << 2 | std::size_t(key.isWide) << 3);
}

GlyphAtlas::GlyphAtlas(const std::string& fontFamily, double fontSize, double lineHeight, double scale)
{
    double pixelSize = fontSize * scale;
    for (bool italic : {false, true}) {
        for (bool bold : {false, true})
            fonts_[styleIndex(bold, italic)] = styleFace(fontFamily, bold, italic, pixelSize);
    }

    QStringList emoji;
    for (const char* family : emojiFamilies) {
        if (familyExists(QString::fromLatin1(family)))
            emoji.append(QString::fromLatin1(family));
    }
    hasEmojiFont_ = !emoji.isEmpty();
    for (int style = 0; style < 4; ++style) {
        emojiFonts_[style] = fonts_[style];
        if (hasEmojiFont_)
            emojiFonts_[style].setFamilies(emoji + QStringList{fonts_[style].family()});
    }

    // The cell follows the face that draws "M". A bundled family comes as several subset files
    // under one name, and the toolkit's metrics for the family may come from a file without
    // Latin letters and so from another family; the atlas draws them from the family's own file
    // that has them (its fallback), so that file is measured.
    QImage device = pixelImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    QFontMetricsF metrics(fonts_[0], &device);
    double advance = metrics.horizontalAdvance(QChar('M'));
    double ascent = metrics.ascent(), descent = metrics.descent();
    QRawFont drawing = primaryRaw(0);
    if (drawing.isValid())
        drawing.setPixelSize(pixelSize);
    if (!drawing.isValid() || !drawing.supportsCharacter(U'M')) {
        const Fallback* substitute = fallback(U'M', 0);
        drawing = substitute ? substitute->font : QRawFont();
    }
    if (drawing.isValid() && drawing.supportsCharacter(U'M')) {
        const QList<quint32> glyphs = drawing.glyphIndexesForString(QStringLiteral("M"));
        if (!glyphs.isEmpty()) {
            advance = drawing.advancesForGlyphIndexes(glyphs).value(0).x();
            ascent = drawing.ascent();
            descent = drawing.descent();
        }
    }
    float width = static_cast<float>(std::ceil(advance));
    float height = static_cast<float>(std::round(lineHeight * scale));
    width = std::max(width, 1.0f);
    height = std::max(height, 1.0f);
    cellSize_ = {width, height};
    baseline_ = std::round(descent + (height - ascent - descent) * 0.5);
    margin_ = static_cast<int>(width * 0.5f);
    slotSize_ = {2 * static_cast<int>(width) + 2 * margin_, static_cast<int>(height)};

    coverage_.isColor = false;
    coverage_.side = std::max({coveragePageSide, slotSize_.width, slotSize_.height});
    color_.isColor = true;
    color_.side = std::max({colorPageSide, slotSize_.width, slotSize_.height});
    addPage(coverage_);
    addPage(color_);
}

GlyphAtlas::~GlyphAtlas() = default;

std::shared_ptr<GlyphAtlas> GlyphAtlas::shared(const std::string& fontFamily, double fontSize, double lineHeight,
                                               double scale)
{
    // Tabs and panes mostly share one font, so they share its faces, glyph cache and pages.
    using Key = std::tuple<std::string, double, double, double>;
    static std::map<Key, std::weak_ptr<GlyphAtlas>> atlases;
    std::erase_if(atlases, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<GlyphAtlas>& entry = atlases[Key{fontFamily, fontSize, lineHeight, scale}];
    if (auto atlas = entry.lock())
        return atlas;
    auto atlas = std::make_shared<GlyphAtlas>(fontFamily, fontSize, lineHeight, scale);
    entry = atlas;
    return atlas;
}

const QRawFont& GlyphAtlas::primaryRaw(int style) const
{
    // Opened on first use: an open face keeps its file mapped and its tables in memory, and many
    // screens never show bold or italic text.
    if (!primaryOpened_[style]) {
        primaryRaw_[style] = QRawFont::fromFont(fonts_[style]);
        primaryFamilies_[style] = primaryRaw_[style].familyName();
        primaryOpened_[style] = true;
    }
    return primaryRaw_[style];
}

const QString& GlyphAtlas::primaryFamily(int style) const
{
    primaryRaw(style);
    return primaryFamilies_[style];
}

int GlyphAtlas::slotsPerPage(const Pages& pages) const
{
    return (pages.side / slotSize_.width) * (pages.side / slotSize_.height);
}

int GlyphAtlas::capacity(bool isColor) const
{
    return slotsPerPage(isColor ? color_ : coverage_);
}

GlyphAtlas::Slot GlyphAtlas::slotAt(const Pages& pages, int index) const
{
    int perPage = slotsPerPage(pages);
    int columns = pages.side / slotSize_.width;
    int inPage = index % perPage;
    return {index / perPage, (inPage % columns) * slotSize_.width, (inPage / columns) * slotSize_.height};
}

const QImage& GlyphAtlas::pageImage(bool isColor, int page) const
{
    return (isColor ? color_ : coverage_).pages.at(page);
}

void GlyphAtlas::addPage(Pages& pages)
{
    // Left unfilled: every slot is written whole before its glyph is used, and regions no glyph
    // uses are never sampled or uploaded.
    pages.pages.push_back(pixelImage(pages.side, pages.side,
                                     pages.isColor ? QImage::Format_ARGB32_Premultiplied : QImage::Format_Alpha8));
}

void GlyphAtlas::dropCache()
{
    glyphs_.clear();
    // Slots are overwritten as they are reused; the extent already uploaded stays valid.
    slotsUsed_ = 0;
    colorSlotsUsed_ = 0;
    ++generation_;
}

bool GlyphAtlas::isColorText(const QFont& font, const std::string& text) const
{
    QTextLayout layout(QString::fromStdString(text), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        if (isColorFace(run.rawFont()))
            return true;
    }
    return false;
}

bool GlyphAtlas::isColorFace(const QRawFont& font) const
{
    const QString family = faceFamily(font);
    if (family.isEmpty())
        return false;
    const QString face = family + u'\n' + font.styleName();
    auto known = colorFaces_.find(face);
    if (known == colorFaces_.end())
        known = colorFaces_.emplace(face, isColorFont(font)).first;
    return known->second;
}

const GlyphAtlas::Fallback* GlyphAtlas::fallback(char32_t character, int style)
{
    const uint64_t key = uint64_t(character) << 2 | uint64_t(style);
    if (auto found = fallbacks_.find(key); found != fallbacks_.end())
        return found->second ? &*found->second : nullptr;
    std::optional<Fallback> chosen;
    // The family's own subset files first, in the style's weight and slant when one has it.
    // Their names start with the family's ("IBM Plex Mono": "ibm-plex-mono-cyrillic-..."), so
    // other families' files are not opened to read their names.
    const double subsetPixelSize = fonts_[style].pointSizeF();
    const std::string namePrefix = primaryFamily(style).toLower().replace(u' ', u'-').toStdString() + '-';
    for (int pass = 0; pass < 2 && !chosen; ++pass) {
        for (const auto& file : bundledSubsetFiles()) {
            if (!file.filename().string().starts_with(namePrefix))
                continue;
            const QRawFont& font = fallbackFile(QString::fromStdString(file.string()), subsetPixelSize);
            const bool sameStyle = (font.weight() >= QFont::DemiBold) == bool(style & 1) && (font.style() != QFont::StyleNormal) == bool(style & 2);
            if (font.isValid() && (pass == 1 || sameStyle) && font.familyName() == primaryFamily(style) && font.supportsCharacter(uint(character))) {
                chosen = Fallback{font, font.familyName(), isColorFace(font), std::nullopt};
                break;
            }
        }
    }
    if (chosen) {
        auto& stored = fallbacks_.emplace(key, std::move(chosen)).first->second;
        return &*stored;
    }
    FcPattern* pattern = FcPatternCreate();
    const QByteArray family = primaryFamily(style).toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    FcPatternAddInteger(pattern, FC_WEIGHT, (style & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (style & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, character);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    const double pixelSize = fonts_[style].pointSizeF();
    if (FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
        for (int i = 0; i < fonts->nfont && !chosen; ++i) {
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, character)
                || FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            // The toolkit loads a collection's first face only; that face must have the glyph.
            const QRawFont& font = fallbackFile(QString::fromUtf8(reinterpret_cast<const char*>(file)), pixelSize);
            if (font.isValid() && font.supportsCharacter(uint(character))) {
                chosen = Fallback{font, font.familyName(), isColorFace(font), std::nullopt};
                if (chosen->family != primaryFamily(style) && familyExists(chosen->family)) {
                    QFont layoutFont = fonts_[style];
                    layoutFont.setFamilies({chosen->family});
                    chosen->layoutFont = layoutFont;
                }
            }
        }
        FcFontSetDestroy(fonts);
    }
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    auto& stored = fallbacks_.emplace(key, std::move(chosen)).first->second;
    return stored ? &*stored : nullptr;
}

const QRawFont& GlyphAtlas::fallbackFile(const QString& path, double pixelSize)
{
    const std::string key = path.toStdString() + '@' + std::to_string(pixelSize);
    auto loaded = fallbackFiles_.find(key);
    if (loaded == fallbackFiles_.end())
        loaded = fallbackFiles_.emplace(key, QRawFont(path, pixelSize, QFont::PreferNoHinting)).first;
    return loaded->second;
}

const GlyphAtlas::Fallback* GlyphAtlas::fallbackFor(const QString& text, int style)
{
    for (uint point : text.toUcs4()) {
        // Joiners, selectors and marks go with the character before them.
        // ASCII has no marks, so plain text needs no look-up in the character database.
        if (point < 0x20 || point == 0x200D || (point >= 0xFE00 && point <= 0xFE0F)
            || (point >= 0x80 && u_getIntPropertyValue(UChar32(point), UCHAR_GENERAL_CATEGORY) == U_NON_SPACING_MARK))
            continue;
        if (primaryRaw(style).supportsCharacter(point))
            continue;
        return fallback(point, style);
    }
    return nullptr;
}

const QFont& GlyphAtlas::fontFor(const Key& key) const
{
    int style = styleIndex(key.isBold, key.isItalic);
    if (hasEmojiFont_ && isEmojiPresentation(QString::fromStdString(key.text)))
        return emojiFonts_[style];
    return fonts_[style];
}

QString GlyphAtlas::familyOf(const std::string& text, bool isBold, bool isItalic)
{
    Key key{text, isBold, isItalic, false};
    const QString string = QString::fromStdString(text);
    if (!(hasEmojiFont_ && isEmojiPresentation(string))) {
        if (const Fallback* found = fallbackFor(string, styleIndex(isBold, isItalic)))
            return found->family;
    }
    QTextLayout layout(string, fontFor(key));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : faceFamily(runs.first().rawFont());
}

GlyphAtlas::Glyph GlyphAtlas::glyph(const std::string& text, bool isBold, bool isItalic, bool isWide)
{
    Key key{text, isBold, isItalic, isWide};
    if (auto found = glyphs_.find(key); found != glyphs_.end())
        return found->second;

    const QFont& font = fontFor(key);
    // A character the face lacks: the face's own fallbacks may hold only a blank or a box for
    // it, so it is drawn from the installed font that has it.
    const Fallback* substitute = nullptr;
    // (Box drawing keeps its own path: it is stretched to fill the cell from whatever face has it.)
    const QString string = QString::fromStdString(text);
    const char32_t first = firstScalar(string);
    if (&font == &fonts_[styleIndex(isBold, isItalic)] && !(first >= 0x2500 && first <= 0x259F))
        substitute = fallbackFor(string, styleIndex(isBold, isItalic));
    bool isColor = substitute ? substitute->isColor : isColorText(font, text);
    Pages& pages = isColor ? color_ : coverage_;
    int* used = isColor ? &colorSlotsUsed_ : &slotsUsed_;
    int pageCapacity = slotsPerPage(pages);
    if (*used == pageCapacity * static_cast<int>(pages.pages.size())) {
        int maxPages = isColor ? maxColorPages : maxCoveragePages;
        if (mayDrop_) {
            // Dropping is only safe once per frame: the rebuild after it must not drop again.
            mayDrop_ = false;
            dropCache();
        } else if (static_cast<int>(pages.pages.size()) < maxPages) {
            addPage(pages);
        } else {
            if (!warnedFull_)
                log.error("Glyph atlas is full at {} pages; reusing its slots", maxPages);
            warnedFull_ = true;
            dropCache();
        }
    }

    Slot slot = slotAt(pages, *used);
    ++*used;
    pages.slotsUsed = std::max(pages.slotsUsed, *used);

    QImage scratch = pixelImage(slotSize_.width, slotSize_.height, QImage::Format_ARGB32_Premultiplied);
    if (substitute)
        rasteriseFallback(scratch, key, *substitute);
    else
        rasterise(scratch, key, font);
    QImage& page = pages.pages[slot.page];
    // The ink's bounds: the pixels with any coverage (premultiplied, so none without alpha).
    int inkLeft = slotSize_.width, inkRight = 0, inkTop = slotSize_.height, inkBottom = 0;
    for (int y = 0; y < slotSize_.height; ++y) {
        const auto* source = reinterpret_cast<const uint32_t*>(scratch.constScanLine(y));
        uchar* target = page.scanLine(slot.y + y);
        if (isColor) {
            std::copy(source, source + slotSize_.width, reinterpret_cast<uint32_t*>(target) + slot.x);
        } else {
            for (int x = 0; x < slotSize_.width; ++x)
                target[slot.x + x] = static_cast<uchar>(source[x] >> 24);
        }
        for (int x = 0; x < slotSize_.width; ++x) {
            if ((source[x] >> 24) != 0) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x + 1);
                inkTop = std::min(inkTop, y);
                inkBottom = y + 1;
            }
        }
    }
    pages.written.push_back(slot);
    if (pages.written.size() > maxWrittenSlots) {
        pages.writtenFrom += pages.written.size();
        pages.written.clear();
    }

    float side = static_cast<float>(pages.side);
    Glyph glyph;
    glyph.textureRect = {slot.x / side, slot.y / side, (slot.x + slotSize_.width) / side,
                         (slot.y + slotSize_.height) / side};
    glyph.size = {static_cast<float>(slotSize_.width), static_cast<float>(slotSize_.height)};
    glyph.offset = {static_cast<float>(-margin_), 0};
    if (inkLeft < inkRight) {
        glyph.inkTextureRect = {(slot.x + inkLeft) / side, (slot.y + inkTop) / side, (slot.x + inkRight) / side,
                                (slot.y + inkBottom) / side};
        glyph.inkSize = {static_cast<float>(inkRight - inkLeft), static_cast<float>(inkBottom - inkTop)};
        glyph.inkOffset = {static_cast<float>(inkLeft - margin_), static_cast<float>(inkTop)};
    }
    glyph.isColor = isColor;
    glyph.page = slot.page;
    glyphs_.emplace(std::move(key), glyph);
    return glyph;
}

// Draws the key's text white on transparent. Qt's painter has y downward from the slot's top; the
// positions below are those of a y-up slot with its baseline `baseline_` above the bottom edge.
void GlyphAtlas::rasterise(QImage& scratch, const Key& key, const QFont& font) const
{
    scratch.fill(Qt::transparent);
    QString text = QString::fromStdString(key.text);
    QTextLayout layout(text, font, &scratch);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;
    line.setPosition(QPointF(0, 0));

    QPainter painter(&scratch);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(Qt::white);

    const double slotHeight = slotSize_.height;
    const double cellWidth = cellSize_[0];
    const double cellHeight = cellSize_[1];
    const double lineWidth = line.naturalTextWidth();
    const double ascent = line.ascent();
    const double descent = line.descent();
    const QList<QGlyphRun> runs = layout.glyphRuns();

    // Box drawing and block elements fill the cell so that neighbours join.
    char32_t first = firstScalar(text);
    if (first >= 0x2500 && first <= 0x259F && !runs.isEmpty()) {
        // Drawn from the outlines, so the full block's extent and the drawn edges agree exactly.
        QRawFont runFont = runs.first().rawFont();
        double minY = -runFont.descent();
        double extent = runFont.ascent() + runFont.descent();
        // Horizontally the full block's outline, not the advance, spans the cell: in fonts whose
        // block is narrower than its advance the advance would leave seams between cells.
        double minX = 0;
        double width = lineWidth;
        QList<quint32> block = runFont.glyphIndexesForString(QString(QChar(0x2588)));
        if (!block.isEmpty() && block.first() != 0) {
            QRectF box = runFont.pathForGlyph(block.first()).boundingRect();
            if (box.height() > 0) {
                minY = -box.bottom();
                extent = box.height();
            }
            if (box.width() > 0 && lineWidth > 0 && std::abs(box.width() - lineWidth) < lineWidth * 0.25) {
                minX = box.left();
                width = box.width();
            }
        }
        QPainterPath outline;
        for (const QGlyphRun& run : runs) {
            QRawFont runRaw = run.rawFont();
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
                outline.addPath(runRaw.pathForGlyph(indexes[i]).translated(positions[i] - QPointF(0, ascent)));
        }
        painter.translate(margin_, slotHeight);
        painter.scale(width > 0 ? cellWidth / width : 1.0, cellHeight / extent);
        painter.translate(-minX, minY);
        painter.fillPath(outline, Qt::white);
        return;
    }

    // A fallback font that does not fit is shrunk uniformly and centred in its cell or cells.
    const QString& primary = primaryFamily(styleIndex(key.isBold, key.isItalic));
    bool substituted = std::any_of(runs.begin(), runs.end(),
                                   [&](const QGlyphRun& run) { return faceFamily(run.rawFont()) != primary; });
    double available = cellWidth * (key.isWide ? 2 : 1);
    if (substituted && (available < lineWidth || ascent + descent > cellHeight)) {
        double factor = std::min(cellHeight / (ascent + descent), lineWidth > 0 ? available / lineWidth : 1.0);
        double x = (available - lineWidth * factor) * 0.5 + margin_;
        double y = (cellHeight - (ascent + descent) * factor) * 0.5;
        painter.translate(x, slotHeight - y - factor * descent);
        painter.scale(factor, factor);
        layout.draw(&painter, QPointF(0, -ascent));
        return;
    }

    // Faces without mark positioning leave a combining mark where the character before it ends,
    // over the next cell. Such marks are centred over the cluster's own cells instead, each one
    // clear of the ink before it: above it when the mark is above the baseline, else below.
    bool stray = false;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const QList<QPointF> positions = runs[r].positions();
        for (qsizetype i = (r == 0 ? 1 : 0); i < positions.size(); ++i)
            stray = stray || positions[i].x() >= available - 0.5;
    }
    if (!stray) {
        layout.draw(&painter, QPointF(margin_, slotHeight - baseline_ - ascent));
        return;
    }
    std::vector<QRectF> placed;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        QGlyphRun run = runs[r];
        const QRawFont font = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < positions.size() && i < indexes.size(); ++i) {
            const QRectF box = font.boundingRect(indexes[i]);
            if ((r == 0 && i == 0) || positions[i].x() < available - 0.5) {
                placed.push_back(box.translated(positions[i]));
                continue;
            }
            QPointF at(available / 2 - box.width() / 2 - box.x(), positions[i].y());
            const bool above = box.center().y() < 0;
            for (const QRectF& other : placed) {
                const QRectF ink = box.translated(at);
                if (ink.intersects(other))
                    at.ry() += above ? other.top() - ink.bottom() - 1 : other.bottom() - ink.top() + 1;
            }
            placed.push_back(box.translated(at));
            positions[i] = at;
        }
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(margin_, slotHeight - baseline_ - ascent), run);
    }
}

// A glyph of a fallback face, centred in its cell or cells and shrunk uniformly when it does not
// fit (a CJK glyph in its two cells).
void GlyphAtlas::rasteriseFallback(QImage& scratch, const Key& key, const Fallback& fallback) const
{
    scratch.fill(Qt::transparent);
    const QString text = QString::fromStdString(key.text);
    const double cellWidth = cellSize_[0];
    const double cellHeight = cellSize_[1];
    const double available = cellWidth * (key.isWide ? 2 : 1);

    std::optional<QTextLayout> layout;
    QGlyphRun run;
    double lineWidth = 0, ascent = 0, descent = 0;
    if (fallback.layoutFont) {
        layout.emplace(text, *fallback.layoutFont, &scratch);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout->setTextOption(option);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        layout->endLayout();
        if (!line.isValid())
            return;
        line.setPosition(QPointF(0, 0));
        lineWidth = line.naturalTextWidth();
        ascent = line.ascent();
        descent = line.descent();
    } else {
        const QRawFont& font = fallback.font;
        QList<quint32> indexes = font.glyphIndexesForString(text);
        indexes.removeAll(0);
        if (indexes.isEmpty())
            return;
        const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes);
        QList<QPointF> positions;
        for (const QPointF& advance : advances) {
            positions.append(QPointF(lineWidth, 0));
            lineWidth += advance.x();
        }
        run.setRawFont(font);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        ascent = font.ascent();
        descent = font.descent();
    }
    if (lineWidth <= 0 || ascent + descent <= 0)
        return;

    const double factor = std::min({1.0, cellHeight / (ascent + descent), available / lineWidth});
    QPainter painter(&scratch);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(Qt::white);
    painter.translate(margin_ + (available - lineWidth * factor) * 0.5, (cellHeight - (ascent + descent) * factor) * 0.5);
    painter.scale(factor, factor);
    if (layout)
        layout->draw(&painter, QPointF(0, 0));
    else
        painter.drawGlyphRun(QPointF(0, ascent), run);
}

int GlyphAtlas::neededTextureHeight(const Pages& pages) const
{
    if (pages.pages.size() > 1)
        return pages.side;
    // Nothing drawn from these pages yet (most screens never show a colour glyph): a texture of one
    // row stands in. A software driver keeps every texel of a full-size one in memory, in each view.
    if (pages.slotsUsed == 0)
        return 1;
    const int columns = pages.side / slotSize_.width;
    const int rows = (pages.slotsUsed + columns - 1) / columns;
    // Doubling keeps re-making the texture (and uploading the slots in use again) rare.
    int height = 64;
    while (height < rows * slotSize_.height)
        height *= 2;
    return std::min(height, pages.side);
}

float GlyphAtlas::textureRowScale(const Textures& textures, bool isColor) const
{
    const Texture& texture = textures.of(isColor);
    if (texture.height <= 0)
        return 1.0f;
    return static_cast<float>((isColor ? color_ : coverage_).side) / static_cast<float>(texture.height);
}

bool GlyphAtlas::uploadPages(QOpenGLFunctions_3_3_Core& gl, const Pages& pages, Texture& texture,
                             std::size_t& uploadedBytes) const
{
    const GLenum internalFormat = pages.isColor ? GL_RGBA8 : GL_R8;
    const GLenum format = pages.isColor ? GL_BGRA : GL_RED;
    const int bytesPerPixel = pages.isColor ? 4 : 1;
    const int layers = static_cast<int>(pages.pages.size());
    const int textureHeight = neededTextureHeight(pages);

    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (texture.name == 0 || texture.layers != layers || texture.height < textureHeight
        || texture.uploadedTo < pages.writtenFrom) {
        if (texture.name != 0)
            gl.glDeleteTextures(1, &texture.name);
        texture = Texture{};
        while (gl.glGetError() != GL_NO_ERROR) {
        }
        GLuint name = 0;
        gl.glGenTextures(1, &name);
        gl.glBindTexture(GL_TEXTURE_2D_ARRAY, name);
        gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
        gl.glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, internalFormat, pages.side, textureHeight, layers, 0, format,
                        GL_UNSIGNED_BYTE, nullptr);
        // Only the rows of slots in use go up, not whole pages.
        const int perPage = slotsPerPage(pages);
        const int columns = pages.side / slotSize_.width;
        for (int page = 0; page < layers; ++page) {
            const int inPage = std::clamp(pages.slotsUsed - page * perPage, 0, perPage);
            const int height = std::min(textureHeight, (inPage + columns - 1) / columns * slotSize_.height);
            if (height == 0)
                continue;
            const QImage& image = pages.pages[page];
            gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image.bytesPerLine() / bytesPerPixel));
            gl.glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, page, pages.side, height, 1, format, GL_UNSIGNED_BYTE,
                               image.constBits());
            uploadedBytes += std::size_t(pages.side) * height * bytesPerPixel;
        }
        gl.glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (gl.glGetError() != GL_NO_ERROR) {
            gl.glDeleteTextures(1, &name);
            log.error("Making the glyph atlas texture of {} pages failed", layers);
            return false;
        }
        texture.name = name;
        texture.layers = layers;
        texture.height = textureHeight;
        texture.uploadedTo = pages.writtenTo();
        return true;
    }

    if (texture.uploadedTo == pages.writtenTo())
        return true;
    gl.glBindTexture(GL_TEXTURE_2D_ARRAY, texture.name);
    for (auto slot = pages.written.begin() + static_cast<std::ptrdiff_t>(texture.uploadedTo - pages.writtenFrom);
         slot != pages.written.end(); ++slot) {
        const QImage& image = pages.pages[slot->page];
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image.bytesPerLine() / bytesPerPixel));
        const uchar* start = image.constScanLine(slot->y) + slot->x * bytesPerPixel;
        gl.glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, slot->x, slot->y, slot->page, slotSize_.width, slotSize_.height, 1,
                           format, GL_UNSIGNED_BYTE, start);
        uploadedBytes += std::size_t(slotSize_.width) * slotSize_.height * bytesPerPixel;
    }
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    texture.uploadedTo = pages.writtenTo();
    return true;
}

bool GlyphAtlas::upload(QOpenGLFunctions_3_3_Core& gl, Textures& textures) const
{
    bool coverage = uploadPages(gl, coverage_, textures.coverage, textures.uploadedBytes);
    bool color = uploadPages(gl, color_, textures.color, textures.uploadedBytes);
    return coverage && color;
}

void GlyphAtlas::release(QOpenGLFunctions_3_3_Core& gl, Textures& textures)
{
    for (Texture* texture : {&textures.coverage, &textures.color}) {
        if (texture->name != 0)
            gl.glDeleteTextures(1, &texture->name);
        *texture = Texture{};
    }
}

void GlyphAtlas::forget(Textures& textures)
{
    textures.coverage = Texture{};
    textures.color = Texture{};
}

} // namespace korvel
