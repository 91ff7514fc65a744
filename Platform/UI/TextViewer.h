#pragma once
// A read-only view of a large text (a file tab's text): line numbers, match highlights, selection.
// The handle keeps the text, its line starts and the matches (all offsets in UTF-16 code units, as
// the file model gives them) and answers the backend's questions about the visible part only, so a
// file of many megabytes costs one pass over its bytes and the layout of the lines on screen.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/UI/Views.h"

namespace korvel::ui {

struct TextViewerStyle {
    Font font = Font::monospacedSystem(13);
    double lineHeight = 16;
    Color text = Color::black();
    Color lineNumbers = Color::rgb(0x8e8e93);
    Color selection = Color::rgb(0xb3d7ff);
    Color match = Color::rgb(0xfff3a0);
    Color selectedMatch = Color::rgb(0xffb340);
    friend bool operator==(const TextViewerStyle&, const TextViewerStyle&) = default;
};

class TextViewerHandle : public PlatformViewHandle {
public:
    // At most this many matches are painted in one pass, from the first one reaching the visible text.
    static constexpr size_t matchesPerPass = 5000;

    // Shows `text` with its line starts (0 and every offset after a line feed followed by more
    // text). Returns false, changing nothing, when text and style are the ones shown; otherwise the
    // selection is cut to the new text and the scroll position kept.
    bool update(std::shared_ptr<const std::string> text, std::vector<std::int64_t> lineStarts, TextViewerStyle style);
    // The same from a text the caller keeps: copied only when it differs from the one shown.
    bool update(const std::string& text, const std::vector<std::int64_t>& lineStarts, const TextViewerStyle& style);
    // Stores the matches; a newly selected match is brought into view. Unchanged matches and
    // selection change nothing.
    void showMatches(std::vector<std::int64_t> starts, std::int64_t length, std::optional<std::int64_t> selectedStart);

    const std::string& text() const { return *text_; }
    const std::vector<std::int64_t>& lineStarts() const { return lineStarts_; }
    const TextViewerStyle& style() const { return style_; }
    std::int64_t length() const { return length_; }  // in UTF-16 code units
    size_t lineCount() const { return lineStarts_.size(); }
    // The widest line, in UTF-16 code units (for the horizontal extent without laying lines out).
    std::int64_t longestLine() const { return longestLine_; }
    // The digits of the largest line number, the ruler's widest label ("0" for an empty text).
    std::string widestLineNumber() const { return std::to_string(lineStarts_.size()); }

    // Line `i` without its line break, and its first offset.
    std::string_view lineText(size_t i) const;
    std::int64_t lineStart(size_t i) const { return lineStarts_[i]; }
    // The line holding `offset` (the last line for the end of the text).
    size_t lineOf(std::int64_t offset) const;
    // Byte position of a UTF-16 offset (clamped to the text), and back.
    size_t byteOffset(std::int64_t offset) const;
    std::int64_t utf16Offset(size_t byte) const;

    // Indices [first, last) of the matches to paint for the visible offsets [from, to]: from the
    // first match ending after `from`, stopping after `to`, at the text's end or after
    // `matchesPerPass` matches.
    std::pair<size_t, size_t> matchesToPaint(std::int64_t from, std::int64_t to) const;
    const std::vector<std::int64_t>& matchStarts() const { return matchStarts_; }
    std::int64_t matchLength() const { return matchLength_; }
    std::optional<std::int64_t> selectedMatch() const { return selectedStart_; }

    // The selection as UTF-16 offsets (anchor, head); empty when equal.
    struct Selection {
        std::int64_t anchor = 0, head = 0;
        std::int64_t start() const { return std::min(anchor, head); }
        std::int64_t end() const { return std::max(anchor, head); }
        bool isEmpty() const { return anchor == head; }
        friend bool operator==(const Selection&, const Selection&) = default;
    };
    Selection selection;
    void selectAll() { selection = {0, length_}; }
    std::string selectedText() const;

    // Set when the backend should scroll `offset` (a range of `length`) into view; it clears it.
    struct Reveal {
        std::int64_t offset = 0, length = 0;
    };
    std::optional<Reveal> pendingReveal;
    // The look's glow in two layers: the text area at the first level, the whole viewer (`glow`) at
    // the second.
    void applyGlow(const std::optional<GlowEffects>& effects);
    PlatformGlow textGlow;
    // Where the backend's view was scrolled to, so a new view for this handle starts there.
    Point scrollPosition;
    // Bumped on every change the backend must draw.
    std::uint64_t revision() const { return revision_; }

private:
    void index();
    std::shared_ptr<const std::string> text_ = std::make_shared<const std::string>();
    std::vector<std::int64_t> lineStarts_;
    TextViewerStyle style_;
    bool shown_ = false;
    std::int64_t length_ = 0, longestLine_ = 0;
    // (UTF-16 offset, byte) every few kilobytes, for mapping offsets without a scan from the start.
    std::vector<std::pair<std::int64_t, size_t>> checkpoints_;
    std::vector<std::int64_t> matchStarts_;
    std::int64_t matchLength_ = 0;
    std::optional<std::int64_t> selectedStart_;
    std::uint64_t revision_ = 0;
};

// Embeds a text viewer; the handle outlives the view so scroll position and selection survive.
class TextViewer : public View {
public:
    explicit TextViewer(std::shared_ptr<TextViewerHandle> handle) : View(PlatformView(std::move(handle))) {}
};

}  // namespace korvel::ui
