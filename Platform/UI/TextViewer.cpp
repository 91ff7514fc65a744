/*
 * Holds the state behind a read-only text view and converts between the UTF-16 offsets used for
 * lines, matches and selection and byte positions in the UTF-8 text. A new text is scanned once
 * into checkpoints, and both directions of the mapping scan on from a nearby checkpoint instead of
 * the start of the text. Changes to text, style, matches or glow raise one revision counter, which
 * stays put when a call brings nothing new.
 */
#include "Platform/UI/TextViewer.h"

#include <algorithm>

namespace korvel::ui {

namespace {
constexpr size_t checkpointBytes = 4096;

// UTF-16 code units of the UTF-8 sequence that starts with `lead` (continuation bytes count 0).
int unitsOf(unsigned char lead) {
    if ((lead & 0xC0) == 0x80) return 0;
    // A lead byte of 0xF0 or more starts a four-byte sequence, which takes a surrogate pair in
    // UTF-16.
    return lead >= 0xF0 ? 2 : 1;
}
}  // namespace

bool TextViewerHandle::update(std::shared_ptr<const std::string> text, std::vector<std::int64_t> lineStarts, TextViewerStyle style) {
    if (!text) text = std::make_shared<const std::string>();
    // Equal pointers spare the byte comparison. Until something has been shown, even an empty text
    // counts as new, so the first call returns true.
    bool sameText = shown_ && (text == text_ || *text == *text_);
    if (sameText && style == style_) return false;
    style_ = std::move(style);
    if (!sameText) {
        text_ = std::move(text);
        lineStarts_ = std::move(lineStarts);
        // Needs text_ and lineStarts_ already replaced, and sets the length_ that the selection is
        // cut to next.
        index();
        selection.anchor = std::min(selection.anchor, length_);
        selection.head = std::min(selection.head, length_);
    }
    shown_ = true;
    ++revision_;
    return true;
}

bool TextViewerHandle::update(const std::string& text, const std::vector<std::int64_t>& lineStarts, const TextViewerStyle& style) {
    if (shown_ && style == style_ && text == *text_) return false;
    // Only the style differs here: passing text_ back lets the other overload match on the
    // pointer, without copying the text.
    if (shown_ && text == *text_) return update(text_, lineStarts_, style);
    return update(std::make_shared<const std::string>(text), lineStarts, style);
}

void TextViewerHandle::index() {
    checkpoints_.clear();
    std::int64_t units = 0;
    const std::string& t = *text_;
    for (size_t i = 0; i < t.size(); ++i) {
        // Checkpoint k sits at byte k * 4096, so utf16Offset can find it by division. If it falls
        // inside a character, its units already include that character, since they are added at
        // the lead byte.
        if (i % checkpointBytes == 0) checkpoints_.emplace_back(units, i);
        units += unitsOf(static_cast<unsigned char>(t[i]));
    }
    length_ = units;
    longestLine_ = 0;
    for (size_t i = 0; i < lineStarts_.size(); ++i) {
        // The line break counts towards its line: starts {0, 5} with length 9 give 5 and 4, so the
        // longest is 5.
        std::int64_t end = i + 1 < lineStarts_.size() ? lineStarts_[i + 1] : length_;
        longestLine_ = std::max(longestLine_, end - lineStarts_[i]);
    }
}

size_t TextViewerHandle::byteOffset(std::int64_t offset) const {
    const std::string& t = *text_;
    if (offset <= 0 || checkpoints_.empty()) return 0;
    if (offset >= length_) return t.size();
    auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset,
                               [](std::int64_t v, const std::pair<std::int64_t, size_t>& c) { return v < c.first; });
    // Stepping back is valid because the first checkpoint is (0, 0) and offset is positive here.
    --it;
    std::int64_t units = it->first;
    size_t i = it->second;
    // A checkpoint may fall inside a character: step to the next character start first.
    while (i < t.size() && unitsOf(static_cast<unsigned char>(t[i])) == 0) ++i;
    while (i < t.size()) {
        int u = unitsOf(static_cast<unsigned char>(t[i]));
        // An offset between the halves of a surrogate pair maps to the character's start: in "a"
        // plus a four-byte character plus "b", offset 2 gives byte 1 (1 + 2 > 2) and offset 3
        // gives byte 5.
        if (u && units + u > offset) break;
        units += u;
        ++i;
        if (units == offset) {
            while (i < t.size() && unitsOf(static_cast<unsigned char>(t[i])) == 0) ++i;
            break;
        }
    }
    return i;
}

