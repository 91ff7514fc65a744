/*
 * Gives tests that run the real git a closed-off environment and temporary repositories. Including
 * the header registers the environment, which rewrites the process's variables before the first
 * test; runGit reads them anew at each call, and TempRepository runs git through it in its own
 * folder. A repository built before that set-up would still see the machine's configuration.
 */
#pragma once

#include "Platform/Processes/Environment.h"
#include "Platform/Processes/ProcessRunner.h"
#include "Platform/Testing/Await.h"
#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace korvel::testing {

namespace fs = std::filesystem;
using korvel::test::await;
using korvel::test::writeFile;
using TempFolder = korvel::test::TempFolder;

// Every git run of the tests, the client's included, sees a home folder and global configuration
// of its own, never the machine's.
class IsolatedGitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        home_ = std::make_unique<TempFolder>("korvel-git-home");
        const auto& home = home_->path;
        for (const auto& entry : currentEnvironment()) {
            // Variables such as GIT_DIR would steer git to another repository despite -C. They go
            // before the new ones are set, as this loop would remove those too.
            if (entry.starts_with("GIT_"))
                ::unsetenv(entry.substr(0, entry.find('=')).c_str());
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("GIT_CONFIG_GLOBAL", (home / "gitconfig").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        writeFile(home / "gitconfig", "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<TempFolder> home_;
};

// Being inline, the variable registers one environment however many sources include the header.
// GoogleTest takes ownership of the object.
inline const bool isolated = (::testing::AddGlobalTestEnvironment(new IsolatedGitEnvironment), true);

// Runs git in a folder the way a user would (the test's environment), for building fixtures.
inline std::string runGit(const fs::path& folder, std::vector<std::string> arguments, bool mustSucceed = true)
{
    ProcessRequest request;
    request.executable = "/usr/bin/git";
    request.arguments = {"-C", folder.string()};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = currentEnvironment();
    request.timeout = std::chrono::seconds(30);
    auto result = ProcessRunner::runBlocking(request);
    // Pass false for commands that may fail. A failed expectation does not stop the test, and the
    // output is returned either way.
    if (mustSucceed) {
        std::string line;
        for (const auto& a : arguments)
            line += " " + a;
        EXPECT_TRUE(result.succeeded()) << "git" << line << " gave " << result.status();
    }
    return result.output;
}

// A repository in a temporary folder with a local identity.
struct TempRepository : TempFolder {
    TempRepository()
    {
        git({"init", "-q"});
        // The isolated global configuration names no user, so commits need this local identity.
        git({"config", "user.name", "Test"});
        git({"config", "user.email", "test@example.com"});
    }
    std::string git(std::vector<std::string> arguments, bool mustSucceed = true)
    {
        return runGit(path, std::move(arguments), mustSucceed);
    }
    void write(const std::string& name, std::string_view text = "text\n") { writeFile(path / name, text); }
    void commit(const std::string& message)
    {
        // -A stages deletions as well as new and changed files. With nothing to commit, git fails
        // and so does the test.
        git({"add", "-A"});
        git({"commit", "-q", "-m", message});
    }
};

} // namespace korvel::testing
