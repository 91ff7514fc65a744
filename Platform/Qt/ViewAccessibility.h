#pragma once
// The bridge from a hosted view tree's accessibility nodes (labels, values, traits, grouping) to
// Qt's accessibility interfaces, and so to the desktop's screen readers.
namespace korvel::qt {

// Installs the factory that gives every ViewHostWidget its accessible interface (idempotent).
void installViewAccessibility();

}  // namespace korvel::qt