std::int64_t TextViewerHandle::utf16Offset(size_t byte) const {
    const std::string& t = *text_;
    byte = std::min(byte, t.size());
    if (checkpoints_.empty()) return 0;
    // The clamp serves the end of a text whose size is a multiple of 4096: 4096 bytes make one
    // checkpoint, but byte 4096 divides to index 1.
    const auto& c = checkpoints_[std::min(byte / checkpointBytes, checkpoints_.size() - 1)];
    std::int64_t units = c.first;
    for (size_t i = c.second; i < byte; ++i) units += unitsOf(static_cast<unsigned char>(t[i]));
    return units;
}

std::string_view TextViewerHandle::lineText(size_t i) const {
    if (i >= lineStarts_.size()) return {};
    size_t from = byteOffset(lineStarts_[i]);
    size_t to = i + 1 < lineStarts_.size() ? byteOffset(lineStarts_[i + 1]) : text_->size();
    // The result points into text_, so it must not be used after that string is released.
    std::string_view line(text_->data() + from, to - from);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

size_t TextViewerHandle::lineOf(std::int64_t offset) const {
    if (lineStarts_.empty()) return 0;
    auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    return it == lineStarts_.begin() ? 0 : size_t(it - lineStarts_.begin()) - 1;
}

void TextViewerHandle::showMatches(std::vector<std::int64_t> starts, std::int64_t length, std::optional<std::int64_t> selectedStart) {
    bool selectionChanged = selectedStart != selectedStart_;
    if (!selectionChanged && starts == matchStarts_ && length == matchLength_) return;
    matchStarts_ = std::move(starts);
    matchLength_ = length;
    selectedStart_ = selectedStart;
    // An unchanged selection never scrolls, so new matches keep the reader's place.
    if (selectedStart && selectionChanged && *selectedStart + length <= length_) pendingReveal = Reveal{*selectedStart, length};
    ++revision_;
}

std::pair<size_t, size_t> TextViewerHandle::matchesToPaint(std::int64_t from, std::int64_t to) const {
    if (matchStarts_.empty() || length_ == 0) return {0, 0};
    // The first match that ends after `from`.
    size_t low = 0, high = matchStarts_.size();
    while (low < high) {
        size_t mid = (low + high) / 2;
        // The search relies on ascending starts. With `from` 10 and length 3, a match at 7 ends at
        // 10 and is skipped, while one at 8 is kept.
        if (matchStarts_[mid] < from - matchLength_ + 1) low = mid + 1;
        else high = mid;
    }
    size_t last = low, limit = std::min(matchStarts_.size(), low + matchesPerPass);
    while (last < limit && matchStarts_[last] <= to && matchStarts_[last] + matchLength_ <= length_) ++last;
    return {low, last};
}

void TextViewerHandle::applyGlow(const std::optional<GlowEffects>& effects) {
    PlatformGlow text = textGlow, whole = glow;
    ui::applyGlow(textGlow, effects, GlowLevel::first);
    ui::applyGlow(glow, effects, GlowLevel::second);
    if (!(text == textGlow) || !(whole == glow)) ++revision_;
}

std::string TextViewerHandle::selectedText() const {
    if (selection.isEmpty()) return {};
    size_t from = byteOffset(selection.start()), to = byteOffset(selection.end());
    return text_->substr(from, to - from);
}

}  // namespace korvel::ui
