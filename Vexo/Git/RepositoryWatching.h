#pragma once

#include "Platform/Runtime/NewestStream.h"

#include <filesystem>
#include <memory>

namespace korvel {

// A notice that something below a watched folder changed; it carries nothing.
struct ChangeNotice {};

// Turns a folder into a stream of change notices that keeps only the newest unread notice. The
// stream ends at once when the folder cannot be watched; the watch stops when the consumer ends
// the stream.
class RepositoryWatching {
public:
    virtual ~RepositoryWatching() = default;
    virtual std::shared_ptr<NewestStream<ChangeNotice>> changes(std::filesystem::path folder) = 0;
};

} // namespace korvel
