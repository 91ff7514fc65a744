#pragma once

#include "Vexo/Session/DetectedURL.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

// A row of the terminal as text: one character (grapheme cluster) per column, so an index is a
// column. A wide character's spacer column is a blank.
using RowText = std::vector<std::string>;

// Splits UTF-8 text into one entry per code point (for text that has no wide characters).
RowText rowTextOf(std::string_view text);

// Whether UTF-8 text holds a C1 control (U+0080 to U+009F) or a bidirectional formatting
// character (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069): in a link they hide or
// reorder what the user reads, so no link carries them.
bool hasHiddenControls(std::string_view text);

// Whether text reads as an absolute URL: a scheme, ':' and no blanks or controls, hidden ones
// included.
bool isURL(std::string_view text);
// A file URL for an absolute path, percent-encoding what a URL path may not hold.
std::string fileURL(std::string_view path);
// Whether a URL's scheme is file, in any case.
bool isFileURL(std::string_view url);
// The path on this machine that a file URL names: its host is empty, "localhost" or this
// machine's name. Escapes decoded, query and fragment dropped, "." and ".." segments resolved
// as in any URL. None for another host, another scheme, or a path that is not absolute.
std::optional<std::string> localFilePath(std::string_view url);

// The URL written in the row that covers the column, without trailing punctuation or unbalanced
// closing brackets.
std::optional<DetectedURL> detectURL(const RowText& text, int column);

// Whether the row's text within the columns spells a URL of another site than the url given (a
// host, or a file's path, of its own): link text that reads as one place while the link leads to
// another.
bool spellsAnotherSite(const RowText& text, std::pair<int, int> columns, std::string_view url);

struct PathCandidate {
    std::string path;            // without a :line[:column] suffix
    std::pair<int, int> columns; // half-open; covers the suffix
    bool operator==(const PathCandidate&) const = default;
};
// The path text under the column: quoted, or the run of non-blank characters around it, trimmed.
std::optional<PathCandidate> pathCandidate(const RowText& text, int column);

// An absolute, standardised path for a path text: "~" is the home folder, relative paths are
// taken in directory; none for a relative path without a directory.
std::optional<std::string> resolvedPath(std::string_view path, const std::optional<std::string>& directory,
                                        std::string_view home);

} // namespace korvel
