#pragma once

// Helpers every test folder uses: a temporary folder that goes with the test, and polling with a
// deadline instead of fixed sleeps. Header only; tests include it from the repository root.

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <stdlib.h>

namespace korvel::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const std::string& prefix = "korvel-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        path = std::filesystem::canonical(::mkdtemp(pattern.data()));
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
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
