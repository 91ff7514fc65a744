/*
 * Finds text in a file tab and steps through the matches. Folding turns UTF-8 into UTF-16 units,
 * the search gives offsets counted in such units, and the two selection steps go round the list of
 * them in a circle.
 */
#include "Vexo/Workspace/FileSearch.h"

#include <utf8proc.h>

namespace korvel {

std::vector<int64_t> FileSearch::matchStarts_(const std::u16string& needle, const std::u16string& text)
{
    std::vector<int64_t> starts;
    if (needle.empty() || text.size() < needle.size()) return starts;
    size_t position = 0;
    while ((position = text.find(needle, position)) != std::u16string::npos) {
        starts.push_back(int64_t(position));
        // Skipping the whole match keeps matches apart: "aa" in "aaaa" gives 0 and 2.
        position += needle.size();
    }
    return starts;
}

std::u16string FileSearch::fold(std::string_view text)
{
    std::u16string units;
    units.reserve(text.size());
    size_t offset = 0;
    while (offset < text.size()) {
        utf8proc_int32_t code = 0;
        auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                       utf8proc_ssize_t(text.size() - offset), &code);
        if (length <= 0) {
            // A bad byte becomes one U+FFFD; without the forced length the walk would not move
            // forward.
            code = 0xFFFD;
            length = 1;
        }
        offset += size_t(length);
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
            code -= 0x10000;
            units.push_back(char16_t(0xD800 + (code >> 10)));
            units.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(code >= 'A' && code <= 'Z' ? char16_t(code + 32) : char16_t(code));
        }
    }
    return units;
}

void FileSearch::selectNext()
{
    if (selectedIndex && !matchStarts.empty()) selectedIndex = (*selectedIndex + 1) % int64_t(matchStarts.size());
}

void FileSearch::selectPrevious()
{
    if (selectedIndex && !matchStarts.empty()) {
        auto n = int64_t(matchStarts.size());
        // Adding n first avoids a negative remainder: from 0 of 3 it gives 2.
        selectedIndex = (*selectedIndex + n - 1) % n;
    }
}

} // namespace korvel
