#include "Platform/UI/DisplayList.h"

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

void DisplayList::replay(Painting& p) const {
    for (const auto& i : items_) {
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
        }
    }
}

std::vector<std::string> DisplayList::texts() const {
    std::vector<std::string> out;
    for (const auto& i : items_)
        if (i.kind == Kind::text) out.push_back(i.text.text);
    return out;
}

}  // namespace korvel::ui
