#pragma once

#include <filesystem>
#include <string>

namespace korvel {

// The icon helper `korvel-dock-tile`, which keeps Korvel's icon in the look also while Korvel is
// not running. Korvel installs its XDG autostart entry and starts it when it is not running; an
// entry the user turned off stays off and the helper is not started. Without the helper beside
// the program the entry goes, so the session does not try to start a program that is gone.
class IconHelper {
public:
    static constexpr const char* programName = "korvel-dock-tile";

    // The helper beside the running program and its entry in $XDG_CONFIG_HOME/autostart.
    IconHelper();
    IconHelper(std::filesystem::path entryFile, std::filesystem::path program);

    // Installs or removes the entry and starts the helper, as above. Failures are logged.
    void ensureRunning() const;

    std::string entryText() const;
    bool isRunning() const;
    const std::filesystem::path& entryFile() const { return entryFile_; }
    const std::filesystem::path& program() const { return program_; }

private:
    std::filesystem::path entryFile_;
    std::filesystem::path program_;
};

} // namespace korvel
