#include "engine/Search/CaseFolding.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>

namespace vt::casefold {

namespace {

constexpr utf8proc_option_t foldOptions = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD);

void appendOne(std::u32string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(cp >= U'A' && cp <= U'Z' ? cp + 32 : cp);
        return;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out.push_back(0xFFFD);
        return;
    }
    std::array<utf8proc_int32_t, 32> buffer{};
    int boundClass = UTF8PROC_BOUNDCLASS_START;
    const auto n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), buffer.data(), buffer.size(), foldOptions,
        &boundClass);
    if (n <= 0 || static_cast<std::size_t>(n) > buffer.size()) {
        out.push_back(cp);
        return;
    }
    for (utf8proc_ssize_t i = 0; i < n; ++i)
        out.push_back(static_cast<char32_t>(buffer[i]));
}

std::uint8_t combiningClass(char32_t cp)
{
    return static_cast<std::uint8_t>(utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->combining_class);
}

// Canonical ordering: runs of marks with a non-zero class are sorted by class, keeping order within
// a class.
void reorder(std::u32string& out, std::size_t from)
{
    std::size_t i = from;
    while (i < out.size()) {
        if (out[i] < 0x300 || combiningClass(out[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < out.size() && out[j] >= 0x300 && combiningClass(out[j]) != 0)
            ++j;
        if (j - i > 1) {
            std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(j),
                [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
        }
        i = j;
    }
}

} // namespace

void appendCodepoint(std::u32string& out, char32_t cp)
{
    appendOne(out, cp);
}

void appendCluster(std::u32string& out, std::u32string_view cluster)
{
    const std::size_t from = out.size();
    bool plain = true;
    for (char32_t cp : cluster) {
        appendOne(out, cp);
        plain = plain && cp < 0x80;
    }
    if (!plain)
        reorder(out, from);
}

std::u32string foldUtf8(std::string_view text)
{
    std::u32string codepoints;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        if (n <= 0) {
            codepoints.push_back(0xFFFD);
            ++i;
            continue;
        }
        codepoints.push_back(static_cast<char32_t>(cp));
        i += static_cast<std::size_t>(n);
    }
    std::u32string out;
    for (char32_t cp : codepoints)
        appendOne(out, cp);
    reorder(out, 0);
    return out;
}

} // namespace vt::casefold
