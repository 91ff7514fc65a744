#pragma once
// Text in several styles: runs of plain text, each with its own font, colour and underline,
// shown by one `Text` as one paragraph. Runs are built by code; no markup is read anywhere, so
// text from outside always shows as it stands.
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"

namespace korvel::ui {

// What a run changes of the text's environment; what it leaves unset follows the environment.
struct TextAttributes {
    std::optional<Font> font;          // the whole font
    std::optional<FontWeight> weight;  // only the weight of the font in effect (strong emphasis)
    bool italic = false;
    bool monospaced = false;           // inline code: the monospaced face at the size in effect
    std::optional<Paint> foreground;
    bool underline = false;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;

    // Built fluently: `TextAttributes().withMonospaced().withForeground(tint)`.
    TextAttributes withFont(Font f) const { auto a = *this; a.font = std::move(f); return a; }
    TextAttributes withWeight(FontWeight w) const { auto a = *this; a.weight = w; return a; }
    TextAttributes withItalic() const { auto a = *this; a.italic = true; return a; }
    TextAttributes withMonospaced() const { auto a = *this; a.monospaced = true; return a; }
    TextAttributes withForeground(Paint p) const { auto a = *this; a.foreground = std::move(p); return a; }
    TextAttributes withUnderline() const { auto a = *this; a.underline = true; return a; }
};

struct AttributedRun {
    std::string text;
    TextAttributes attributes;
    friend bool operator==(const AttributedRun&, const AttributedRun&) = default;
};

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {}) { append(std::move(text), std::move(attributes)); }
    AttributedString& append(std::string text, TextAttributes attributes = {}) {
        if (text.empty()) return *this;
        if (!runs_.empty() && runs_.back().attributes == attributes) runs_.back().text += text;
        else runs_.push_back({std::move(text), std::move(attributes)});
        return *this;
    }
    AttributedString& append(const AttributedString& other) {
        for (const auto& r : other.runs_) append(r.text, r.attributes);
        return *this;
    }
    const std::vector<AttributedRun>& runs() const { return runs_; }
    std::string plainText() const {
        std::string s;
        for (const auto& r : runs_) s += r.text;
        return s;
    }
    friend bool operator==(const AttributedString&, const AttributedString&) = default;

private:
    std::vector<AttributedRun> runs_;
};

}  // namespace korvel::ui
