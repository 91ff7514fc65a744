#pragma once

#include <string>
#include <utility>

namespace korvel {

// A link found in the terminal: a web or file URL and the viewport columns it covers in its row.
struct DetectedURL {
    std::string url;
    std::pair<int, int> columns; // half-open

    // A file on this machine: a file URL that names no host, localhost or this machine
    // (localFilePath in LinkDetection.h). A file URL naming another host is not one.
    bool isFile() const;
    bool operator==(const DetectedURL&) const = default;
};

} // namespace korvel
