#pragma once
// The real korvel program started by a test in a home of its own.
#include "Platform/Testing/Program.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace korvel::test {

inline const std::string korvelProgram = KORVEL_BINARY_DIR "/bin/korvel";

// A home of its own for the program: runtime folder, a .zshrc, the environment to start it with.
struct ProgramHome {
    TempFolder home{"korvel-program"};
    std::filesystem::path runtime = home.path / "run";
    std::filesystem::path log = home.path / "korvel.log";
    std::filesystem::path config = home.path / ".config/korvel/config";
    std::filesystem::path tabs = home.path / ".local/share/dev.korvel.Korvel/tabs.json";

    ProgramHome()
    {
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    }
    std::vector<std::string> environment() const
    {
        std::vector<std::string> variables{"HOME=" + home.path.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                           "ZDOTDIR=" + home.path.string(), "PATH=/usr/bin:/bin",
                                           "LIBGL_ALWAYS_SOFTWARE=1", "KORVEL_SHARE_DIR=" KORVEL_SHARE_DIR};
        for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                variables.push_back(std::string(name) + "=" + value);
        }
        return variables;
    }
    void configure(const std::string& text) const { writeFile(config, text); }
    std::string output() const { return readFile(log); }
};

} // namespace korvel::test
