#include "Vexo/Git/GitClient.h"
#include "Vexo/Git/GitError.h"
#include "Vexo/Git/Tests/GitTestSupport.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/steady_timer.hpp>

#include <sys/stat.h>

using namespace korvel;
using namespace korvel::testing;
using namespace std::chrono_literals;

namespace {

GitClient client(std::chrono::milliseconds timeout = 30s, fs::path executable = "/usr/bin/git")
{
    return GitClient(timeout, std::move(executable));
}

GitError errorOf(auto operation)
{
    try {
        await(std::move(operation));
    } catch (const GitError& error) {
        return error;
    }
    ADD_FAILURE() << "no GitError";
    return GitError(GitErrorCase::launching);
}

// A stand-in for git: a script that writes what it was given, then behaves as told.
fs::path fakeGit(const fs::path& folder, const std::string& body)
{
    auto script = folder / "git";
    writeFile(script, "#!/bin/sh\n" + body + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// A program that leaves a mark when it runs: what a hostile repository's configuration names.
struct Hook {
    TempFolder folder;
    fs::path marker = folder.path / "ran";
    fs::path program = folder.path / "hook";
    Hook()
    {
        writeFile(program, "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n");
        fs::permissions(program, fs::perms::owner_all);
    }
    bool ran() const { return fs::exists(marker); }
};

bool gone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

} // namespace

TEST(GitClientRoot, FindsTheNearestRepository)
{
    TempRepository repository;
    fs::create_directories(repository.path / "a" / "b");
    auto git = client();
    EXPECT_EQ(await(git.repositoryRoot(repository.path / "a" / "b")), repository.path);
    EXPECT_EQ(await(git.repositoryRoot(repository.path / "a" / "." / "b" / ".." / "b")), repository.path);
    EXPECT_EQ(await(git.repositoryRoot(repository.path.string() + "/a/")), repository.path);
    EXPECT_EQ(await(git.repositoryRoot(repository.path)), repository.path);

    // A ".git" file (a linked worktree or a submodule) makes a root too.
    TempFolder other;
    writeFile(other.path / "linked" / ".git", "gitdir: /elsewhere\n");
    EXPECT_EQ(await(git.repositoryRoot(other.path / "linked")), other.path / "linked");
    EXPECT_EQ(await(git.repositoryRoot(other.path)), std::nullopt);
}

TEST(GitClientRoot, RelativePaths)
{
    EXPECT_EQ(GitClient::relativePath("/work/proj", "/work/proj"), ".");
    EXPECT_EQ(GitClient::relativePath("/work/proj/", "/work/proj"), ".");
    EXPECT_EQ(GitClient::relativePath("/work/proj/src/a b.txt", "/work/proj/"), "src/a b.txt");
}

TEST(GitClientEnvironment, DropsRepositoryPointers)
{
    auto environment = GitClient::gitEnvironment({"PATH=/bin", "GIT_DIR=/elsewhere", "GIT_WORK_TREE=/w",
        "GIT_INDEX_FILE=/i", "GIT_OBJECT_DIRECTORY=/o", "GIT_CONFIG_COUNT=1", "GIT_EXTERNAL_DIFF=x",
        "GIT_CONFIG_GLOBAL=/home/me/g", "GIT_OPTIONAL_LOCKS=1", "GITHUB=kept"});
    std::sort(environment.begin(), environment.end());
    EXPECT_EQ(environment, (std::vector<std::string>{
                               "GITHUB=kept", "GIT_CONFIG_GLOBAL=/home/me/g", "GIT_OPTIONAL_LOCKS=0", "PATH=/bin"}));
}

TEST(GitClientStatus, ReadsRealRepositories)
{
    TempRepository repository;
    auto git = client();

    // The initial commit has not been made yet.
    repository.write("first.txt");
    auto initial = await(git.repository(repository.path));
    EXPECT_FALSE(initial.hasCommits);
    EXPECT_EQ(initial.branch, "main");
    EXPECT_EQ(initial.root, repository.path.string());
    EXPECT_EQ(initial.untracked, (std::vector<GitChange>{{"first.txt", "?"}}));

    repository.write("keep.txt");
    repository.write("old name.txt", "a long enough text for rename detection\n");
    repository.write(".gitignore", "build/\n");
    repository.commit("first");
    repository.git({"mv", "old name.txt", "new  name.txt"});
    repository.write("keep.txt", "changed\n");
    repository.write("untracked dir/one.txt");
    repository.write("build/out.o");

    auto status = await(git.status(repository.path));
    EXPECT_EQ(status, (GitStatus{"main", true, true, true, 0, 0}));

    auto facts = await(git.repository(repository.path));
    EXPECT_TRUE(facts.hasCommits);
    EXPECT_EQ(facts.staged, (std::vector<GitChange>{{"new  name.txt", "R"}}));
    EXPECT_EQ(facts.unstaged, (std::vector<GitChange>{{"keep.txt", "M"}}));
    EXPECT_EQ(facts.untracked, (std::vector<GitChange>{{"untracked dir/", "?"}}));

    auto paths = await(git.paths(repository.path));
    EXPECT_EQ(paths.state("new  name.txt"), GitPaths::State::staged);
    EXPECT_EQ(paths.state("keep.txt"), GitPaths::State::modified);
    EXPECT_EQ(paths.state("untracked dir/one.txt"), GitPaths::State::untracked);
    EXPECT_EQ(paths.state("build/out.o"), GitPaths::State::ignored);
    EXPECT_EQ(paths.state("old name.txt"), std::nullopt);

    auto item = await(git.itemGit(repository.path, repository.path));
    EXPECT_EQ(item.branch, "main");
    EXPECT_EQ(item.change, ItemGit::Change::modified);
    ASSERT_TRUE(item.commit);
    EXPECT_EQ(item.commit->subject, "first");
    auto never = await(git.itemGit(repository.path / "untracked dir", repository.path));
    EXPECT_EQ(never.change, ItemGit::Change::untracked);
    EXPECT_EQ(never.commit, std::nullopt);
}

TEST(GitClientStatus, UnmergedAndDetached)
{
    TempRepository repository;
    repository.write("file.txt", "base\n");
    repository.commit("base");
    repository.git({"checkout", "-q", "-b", "other"});
    repository.write("file.txt", "other\n");
    repository.commit("other");
    repository.git({"checkout", "-q", "main"});
    repository.write("file.txt", "main\n");
    repository.commit("main");
    repository.git({"merge", "-q", "other"}, false);

    auto git = client();
    auto status = await(git.status(repository.path));
    EXPECT_TRUE(status.hasModified);
    auto facts = await(git.repository(repository.path));
    EXPECT_EQ(facts.unstaged, (std::vector<GitChange>{{"file.txt", "U"}}));
    EXPECT_EQ(await(git.paths(repository.path)).state("file.txt"), GitPaths::State::modified);

    repository.git({"merge", "--abort"});
    repository.git({"checkout", "-q", "--detach", "HEAD~1"});
    auto head = repository.git({"rev-parse", "HEAD"});
    EXPECT_EQ(await(git.status(repository.path)).branch, head.substr(0, 7));
    EXPECT_EQ(await(git.repository(repository.path)).branch, head.substr(0, 7));
    auto branches = await(git.branches(repository.path));
    EXPECT_EQ(branches.current, std::nullopt);
    EXPECT_EQ(branches.local.size(), 2u);
}

TEST(GitClientHistory, CommitsBranchesStashesWorktrees)
{
    TempRepository repository;
    for (int i = 1; i <= 3; ++i) {
        repository.write("file.txt", std::to_string(i));
        repository.commit("commit " + std::to_string(i));
    }
    repository.git({"branch", "feature", "HEAD~1"});
    repository.write("file.txt", "stashed");
    repository.git({"stash", "push", "-q", "-m", "my work"});
    repository.write("file.txt", "stashed again");
    repository.git({"stash", "push", "-q"});
    TempFolder worktreeParent;
    auto worktreePath = worktreeParent.path / "wt";
    repository.git({"worktree", "add", "-q", "--detach", worktreePath.string(), "HEAD~2"});

    auto git = client();
    auto commits = await(git.commits(repository.path, 0, 100));
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits[0].subject, "commit 3");
    EXPECT_EQ(commits[0].author, "Test");
    auto page = await(git.commits(repository.path, 1, 1));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].subject, "commit 2");

    auto branches = await(git.branches(repository.path));
    EXPECT_EQ(branches.current, "main");
    EXPECT_EQ(branches.local, (std::vector<std::string>{"main", "feature"}));

    auto stashes = await(git.stashes(repository.path));
    ASSERT_EQ(stashes.size(), 2u);
    EXPECT_EQ(stashes[0].ref, "stash@{0}");
    EXPECT_EQ(stashes[0].branch, "main");
    EXPECT_TRUE(stashes[0].message.starts_with("WIP on main: ")) << stashes[0].message;
    EXPECT_EQ(stashes[1].message, "my work");
    EXPECT_EQ(stashes[1].branch, "main");

    auto worktrees = await(git.worktrees(repository.path));
    ASSERT_EQ(worktrees.size(), 2u);
    EXPECT_EQ(worktrees[0], (GitWorktree{repository.path.string(), "main"}));
    EXPECT_EQ(worktrees[1].path, worktreePath.string());
    EXPECT_EQ(worktrees[1].branch, repository.git({"rev-parse", "HEAD~2"}).substr(0, 7));
    // A linked worktree is a root of its own.
    EXPECT_EQ(await(git.repositoryRoot(worktreePath)), worktreePath);
    EXPECT_EQ(await(git.status(worktreePath)).branch, worktrees[1].branch);
}

