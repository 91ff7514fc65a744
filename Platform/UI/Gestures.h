#pragma once
// Pointer gestures beyond taps: drags with their translation, pointer shapes, and the payloads that
// drag and drop carry between views, windows and other applications.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/UI/Geometry.h"

namespace korvel::ui {

// One moment of a drag, in window points.
struct DragValue {
    Point startLocation;
    Point location;
    Point translation;  // location - startLocation
};

// A drag of the pointer over a view. With a minimum distance of 0 the press itself is a change.
struct DragGesture {
    double minimumDistance = 10;
    std::function<void(const DragValue&)> onChanged;
    std::function<void(const DragValue&)> onEnded;
};

// What the pointer looks like over a view.
enum class PointerShape { arrow, pointingHand, iBeam, resizeLeftRight, resizeUpDown, columnResize, rowResize, openHand, closedHand };

// What a drag carries: the same content in one or more types (MIME types), as the clipboard does.
struct DragPayload {
    std::vector<std::pair<std::string, std::string>> items;  // type, data

    static constexpr std::string_view plainText = "text/plain";
    static DragPayload text(std::string text) { return {{{std::string(plainText), std::move(text)}}}; }
    DragPayload& adding(std::string type, std::string data) {
        items.emplace_back(std::move(type), std::move(data));
        return *this;
    }
    const std::string* data(std::string_view type) const {
        for (const auto& [t, d] : items)
            if (t == type) return &d;
        return nullptr;
    }
    bool has(std::string_view type) const { return data(type) != nullptr; }
    friend bool operator==(const DragPayload&, const DragPayload&) = default;
};

// A view that takes drops. Only payloads holding one of `types` reach it (any payload when empty).
struct DropDelegate {
    std::vector<std::string> types;
    std::function<void(const DragPayload&, Point)> entered;
    std::function<void()> exited;
    // Returns whether the drop was taken.
    std::function<bool(const DragPayload&, Point)> performDrop;
    bool accepts(const DragPayload& payload) const {
        if (types.empty()) return true;
        for (const auto& t : types)
            if (payload.has(t)) return true;
        return false;
    }
};

}  // namespace korvel::ui
