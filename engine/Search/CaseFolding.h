#pragma once

// The one comparison rule of terminal search: Unicode full case folding followed by canonical
// decomposition (utf8proc's CASEFOLD + DECOMPOSE), with combining marks put in canonical order.
// So "STRASSE" finds "straße", "é" (U+00E9) finds "e" + U+0301 and the other way round, and the
// folding of a cell's cluster never depends on its neighbours.

#include <string>
#include <string_view>

namespace vt::casefold {

// Append the folded form of one grapheme cluster.
void appendCluster(std::u32string& out, std::u32string_view cluster);
// Append the folded form of one code point (a cluster of its own).
void appendCodepoint(std::u32string& out, char32_t codepoint);
// The folded form of UTF-8 text; invalid bytes read as U+FFFD.
std::u32string foldUtf8(std::string_view text);

} // namespace vt::casefold