TEST(GitClientSafety, HostileNamesKeepEveryRecordWhole)
{
    // Author names and messages may hold the unit separator, a worktree's path line breaks: none of
    // them may hide a commit, forge a date or invent a worktree.
    TempRepository repository;
    const std::vector<std::string> authors{"Eve\x1f" "0\x1f" "Eve", "Mal\x1fnot a time", "Ann Lee"};
    for (const auto& author : authors)
        repository.git({"-c", "user.name=" + author, "commit", "-q", "--allow-empty", "-m", "by " + author});
    repository.write("file.txt", "stashed");
    repository.git({"add", "file.txt"});
    repository.git({"stash", "push", "-q", "-m", "odd\x1f" "1\x1fmessage"});
    TempFolder worktreeParent;
    auto worktreePath = worktreeParent.path / "wt\n\nworktree /etc";
    repository.git({"worktree", "add", "-q", "--detach", worktreePath.string()});

    auto git = client();
    auto commits = await(git.commits(repository.path, 0, 100));
    ASSERT_EQ(commits.size(), 3u);
    for (std::size_t index = 0; index < commits.size(); ++index) {
        const auto& author = authors[authors.size() - 1 - index];
        EXPECT_EQ(commits[index].author, author);
        EXPECT_EQ(commits[index].subject, "by " + author);
        auto committed = std::stoll(repository.git({"log", "-1", "--format=%ct", commits[index].hash}));
        EXPECT_EQ(commits[index].date, std::chrono::system_clock::time_point(std::chrono::seconds(committed)));
    }

    auto stashes = await(git.stashes(repository.path));
    ASSERT_EQ(stashes.size(), 1u);
    EXPECT_EQ(stashes[0].message, "odd\x1f" "1\x1fmessage");
    EXPECT_EQ(stashes[0].branch, "main");

    auto worktrees = await(git.worktrees(repository.path));
    ASSERT_EQ(worktrees.size(), 2u);
    EXPECT_EQ(worktrees[0].path, repository.path.string());
    EXPECT_EQ(worktrees[1].path, worktreePath.string());
}

