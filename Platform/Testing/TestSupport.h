#pragma once

// Helpers every test folder uses: a temporary folder that goes with the test, and polling with a
// deadline instead of fixed sleeps. Header only; tests include it from the repository root.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <cstdlib>
#include <stdlib.h>

namespace korvel::test {

// Writes a file whole, making the folders above it.
inline void writeFile(const std::filesystem::path& file, std::string_view bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& file)
{
    // A /proc file of a process that ended meanwhile fails in the middle of the read (ESRCH),
    // which the stream reports by throwing.
    try {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
        return {};
    }
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end,
// also when a test took permissions away inside it.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const std::string& prefix = "korvel-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        path = std::filesystem::canonical(::mkdtemp(pattern.data()));
    }
    ~TempFolder()
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The path of name inside the folder, as text.
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    // Writes a file inside the folder; returns its path.
    std::string write(const std::string& name, std::string_view bytes) const
    {
        writeFile(path / name, bytes);
        return (path / name).string();
    }
};

// Sets environment variables (or unsets them, with nothing) for one test and puts the old values
// back when it goes.
class ScopedEnvironment {
public:
    void set(const char* name, std::optional<std::string> value)
    {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        for (auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Polls `condition` until it holds (true) or `limit` passes (false).
inline bool waitUntil(auto condition, std::chrono::milliseconds limit = std::chrono::seconds(5),
    std::chrono::milliseconds step = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace korvel::test
