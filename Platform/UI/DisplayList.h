#pragma once
// What layout leaves to be drawn: a flat list of drawing operations in window points, replayed
// into a `Painting` (the Qt backend's QPainter one, or a test's recorder).
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/Path.h"
#include "Platform/UI/Transform.h"

namespace korvel::ui {

struct TextRun {
    std::string text;
    Font font;
    Point baseline;  // start of the line's baseline
    double width = 0;
    double tracking = 0;
    bool tabularDigits = false;
    Paint paint;
    bool underline = false;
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
    // Concatenated with the current transform until the enclosing restore.
    virtual void transform(const AffineTransform& t) = 0;
};

class DisplayList {
public:
    enum class Kind { save, restore, clip, fill, stroke, text, image, beginLayer, endLayer, transform, platformView };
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
        AffineTransform transform;
        std::uint64_t platformView = 0;  // the identity of the platform view drawn here
        bool passesHits = false;  // drawn by a view that lets pointer events through
        bool takesHits = false;  // drawn inside a view's content shape: takes the pointer even where clear
    };
    // What is drawn between two platform views: a backend that embeds them as native views paints
    // each such run above the platform view that precedes it.
    struct Segment {
        std::uint64_t platformView = 0;  // the platform view below; 0 for the first segment
        size_t begin = 0, end = 0;  // item indices
        // The areas it paints, in window points, without what lets pointer events through.
        std::vector<Rect> hitAreas;
        bool paints = false;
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
    void transform(const AffineTransform& t);
    void append(Item item) { items_.push_back(std::move(item)); }
    // Marks where a platform view lies in drawing order (paints nothing itself).
    void platformView(std::uint64_t identity, Rect frame);
    // Items added while this is set belong to views that let pointer events through.
    void setPassesHits(bool passes) { passesHits_ = passes; }
    bool passesHits() const { return passesHits_; }
    // Items added while this is set lie inside a content shape: a clear fill among them still takes
    // the pointer (a backdrop that closes a panel when clicked, over a platform view too).
    void setTakesHits(bool takes) { takesHits_ = takes; }
    bool takesHits() const { return takesHits_; }

    void replay(Painting& painter) const;
    // Replays only the drawing of items [begin, end), with the clips, transforms and groups in
    // force there; state opened before `begin` or left open at `end` is balanced.
    void replay(Painting& painter, size_t begin, size_t end) const;
    // The list cut at its platform-view markers.
    std::vector<Segment> segments() const;
    void clear() { items_.clear(); passesHits_ = false; takesHits_ = false; }
    const std::vector<Item>& items() const { return items_; }
    size_t size() const { return items_.size(); }
    // Every text drawn, in order (for tests).
    std::vector<std::string> texts() const;

private:
    Item item(Kind k) const {
        Item i;
        i.kind = k;
        i.passesHits = passesHits_;
        i.takesHits = takesHits_;
        return i;
    }
    std::vector<Item> items_;
    bool passesHits_ = false;
    bool takesHits_ = false;
};

}  // namespace korvel::ui
