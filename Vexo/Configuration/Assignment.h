#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// One line that assigns a value to a key, live or commented out. Its slices point into the line,
// so an Assignment must not outlive the text it was made from.
struct Assignment {
    struct Comment {
        std::string_view text; // from its "#" to the end of the line
        int64_t column;        // characters of the line before the "#", from 0
        bool operator==(const Comment&) const = default;
    };

    bool isCommented = false;
    std::string_view key;
    std::string_view head; // from the assignment's start through "=" and the blanks after it
    std::string_view value;
    std::optional<Comment> comment;

    // `line` is one line without its line feed; nothing when it assigns nothing.
    static std::optional<Assignment> parse(std::string_view line);

    // The line with `newValue`, commented or live, its trailing comment kept at its column when
    // there is room and one blank after the value otherwise.
    std::string rendered(std::string_view newValue, bool commented) const;
};

} // namespace korvel
