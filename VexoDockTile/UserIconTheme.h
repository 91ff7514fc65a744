#pragma once

#include <QImage>

#include <filesystem>
#include <optional>
#include <vector>

namespace korvel {

// The user's hicolor icon theme under $XDG_DATA_HOME, where the helper shows Korvel's icon
// (dev.korvel.Korvel) to launchers and docks, and the user's applications folder for its entry.
class UserIconTheme {
public:
    explicit UserIconTheme(std::filesystem::path dataHome);

    // Installs `image` at every size, scaled proportionally onto a square. Only files whose
    // bytes change are rewritten; then the theme is marked changed. False when a file could not
    // be written (logged).
    bool show(const QImage& image);

    // Writes the desktop entry for the application at `executable`, unless it is unchanged.
    bool installDesktopEntry(const std::filesystem::path& executable);

    std::filesystem::path iconPath(int size) const;
    std::filesystem::path desktopEntryPath() const;
    static const std::vector<int>& sizes();

private:
    void markChanged();

    std::filesystem::path dataHome_;
};

} // namespace korvel
