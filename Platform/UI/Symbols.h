#pragma once
// The layer's own symbol outlines, drawn in place of a system symbol library. Internal to Platform/UI.
#include <string_view>

#include "Platform/UI/Path.h"

namespace korvel::ui::detail {

// Adds the outline of symbol `name` fitted into `r`: `stroke` is stroked in the foreground colour,
// `fill` filled with it. False for a name the layer does not draw.
bool moreSymbolPaths(std::string_view name, const Rect& r, Path& stroke, Path& fill);

}  // namespace korvel::ui::detail
