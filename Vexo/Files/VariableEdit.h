#pragma once

#include <string>
#include <utility>

namespace korvel {

// The variable editor state of a tab; a tab without an editor holds none.
struct VariableEdit {
    enum class Kind { adding, editing };
    Kind kind = Kind::adding;
    std::string name; // the edited variable; empty when adding

    static VariableEdit adding() { return VariableEdit{Kind::adding, {}}; }
    static VariableEdit editing(std::string name) { return VariableEdit{Kind::editing, std::move(name)}; }
    bool operator==(const VariableEdit&) const = default;
};

} // namespace korvel
