#pragma once
// Long lists: a vertical stack that builds, lays out, draws and hit-tests only the rows in view
// (and a small margin), so a list of 100,000 rows costs what its visible rows cost.
#include <functional>

#include "Platform/UI/Views.h"

namespace korvel::ui {

// Rows `0 ..< count` come from `row(index)`; a row keeps its state while it stays built, by its
// `id` when it has one, else by its index. A row's `onAppear` runs when it comes into view (and
// again after it has scrolled out and back); `onDisappear` when it leaves. Rows not yet seen
// count with the height of the first one measured until they are laid out. Meant for the inside
// of a vertical scroll view; elsewhere the window bounds what is built. A scroll proxy reaches a
// row that is not built by the `id` of its outermost modifier (asking `row` for rows it does not
// show to find it), so `row` should only build views.
class LazyVStack : public View {
public:
    LazyVStack(HorizontalAlignment alignment, std::optional<double> spacing, size_t count, std::function<View(size_t)> row);
    LazyVStack(size_t count, std::function<View(size_t)> row)
        : LazyVStack(HorizontalAlignment::center(), std::nullopt, count, std::move(row)) {}
};

}  // namespace korvel::ui