TEST(GitClientSafety, HostileRepositoryRunsNothing)
{
    TempRepository repository;
    Hook hook;
    repository.write(".gitattributes", "*.txt filter=evil\n");
    repository.write("a.txt", "one\n");
    repository.commit("base");
    repository.git({"config", "core.fsmonitor", hook.program.string()});
    repository.git({"config", "filter.evil.clean", hook.program.string()});
    repository.git({"config", "filter.evil.required", "true"});
    repository.git({"config", "log.showSignature", "true"});
    repository.git({"config", "gpg.program", hook.program.string()});
    // Same size, new content: git must hash the file again, which would run the clean filter.
    repository.write("a.txt", "two\n");

    auto git = client();
    EXPECT_TRUE(await(git.status(repository.path)).hasModified);
    await(git.repository(repository.path));
    await(git.paths(repository.path));
    await(git.commits(repository.path, 0, 10));
    await(git.stashes(repository.path));
    await(git.itemGit(repository.path / "a.txt", repository.path));
    EXPECT_FALSE(hook.ran());

    // The user's own git does run it, so the fixture is really hostile.
    repository.git({"status"}, false);
    EXPECT_TRUE(hook.ran());
}

TEST(GitClientSafety, FilterDriversAreReadOncePerConfiguration)
{
    TempRepository repository;
    repository.write("a.txt");
    repository.commit("base");
    TempFolder tools;
    auto log = tools.path / "runs";
    auto git = client(30s, fakeGit(tools.path, "echo \"$*\" >> '" + log.string() + "'\nexec /usr/bin/git \"$@\""));
    auto configReads = [&] {
        std::ifstream runs(log);
        int count = 0;
        for (std::string line; std::getline(runs, line);)
            count += line.find(" config ") != std::string::npos;
        return count;
    };

    await(git.status(repository.path));
    await(git.paths(repository.path));
    await(git.itemGit(repository.path / "a.txt", repository.path));
    EXPECT_EQ(configReads(), 1);

    // A filter defined afterwards is seen: the changed configuration is read again.
    Hook hook;
    repository.write(".gitattributes", "*.txt filter=evil\n");
    repository.git({"config", "filter.evil.clean", hook.program.string()});
    repository.write("a.txt", "two\n");
    await(git.status(repository.path));
    await(git.status(repository.path));
    EXPECT_EQ(configReads(), 2);
    EXPECT_FALSE(hook.ran());
}

