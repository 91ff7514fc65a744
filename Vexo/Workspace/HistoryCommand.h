#pragma once

#include "Vexo/Workspace/SharedList.h"

#include <unicode/utf8.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// A command the user ran, as the history search offers it. `foldedText` holds the UTF-16 units of
// `text` with A-Z lowered, computed once so that a search never folds the history again.
struct HistoryCommand {
    using Date = std::chrono::system_clock::time_point;

    std::string text;
    std::optional<Date> ran;
    std::u16string foldedText;

    HistoryCommand() = default;
    HistoryCommand(std::string text, std::optional<Date> ran);

    // The text up to its first line break; the whole text when it has none.
    std::string_view firstLine() const;
    // The number of line breaks (a CR LF pair counts once).
    int extraLineCount() const;
    // The command's age against now for display ("5 min. ago", "yesterday"); none without `ran`.
    // A run time in the future reads as now.
    std::optional<std::string> ranText(Date now) const;

    bool operator==(const HistoryCommand&) const = default;
};

// The commands the history panel offers, shared by every copy of its state.
using HistoryCommands = SharedList<HistoryCommand>;

// UTF-16 units of text with A-Z (only those) raised to a-z; invalid UTF-8 counts as U+FFFD.
std::u16string foldedUtf16(std::string_view text);

// Calls f with every Unicode scalar of UTF-8 text (an ill-formed sequence as U+FFFD) until f
// returns false; returns whether the walk reached the end.
template<class F>
bool forEachScalar(std::string_view text, F f) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        if (!f(c)) return false;
    }
    return true;
}

} // namespace korvel
