#include "Platform/UI/DisplayList.h"

#include <algorithm>

namespace korvel::ui {

void DisplayList::clip(Path p, bool antialias) {
    Item i = item(Kind::clip);
    i.path = std::move(p);
    i.antialias = antialias;
    items_.push_back(std::move(i));
}

void DisplayList::fill(Path p, Paint paint, FillRule rule, bool antialias) {
    Item i = item(Kind::fill);
    i.path = std::move(p);
    i.paint = std::move(paint);
    i.rule = rule;
    i.antialias = antialias;
    items_.push_back(std::move(i));
}

void DisplayList::stroke(Path p, Paint paint, StrokeStyle style) {
    Item i = item(Kind::stroke);
    i.path = std::move(p);
    i.paint = std::move(paint);
    i.stroke = std::move(style);
    items_.push_back(std::move(i));
}

void DisplayList::text(TextRun run) {
    Item i = item(Kind::text);
    i.text = std::move(run);
    items_.push_back(std::move(i));
}

void DisplayList::image(Rect rect, std::string source) {
    Item i = item(Kind::image);
    i.rect = rect;
    i.source = std::move(source);
    items_.push_back(std::move(i));
}

void DisplayList::beginLayer(LayerStyle style) {
    Item i = item(Kind::beginLayer);
    i.layer = std::move(style);
    items_.push_back(std::move(i));
}

void DisplayList::transform(const AffineTransform& t) {
    Item i = item(Kind::transform);
    i.transform = t;
    items_.push_back(std::move(i));
}

void DisplayList::platformView(std::uint64_t identity, Rect frame) {
    Item i = item(Kind::platformView);
    i.platformView = identity;
    i.rect = frame;
    items_.push_back(std::move(i));
}

namespace {
void play(Painting& p, const DisplayList::Item& i) {
    using Kind = DisplayList::Kind;
    switch (i.kind) {
    case Kind::save: p.save(); break;
    case Kind::restore: p.restore(); break;
    case Kind::clip: p.clip(i.path, i.antialias); break;
    case Kind::fill: p.fill(i.path, i.paint, i.rule, i.antialias); break;
    case Kind::stroke: p.stroke(i.path, i.paint, i.stroke); break;
    case Kind::text: p.drawText(i.text); break;
    case Kind::image: p.drawImage(i.rect, i.source); break;
    case Kind::beginLayer: p.beginLayer(i.layer); break;
    case Kind::endLayer: p.endLayer(); break;
    case Kind::transform: p.transform(i.transform); break;
    case Kind::platformView: break;
    }
}

bool opens(DisplayList::Kind k) { return k == DisplayList::Kind::save || k == DisplayList::Kind::beginLayer; }
bool closes(DisplayList::Kind k) { return k == DisplayList::Kind::restore || k == DisplayList::Kind::endLayer; }
}  // namespace

void DisplayList::replay(Painting& p) const {
    for (const auto& i : items_) play(p, i);
}

void DisplayList::replay(Painting& p, size_t begin, size_t end) const {
    end = std::min(end, items_.size());
    begin = std::min(begin, end);
    // Where each save or group opened before `begin` is closed, if it is.
    std::vector<size_t> closedAt(begin, size_t(-1)), stack;
    for (size_t i = 0; i < begin; ++i) {
        if (opens(items_[i].kind)) stack.push_back(i);
        else if (closes(items_[i].kind) && !stack.empty()) { closedAt[stack.back()] = i; stack.pop_back(); }
    }
    std::vector<Kind> open;
    for (size_t i = 0; i < begin; ++i) {
        const auto& item = items_[i];
        if (opens(item.kind) && closedAt[i] != size_t(-1)) { i = closedAt[i]; continue; }  // over by then
        if (item.kind == Kind::save || item.kind == Kind::beginLayer) open.push_back(item.kind);
        if (item.kind == Kind::save || item.kind == Kind::beginLayer || item.kind == Kind::clip || item.kind == Kind::transform) play(p, item);
    }
    for (size_t i = begin; i < end; ++i) {
        const auto& item = items_[i];
        if (opens(item.kind)) open.push_back(item.kind);
        if (closes(item.kind)) {
            if (open.empty()) continue;
            open.pop_back();
        }
        play(p, item);
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (*it == Kind::save) p.restore();
        else p.endLayer();
    }
}

std::vector<DisplayList::Segment> DisplayList::segments() const {
    std::vector<Segment> out(1);
    struct State {
        Rect clip{-1e9, -1e9, 2e9, 2e9};
        AffineTransform transform;
    };
    std::vector<State> states(1);
    for (size_t n = 0; n < items_.size(); ++n) {
        const auto& i = items_[n];
        State& s = states.back();
        std::optional<Rect> drawn;
        // An outline takes the pointer along its line only: one drawn over a platform view (a
        // border around the terminal or a field) must leave its inside to the view.
        std::optional<double> ring;
        switch (i.kind) {
        case Kind::save: case Kind::beginLayer: states.push_back(s); break;
        case Kind::restore: case Kind::endLayer: if (states.size() > 1) states.pop_back(); break;
        case Kind::clip: s.clip = s.clip.intersection(s.transform.mapBounds(i.path.boundingRect())); break;
        case Kind::transform: s.transform = i.transform.then(s.transform); break;
        case Kind::fill:
            if (auto* c = i.paint.color(); c && c->opacity <= 0) {
                if (i.takesHits && !i.passesHits) {
                    Rect r = s.transform.mapBounds(i.path.boundingRect()).intersection(s.clip);
                    if (!r.isEmpty()) out.back().hitAreas.push_back(r);
                }
                break;
            }
            drawn = i.path.boundingRect();
            break;
        case Kind::stroke: {
            double w = i.stroke.lineWidth / 2 + 1;
            drawn = i.path.boundingRect().insetBy(-w, -w);
            ring = 2 * w;
            break;
        }
        case Kind::text:
            drawn = Rect{i.text.baseline.x, i.text.baseline.y - i.text.font.size, i.text.width, i.text.font.size * 1.3};
            break;
        case Kind::image: drawn = i.rect; break;
        case Kind::platformView:
            out.back().end = n;
            out.push_back({i.platformView, n + 1, n + 1, {}, false});
            break;
        }
        if (drawn) {
            Rect bounds = s.transform.mapBounds(*drawn);
            Rect r = bounds.intersection(s.clip);
            if (r.isEmpty()) continue;
            out.back().paints = true;
            if (i.passesHits) continue;
            if (!ring || bounds.width <= 2 * *ring || bounds.height <= 2 * *ring) {
                out.back().hitAreas.push_back(r);
                continue;
            }
            double b = *ring;
            for (Rect band : {Rect{bounds.x, bounds.y, bounds.width, b}, Rect{bounds.x, bounds.maxY() - b, bounds.width, b},
                              Rect{bounds.x, bounds.y + b, b, bounds.height - 2 * b}, Rect{bounds.maxX() - b, bounds.y + b, b, bounds.height - 2 * b}})
                if (Rect clipped = band.intersection(s.clip); !clipped.isEmpty()) out.back().hitAreas.push_back(clipped);
        }
    }
    out.back().end = items_.size();
    return out;
}

std::vector<std::string> DisplayList::texts() const {
    std::vector<std::string> out;
    for (const auto& i : items_)
        if (i.kind == Kind::text) out.push_back(i.text.text);
    return out;
}

}  // namespace korvel::ui