TEST(GitClientSafety, InheritedGitDirIsIgnored)
{
    TempRepository repository;
    repository.write("here.txt");
    TempRepository other;
    ::setenv("GIT_DIR", (other.path / ".git").c_str(), 1);
    ::setenv("GIT_WORK_TREE", other.path.c_str(), 1);
    auto git = client();
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    EXPECT_TRUE(await(git.status(repository.path)).hasUntracked);
}

TEST(GitClientSafety, NonUtf8FileNameKeepsTheOthersReadable)
{
    TempRepository repository;
    repository.write("base.txt");
    repository.commit("base");
    repository.write("caf\xe9.txt"); // Latin-1
    repository.write("fine.txt");
    repository.write("base.txt", "changed\n");
    auto git = client();
    auto status = await(git.status(repository.path));
    EXPECT_TRUE(status.hasUntracked);
    EXPECT_TRUE(status.hasModified);
    auto facts = await(git.repository(repository.path));
    EXPECT_EQ(facts.untracked, (std::vector<GitChange>{{"caf\uFFFD.txt", "?"}, {"fine.txt", "?"}}));
    auto paths = await(git.paths(repository.path));
    EXPECT_EQ(paths.state("fine.txt"), GitPaths::State::untracked);
    EXPECT_EQ(paths.state("base.txt"), GitPaths::State::modified);
}

TEST(GitClientFailures, ExitStatusTimeoutLaunchAndBadOutput)
{
    TempFolder folder;
    TempRepository repository;

    auto failing = fakeGit(folder.path, "echo '# branch.head main'; exit 1");
    EXPECT_EQ(errorOf(client(30s, failing).status(repository.path)), GitError::failed(1));

    auto noHeader = fakeGit(folder.path, "echo '1 .M N... 1 1 1 a a f'");
    EXPECT_EQ(errorOf(client(30s, noHeader).status(repository.path)), GitError(GitErrorCase::readingOutput));

    EXPECT_EQ(errorOf(client(30s, folder.path / "missing").status(repository.path)), GitError(GitErrorCase::launching));

    auto flooding = fakeGit(folder.path, "exec yes");
    GitClient bounded(30s, flooding, 100000);
    EXPECT_EQ(errorOf(bounded.commits(repository.path, 0, 1)), GitError(GitErrorCase::readingOutput));

    auto pidFile = folder.path / "pid";
    auto sleeping = fakeGit(folder.path, "echo '# branch.head main'; sleep 60 & echo $! > '" + pidFile.string() + "'; wait; exit 3");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf(client(300ms, sleeping).commits(repository.path, 0, 1)), GitError(GitErrorCase::timedOut));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    pid_t grandchild = 0;
    std::ifstream(pidFile) >> grandchild;
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(korvel::test::waitUntil([&] { return gone(grandchild); }, 5s, 10ms)) << "the timeout ends what git started";
}

TEST(GitClientFailures, ArgumentsAsTheCommandTable)
{
    TempFolder folder;
    TempRepository repository;
    auto arguments = folder.path / "arguments";
    auto recording = fakeGit(folder.path, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + arguments.string() + "'; pwd >> '" + arguments.string() + "'");
    await(client(30s, recording).commits(repository.path, 100, 100));
    std::ifstream in(arguments);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"-c", "core.fsmonitor=false", "-c", "log.showSignature=false",
                         "--no-optional-locks", "log", "-z", "--format=%h%x00%an%x00%ct%x00%s", "--skip=100", "-n",
                         "100", repository.path.string()}));
}

TEST(GitClientFailures, CancellationTerminatesGit)
{
    TempFolder folder;
    TempRepository repository;
    auto started = folder.path / "started";
    auto sleeping = fakeGit(folder.path, "touch '" + started.string() + "'; exec sleep 60");
    auto git = client(30s, sleeping);

    asio::io_context context;
    asio::cancellation_signal signal;
    std::exception_ptr failure;
    asio::co_spawn(context, git.commits(repository.path, 0, 100),
        asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr error, std::vector<GitCommit>) { failure = error; }));
    asio::steady_timer poll(context);
    std::function<void()> waitForStart = [&] {
        poll.expires_after(5ms);
        poll.async_wait([&](std::error_code) {
            if (fs::exists(started))
                signal.emit(asio::cancellation_type::terminal);
            else
                waitForStart();
        });
    };
    waitForStart();
    auto start = std::chrono::steady_clock::now();
    context.run_for(20s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const GitError& error) {
        EXPECT_EQ(error, GitError::failed(SIGTERM));
    }
}
