#pragma once

#include "Platform/Runtime/NewestStream.h"
#include "Vexo/Configuration/ConfigurationFileError.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// A handle on one watched plain-text file (the configuration file, or the profiles' permanent
// environment file): its text now and after every change, and atomic read-modify-write updates.
class ConfigurationFile {
public:
    using Changes = NewestStream<std::optional<std::string>>;
    using Transform = std::function<std::string(std::string_view)>;

    // Touches nothing on disk; `path` stays as given, links unresolved.
    explicit ConfigurationFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // ~/.config/korvel; the configuration file is "config" inside it.
    static std::filesystem::path folder();

    // The commented template an update starts from when the file does not exist.
    static std::string_view templateText();

    // The file's text now (absent when it cannot be read as UTF-8 text), then the new text after
    // every real change, from the one "Config watcher" thread that serves every file of the
    // process. Each call's watch ends when the stream's consumer goes away.
    std::shared_ptr<Changes> changes() const;

    // The path with symbolic links followed (at most 32 of them).
    std::filesystem::path resolvedPath() const;

    // Reads the file (or the template when it does not exist), applies `transform` and replaces
    // the file atomically with the result, which it returns. Runs on the shared pool, one update
    // at a time for the whole process, so overlapping updates never lose a change. Throws
    // TypedError<ConfigurationFileError>, or what `transform` throws; the file is then unchanged.
    asio::awaitable<std::string> update(Transform transform) const;

    // The text at `path` as UTF-8, or nothing when it cannot be read as text.
    static std::optional<std::string> readText(const std::filesystem::path& path);

private:
    std::string updateNow(const Transform& transform) const;

    std::filesystem::path path_;
};

} // namespace korvel
