#pragma once
// A launched window on an X server of the test's own: a test that changes the display (its
// keymap) or needs the keyboard focus to stay where it put it runs beside the others.
#include "Vexo/App/Tests/LaunchedApp.h"

#include <csignal>
#include <memory>
#include <string>

#include <sys/prctl.h>
#include <unistd.h>

namespace korvel::apptest {

// Xvfb on a free display, ended with the test's process.
struct OwnDisplay {
    pid_t pid = -1;
    std::string name;

    OwnDisplay()
    {
        int pipe[2];
        if (::pipe(pipe) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(pipe[0]);
            ::dup2(pipe[1], 3);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[1]);
        std::string number;
        char c;
        while (::read(pipe[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(pipe[0]);
        if (!number.empty()) name = ":" + number;
    }
};

struct LaunchedOnOwnDisplay : Launched {
    // One server per process: each test runs in a process of its own.
    static inline std::unique_ptr<OwnDisplay> display;

    // The configuration file the program finds at launch.
    virtual std::string configuration() const { return "restore-tabs = false\n"; }

    void SetUp() override
    {
        if (!display) display = std::make_unique<OwnDisplay>();
        ASSERT_FALSE(display->name.empty()) << "Xvfb did not start";
        environment.set("DISPLAY", display->name);
        std::filesystem::create_directories(home.path / ".config/korvel");
        home.write(".config/korvel/config", configuration());
        Launched::SetUp();
    }

    // A command run against this display.
    int run(const std::string& command) const { return std::system(("DISPLAY=" + display->name + " " + command).c_str()); }
};

} // namespace korvel::apptest
