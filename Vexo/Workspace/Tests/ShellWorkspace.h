#pragma once

#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Vexo/Session/ShellProcess.h"

#include <filesystem>
#include <fstream>

namespace korvel::testing {

// Windows of real zsh tabs: HOME is a temporary folder, ZDOTDIR holds a .zshrc (so zsh never shows
// its first-run menu), the integration comes from the build tree.
struct ShellWorkspace : ::testing::Test {
    MainLoop loop;
    TempFolder home;
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<HeadlessViewMaker> views = std::make_shared<HeadlessViewMaker>();
    std::vector<DesktopNotification> posted;
    std::vector<std::shared_ptr<Session>> sessions;

    ShellWorkspace()
    {
        auto zdotdir = home.path / "zdotdir";
        std::filesystem::create_directories(zdotdir);
        std::ofstream(zdotdir / ".zshrc") << "HISTFILE=$HOME/.zsh_history\nPROMPT='%~ %# '\n";
        workspace = make();
    }
    ~ShellWorkspace() override
    {
        workspace->closeAllTabs();
        for (auto& made : views->made) {
            if (auto view = made.lock(); view && view->attached) sessions.push_back(view->attached);
        }
        // Every shell has ended (its working folder is gone from the process table) before the
        // folder goes.
        loop.runUntil([&] {
            for (auto& session : sessions) {
                auto shell = dynamic_cast<ShellProcess*>(session->channel().get());
                if (shell && shell->currentDirectory()) return false;
            }
            return true;
        });
    }

    std::shared_ptr<Workspace> make(std::shared_ptr<Navigation> nav = nullptr)
    {
        auto made = Workspace::make(Theme::minimal(Theme::Appearance::dark), nav ? nav : navigation);
        made->viewMaker = views;
        made->home = home.path.string();
        made->shellSettings.integrationFolder = std::filesystem::path(KORVEL_SHARE_DIR) / "ShellIntegration" / "zsh";
        made->shellSettings.baseEnvironment = std::map<std::string, std::string>{
            {"HOME", home.path.string()}, {"PATH", "/usr/bin:/bin"}, {"ZDOTDIR", (home.path / "zdotdir").string()},
            {"LANG", "C.UTF-8"}};
        made->post = [this](DesktopNotification note) { posted.push_back(std::move(note)); };
        made->applyConfigurationText("shell = /usr/bin/zsh\n");
        return made;
    }

    std::shared_ptr<Session> session(const UUID& id) const
    {
        auto view = workspace->terminalView(id);
        return view ? view->session() : nullptr;
    }
    std::string cwd(const UUID& id) const
    {
        auto shell = dynamic_cast<ShellProcess*>(session(id)->channel().get());
        return shell->currentDirectory().value_or("");
    }
    UUID selected() const { return *navigation->selectedTabID(); }
    // A real zsh starting: slow on a loaded machine.
    void waitForPrompt(const UUID& id) { ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id) && navigation->tab(id)->isAtPrompt; }, std::chrono::seconds(30))); }
    void type(const UUID& id, const std::string& line)
    {
        session(id)->send(Session::Paste{line});
        session(id)->send(Session::Text{"\r"});
    }
    // Types a command and waits until it holds the terminal. Until then a typed Ctrl-C reaches the
    // shell's line editor as a plain byte, not the command as a signal. Between fork and exec the
    // new group's leader is still named after the shell.
    void runInForeground(const UUID& id, const std::string& line, const std::string& program)
    {
        type(id, line);
        ASSERT_TRUE(loop.runUntil([&] {
            auto foreground = workspace->foreground(id);
            return foreground && foreground->isRunningProgram && foreground->name == program;
        }, std::chrono::seconds(30)));
    }
    // Ctrl-C until the prompt is back: a program may not have its signal handling in place yet.
    void interrupt(const UUID& id)
    {
        for (int attempt = 0; attempt < 30; ++attempt) {
            session(id)->send(Session::Text{"\x03"});
            if (loop.runUntil([&] { return navigation->tab(id)->isAtPrompt; }, std::chrono::seconds(1))) return;
        }
        FAIL() << "the command did not end";
    }
    std::string folder(const std::string& name)
    {
        auto path = home.path / name;
        std::filesystem::create_directories(path);
        return path.string();
    }
};

} // namespace korvel::testing
