#pragma once

#include <string>
#include <utility>

namespace korvel {

// A link found in the terminal: a web or file URL and the viewport columns it covers in its row.
struct DetectedURL {
    std::string url;
    std::pair<int, int> columns; // half-open

    bool isFile() const { return url.starts_with("file:"); }
    bool operator==(const DetectedURL&) const = default;
};

} // namespace korvel
