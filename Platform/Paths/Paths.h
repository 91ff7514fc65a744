#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvel::paths {

// $HOME, else the user database's home folder.
std::filesystem::path home();
// The XDG base folders: the variable when it holds an absolute path, else the default under home().
std::filesystem::path configHome(); // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path dataHome();   // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path stateHome();  // $XDG_STATE_HOME or ~/.local/state
std::filesystem::path cacheHome();  // $XDG_CACHE_HOME or ~/.cache
// $XDG_RUNTIME_DIR, else a private 0700 folder of the user that this creates (never shared /tmp
// space others can read).
std::filesystem::path runtimeDir();

std::string_view bundleIdentifier(); // "dev.korvel.Korvel"
std::filesystem::path applicationSupport(); // dataHome()/dev.korvel.Korvel
std::filesystem::path applicationState();   // stateHome()/dev.korvel.Korvel (user defaults)
// The running application's per-user single-instance socket: runtimeDir()/dev.korvel.Korvel/instance.sock.
// The application listens there while it runs and removes it when it quits; a connection that sends
// nothing is held open until the application quits, which is how the icon helper notices the quit.
std::filesystem::path instanceSocket();

// Bundle resources: $KORVEL_SHARE_DIR, else share/korvel beside the executable's prefix, else the
// build tree's share/korvel.
std::filesystem::path shareDir();
std::filesystem::path executablePath();

// "~/x" for a path inside home(), "~" for home() itself; other paths unchanged.
std::string abbreviatingHome(const std::filesystem::path& path);
// The reverse: "~" and "~/x" become paths in home().
std::filesystem::path expandingHome(std::string_view path);

} // namespace korvel::paths
