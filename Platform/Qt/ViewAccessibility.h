#pragma once
// The bridge from a hosted view tree's accessibility nodes (labels, values, traits, grouping) to
// Qt's accessibility interfaces, and so to the desktop's screen readers.
#include <string>

namespace korvel::qt {

class ViewHostWidget;

// Installs the factory that gives every ViewHostWidget its accessible interface (idempotent).
void installViewAccessibility();
// Has screen readers speak `message` (an alert from the window's views).
void announce(ViewHostWidget* widget, const std::string& message);

}  // namespace korvel::qt
