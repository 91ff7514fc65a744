#pragma once

#include "Platform/Runtime/NewestStream.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace korvel {

// A notice that something below a watched folder changed. The last notice of a watch that ended by
// itself says why (the folder is gone, the system refused to watch it); the stream then finishes.
struct ChangeNotice {
    std::optional<std::error_code> ended;
    // The watch could not take every folder (its budget or the system's limit): changes in some go
    // unnoticed, so the consumer must read again on occasions of its own (a new prompt).
    bool incomplete = false;
};

// Turns a folder into a stream of change notices that keeps only the newest unread notice. A watch
// that cannot start or that ends gives a last notice with the reason and finishes the stream; the
// watch stops when the consumer ends the stream.
class RepositoryWatching {
public:
    virtual ~RepositoryWatching() = default;
    virtual std::shared_ptr<NewestStream<ChangeNotice>> changes(std::filesystem::path folder) = 0;
};

} // namespace korvel
