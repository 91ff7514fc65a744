#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The find state of a file tab: UTF-16 offsets of the matches and the selected one.
struct FileSearch {
    std::string needle;
    std::vector<int64_t> matchStarts;
    int64_t matchLength = 0;
    std::optional<int64_t> selectedIndex;

    bool operator==(const FileSearch&) const = default;

    // Non-overlapping occurrences from the left; none for an empty needle.
    static std::vector<int64_t> matchStarts_(const std::u16string& needle, const std::u16string& text);
    // UTF-16 units with only A to Z lowered.
    static std::u16string fold(std::string_view text);
    void selectNext();
    void selectPrevious();
};

} // namespace korvel
