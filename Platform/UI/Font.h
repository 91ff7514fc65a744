#pragma once
// Fonts as values; a backend turns them into its own (Qt: QFont).
#include <string>

namespace korvel::ui {

enum class FontWeight { ultraLight = 100, thin = 200, light = 300, regular = 400, medium = 500, semibold = 600, bold = 700, heavy = 800, black = 900 };

struct Font {
    std::string family;  // empty: the system's interface font
    double size = 13;
    FontWeight weight = FontWeight::regular;
    bool italic = false;
    bool monospaced = false;  // the system's fixed-pitch font when `family` is empty
    // Off for faces whose ligature tables draw wrong glyphs: every character is drawn as itself.
    bool ligatures = true;
    friend bool operator==(const Font&, const Font&) = default;

    static Font system(double size, FontWeight weight = FontWeight::regular) { return {"", size, weight}; }
    static Font custom(std::string family, double size, FontWeight weight = FontWeight::regular) {
        return {std::move(family), size, weight};
    }
    static Font monospacedSystem(double size, FontWeight weight = FontWeight::regular) {
        return {"", size, weight, false, true};
    }
    Font weighted(FontWeight w) const { Font f = *this; f.weight = w; return f; }
    Font sized(double s) const { Font f = *this; f.size = s; return f; }
};

enum class TextCase { none, uppercase, lowercase };
enum class TruncationMode { head, middle, tail };
enum class TextAlignment { leading, center, trailing };

}  // namespace korvel::ui
