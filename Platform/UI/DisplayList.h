#pragma once
// What layout leaves to be drawn: a flat list of drawing operations in window points, replayed
// into a `Painting` (the Qt backend's QPainter one, or a test's recorder).
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/Path.h"

namespace korvel::ui {

struct TextRun {
    std::string text;
    Font font;
    Point baseline;  // start of the line's baseline
    double width = 0;
    double tracking = 0;
    bool tabularDigits = false;
    Paint paint;
};

struct Shadow {
    Color color = Color::black().withOpacity(0.33);
    double radius = 0;  // blur radius; 0 is a hard shadow
    double x = 0, y = 0;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// A group drawn off-screen and composited once: opacity, blur and shadows act on the whole group.
struct LayerStyle {
    double opacity = 1;
    double blurRadius = 0;
    std::vector<Shadow> shadows;
    Rect bounds;  // the area the group's content and effects may cover
    double brightness = 0;  // added to each colour channel of the content, as a fraction of full
};

class Painting {
public:
    virtual ~Painting() = default;
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void clip(const Path& path, bool antialias) = 0;
    virtual void fill(const Path& path, const Paint& paint, FillRule rule, bool antialias) = 0;
    virtual void stroke(const Path& path, const Paint& paint, const StrokeStyle& style) = 0;
    virtual void drawText(const TextRun& run) = 0;
    virtual void drawImage(const Rect& rect, const std::string& source) = 0;
    virtual void beginLayer(const LayerStyle& style) = 0;
    virtual void endLayer() = 0;
};

class DisplayList {
public:
    enum class Kind { save, restore, clip, fill, stroke, text, image, beginLayer, endLayer };
    struct Item {
        Kind kind = Kind::save;
        Path path;
        Paint paint;
        FillRule rule = FillRule::nonZero;
        bool antialias = true;
        StrokeStyle stroke;
        TextRun text;
        LayerStyle layer;
        Rect rect;
        std::string source;
    };

    void save() { items_.push_back(item(Kind::save)); }
    void restore() { items_.push_back(item(Kind::restore)); }
    void clip(Path p, bool antialias = true);
    void fill(Path p, Paint paint, FillRule rule = FillRule::nonZero, bool antialias = true);
    void stroke(Path p, Paint paint, StrokeStyle style);
    void text(TextRun run);
    void image(Rect rect, std::string source);
    void beginLayer(LayerStyle style);
    void endLayer() { items_.push_back(item(Kind::endLayer)); }

    void replay(Painting& painter) const;
    void clear() { items_.clear(); }
    const std::vector<Item>& items() const { return items_; }
    size_t size() const { return items_.size(); }
    // Every text drawn, in order (for tests).
    std::vector<std::string> texts() const;

private:
    static Item item(Kind k) {
        Item i;
        i.kind = k;
        return i;
    }
    std::vector<Item> items_;
};

}  // namespace korvel::ui
