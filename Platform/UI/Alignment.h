#pragma once
// Alignment guides: a named line in a view, computed from its size unless the view sets it.
#include "Platform/UI/Geometry.h"

namespace korvel::ui {

struct ViewDimensions;

// One alignment line; `id` names it (built-in ids below, custom ones from `custom`).
struct HorizontalAlignment {
    int id = 1;
    double (*defaultValue)(Size) = [](Size s) { return s.width / 2; };
    friend bool operator==(HorizontalAlignment a, HorizontalAlignment b) { return a.id == b.id; }
    static HorizontalAlignment leading() { return {0, [](Size) { return 0.0; }}; }
    static HorizontalAlignment center() { return {1, [](Size s) { return s.width / 2; }}; }
    static HorizontalAlignment trailing() { return {2, [](Size s) { return s.width; }}; }
    // A guide of the caller's own; ids from 100 up are free.
    static HorizontalAlignment custom(int id, double (*value)(Size)) { return {id, value}; }
};

struct VerticalAlignment {
    int id = 1001;
    double (*defaultValue)(Size) = [](Size s) { return s.height / 2; };
    friend bool operator==(VerticalAlignment a, VerticalAlignment b) { return a.id == b.id; }
    static VerticalAlignment top() { return {1000, [](Size) { return 0.0; }}; }
    static VerticalAlignment center() { return {1001, [](Size s) { return s.height / 2; }}; }
    static VerticalAlignment bottom() { return {1002, [](Size s) { return s.height; }}; }
    // Texts set these to their first and last baselines; other views use their bottom.
    static VerticalAlignment firstTextBaseline() { return {1003, [](Size s) { return s.height; }}; }
    static VerticalAlignment lastTextBaseline() { return {1004, [](Size s) { return s.height; }}; }
    static VerticalAlignment custom(int id, double (*value)(Size)) { return {1100 + id, value}; }
};

struct Alignment {
    HorizontalAlignment horizontal;
    VerticalAlignment vertical;
    static Alignment topLeading() { return {HorizontalAlignment::leading(), VerticalAlignment::top()}; }
    static Alignment top() { return {HorizontalAlignment::center(), VerticalAlignment::top()}; }
    static Alignment topTrailing() { return {HorizontalAlignment::trailing(), VerticalAlignment::top()}; }
    static Alignment leading() { return {HorizontalAlignment::leading(), VerticalAlignment::center()}; }
    static Alignment center() { return {HorizontalAlignment::center(), VerticalAlignment::center()}; }
    static Alignment trailing() { return {HorizontalAlignment::trailing(), VerticalAlignment::center()}; }
    static Alignment bottomLeading() { return {HorizontalAlignment::leading(), VerticalAlignment::bottom()}; }
    static Alignment bottom() { return {HorizontalAlignment::center(), VerticalAlignment::bottom()}; }
    static Alignment bottomTrailing() { return {HorizontalAlignment::trailing(), VerticalAlignment::bottom()}; }
};

// What an alignment-guide closure sees of its view.
struct ViewDimensions {
    double width = 0, height = 0;
    double operator[](HorizontalAlignment a) const { return a.defaultValue({width, height}); }
    double operator[](VerticalAlignment a) const { return a.defaultValue({width, height}); }
};

}  // namespace korvel::ui
