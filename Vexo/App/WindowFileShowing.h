#pragma once

#include "Platform/Files/FileShowing.h"

#include <functional>
#include <memory>
#include <string>

namespace korvel {

// Shows items through the desktop, and says so when there is no file manager to reveal one in:
// the desktop itself would stay silent and the click would seem to do nothing.
class WindowFileShowing : public FileShowing {
public:
    WindowFileShowing(std::shared_ptr<FileShowing> desktop, std::function<void(const std::string& path)> noFileManager);
    void reveal(const std::string& path) override;
    void open(const std::string& path) override;
    void openAsText(const std::string& path) override;
    // Whether a file manager serves the session bus (running, or started on demand).
    static bool hasFileManager();

private:
    std::shared_ptr<FileShowing> desktop_;
    std::function<void(const std::string&)> noFileManager_;
};

} // namespace korvel
