#pragma once

#include "Vexo/Configuration/TextRole.h"
#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The one-line row of prompt widgets at the shell's prompt: the folder and, in a repository, the
// branch with its status symbols or a waiting state.
struct WidgetRow {
    struct Symbol {
        enum class Kind { ahead, behind, modified, staged, untracked };
        Kind kind = Kind::modified;
        int count = 0; // ahead and behind only

        static Symbol ahead(int count) { return {Kind::ahead, count}; }
        static Symbol behind(int count) { return {Kind::behind, count}; }
        static Symbol modified() { return {Kind::modified, 0}; }
        static Symbol staged() { return {Kind::staged, 0}; }
        static Symbol untracked() { return {Kind::untracked, 0}; }

        // "↑3", "!", ... (the Win95 row's texts).
        std::string text() const;
        // "⇡3", "!", ... (the chips' and the CRT bar's glyphs).
        std::string glyphs() const;
        // The localised spoken label.
        std::string label() const;
        std::string accessibilityLabel() const { return label(); }
        ThemeColor kindColour(const Theme& theme) const;

        bool operator==(const Symbol& other) const
        {
            return kind == other.kind && (kind == Kind::ahead || kind == Kind::behind ? count == other.count : true);
        }
    };

    struct Git {
        enum class Kind { branch, gaveUp, loading, placeholder };
        Kind kind = Kind::placeholder;
        std::string name;            // branch only
        std::vector<Symbol> symbols; // branch only

        static Git branch(std::string name, std::vector<Symbol> symbols) { return {Kind::branch, std::move(name), std::move(symbols)}; }
        static Git gaveUp() { return {Kind::gaveUp, {}, {}}; }
        static Git loading() { return {Kind::loading, {}, {}}; }
        static Git placeholder() { return {Kind::placeholder, {}, {}}; }

        bool operator==(const Git& other) const
        {
            return kind == other.kind && (kind != Kind::branch || (name == other.name && symbols == other.symbols));
        }
    };

    std::string path;
    std::optional<Git> git;

    // "C:\" and the path's components without a leading "~", joined by "\".
    static std::string dosPath(std::string_view path);

    ui::View body(const Theme& theme) const;
    ui::View view() const;
};

// The git symbol chips in the look's style.
struct WidgetRowSymbols {
    std::vector<WidgetRow::Symbol> symbols;
    TextRole classicRole = TextRole::caption;

    ui::View body(const Theme& theme) const;
    ui::View view() const;
};

} // namespace korvel
