#pragma once

#include "Platform/Processes/Environment.h"
#include "Platform/Processes/ProcessRunner.h"
#include "Platform/Testing/TestSupport.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

namespace fs = std::filesystem;

inline fs::path makeTempFolder(const char* prefix)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    return fs::canonical(::mkdtemp(pattern.data()));
}

// Every git run of the tests, the client's included, sees a home folder and global configuration
// of its own, never the machine's.
class IsolatedGitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        home_ = makeTempFolder("korvel-git-home");
        for (const auto& entry : currentEnvironment()) {
            if (entry.starts_with("GIT_"))
                ::unsetenv(entry.substr(0, entry.find('=')).c_str());
        }
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        ::setenv("GIT_CONFIG_GLOBAL", (home_ / "gitconfig").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        std::ofstream(home_ / "gitconfig") << "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n";
    }
    void TearDown() override { fs::remove_all(home_); }

private:
    fs::path home_;
};

inline const bool isolated = (::testing::AddGlobalTestEnvironment(new IsolatedGitEnvironment), true);

using TempFolder = korvel::test::TempFolder;

inline void writeFile(const fs::path& file, std::string_view text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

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
        git({"add", "-A"});
        git({"commit", "-q", "-m", message});
    }
};

// Runs an awaitable to its end on a private event loop.
template<class T>
T await(asio::awaitable<T> operation)
{
    asio::io_context context;
    std::optional<T> value;
    std::exception_ptr failure;
    asio::co_spawn(context, std::move(operation), [&](std::exception_ptr error, T result) {
        failure = error;
        if (!error)
            value = std::move(result);
    });
    context.run();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

} // namespace korvel::testing
