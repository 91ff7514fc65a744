/*
 * Runs a program for a test and cleans up after it. The constructor spawns the child and records
 * its HOME entry; ended() polls for the exit status, which exitedCleanly() and ending() then
 * interpret. The destructor deals with a child whose status was never collected, then uses the
 * recorded HOME to find the helpers it left behind.
 */
#pragma once
// A program started by a test, with its output appended to a log file; killed if the test leaves it.
#include "Platform/Testing/TestSupport.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::test {

// Korvel starts its icon helper, which outlives it as it does on a desktop: the helpers started
// with the environment entry `homeVariable` ("HOME=...") go with the test.
inline void endIconHelpersOf(const std::string& homeVariable)
{
    // Without a HOME entry nothing tells this test's helpers from those of others, so none is
    // touched.
    if (homeVariable.empty())
        return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::error_code ignored;
        // Entries without a readable exe link yield an empty name and are passed over, so the
        // std::stol() below gets a process number.
        if (std::filesystem::read_symlink(entry.path() / "exe", ignored).filename() != "korvel-dock-tile")
            continue;
        // Entries in environ end with a null byte. The one put in front lets the first entry match
        // too, and searching with both ends keeps HOME=/tmp/a from matching HOME=/tmp/ab.
        const std::string environment = '\0' + readFile(entry.path() / "environ");
        if (environment.find('\0' + homeVariable + '\0') == std::string::npos)
            continue;
        ::kill(pid_t(std::stol(entry.path().filename().string())), SIGTERM);
        waitUntil([&] { return !std::filesystem::exists(entry.path() / "exe"); }, std::chrono::seconds(5));
    }
}

struct Program {
    pid_t pid = -1;
    std::optional<int> status;
    std::string home;  // "HOME=..." of its environment

    Program(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const std::filesystem::path& log)
    {
        // These arrays only borrow the strings, which is enough because they are needed only until
        // posix_spawn() returns. Both must end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& variable : environment)
            envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        for (const auto& variable : environment)
            if (variable.starts_with("HOME="))
                home = variable;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child performs these actions in the order they are added: descriptor 1 must be the
        // log before 2 becomes a copy of it.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        // kill() with -1 would signal every process it may reach, so a failed spawn must not get
        // past this check. Once the status is collected, the number may belong to another process.
        if (pid > 0 && !status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        endIconHelpersOf(home);
    }
    // A copy would have a second destructor kill and reap the same child.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool ended(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return waitUntil([&] {
            int value = 0;
            // A child can be reaped only once, so its status is kept and later calls skip
            // waitpid(). WNOHANG returns 0 while the child still runs.
            if (!status && ::waitpid(pid, &value, WNOHANG) == pid)
                status = value;
            return status.has_value();
        }, limit);
    }
    bool exitedCleanly() const { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0; }
    // How it ended, for a failure message.
    std::string ending() const
    {
        if (!status)
            return "still running";
        if (WIFEXITED(*status))
            return "exited with " + std::to_string(WEXITSTATUS(*status));
        if (WIFSIGNALED(*status))
            return std::string("killed by signal ") + ::strsignal(WTERMSIG(*status)) + (WCOREDUMP(*status) ? " (core dumped)" : "");
        return "status " + std::to_string(*status);
    }
};

} // namespace korvel::test
