#include "Vexo/Git/RepositoryWatcher.h"

#include "Platform/FileEvents/FolderWatch.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/Executors.h"
#include "Vexo/Git/GitClient.h"

#include <asio/co_spawn.hpp>

#include <atomic>
#include <mutex>
#include <set>
#include <system_error>

namespace korvel {

namespace {

const Logger log{"RepositoryWatcher"};

// Once per folder and process: the prompt's watcher and the files pane's watch the same roots.
void logIncomplete(const std::filesystem::path& folder, FolderWatch::Shortfall shortfall, std::size_t budget)
{
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard lock(mutex);
        if (!logged.insert(folder.string()).second)
            return;
    }
    if (shortfall == FolderWatch::Shortfall::budget)
        log.notice("{} holds more than {} folders; the rest are not watched and are read again at each prompt",
            folder.string(), budget);
    else
        log.notice("the system's inotify limit is reached while watching {} (fs.inotify.max_user_watches); "
                   "unwatched folders are read again at each prompt",
            folder.string());
}

} // namespace

RepositoryWatcher::RepositoryWatcher(double latency, asio::any_io_executor executor, std::size_t watchBudget)
    : latency(latency), executor_(executor ? executor : poolExecutor()), watchBudget_(watchBudget),
      git_(std::make_shared<GitClient>(std::chrono::seconds(30)))
{
}

std::shared_ptr<NewestStream<ChangeNotice>> RepositoryWatcher::changes(std::filesystem::path folder)
{
    auto notices = NewestStream<ChangeNotice>::make();
    std::weak_ptr<NewestStream<ChangeNotice>> weakNotices = notices;
    std::error_code error;
    const bool isRepository = std::filesystem::exists(folder / ".git", error);

    FolderWatch::Options options;
    options.latency = std::chrono::milliseconds(static_cast<long long>(latency * 1000));
    options.watchBudget = watchBudget_;
    options.exclusionsFollow = isRepository;
    // Readers read first and then ask for changes: the walk's end is their cue to read again.
    options.reportWhenReady = true;
    const auto budget = options.watchBudget;
    // The stream keeps only the newest notice, so once the watch misses folders every later notice
    // says so: a change reported right after the shortfall must not hide it.
    auto incomplete = std::make_shared<std::atomic<bool>>(false);
    auto watch = FolderWatch::start(executor_, folder, std::move(options),
        [weakNotices, incomplete] {
            if (auto notices = weakNotices.lock())
                notices->yield(ChangeNotice{std::nullopt, incomplete->load()});
        },
        [weakNotices](std::error_code reason) {
            if (auto notices = weakNotices.lock()) {
                notices->yield(ChangeNotice{reason});
                notices->finish();
            }
        },
        [weakNotices, folder, budget, incomplete](FolderWatch::Shortfall shortfall) {
            logIncomplete(folder, shortfall, budget);
            incomplete->store(true);
            if (auto notices = weakNotices.lock())
                notices->yield(ChangeNotice{std::nullopt, true});
        });
    notices->onTermination([watch] { watch->stop(); });
    if (!isRepository)
        return notices;

    // The watch starts at once, so no change after this call is missed; git then says once which
    // folders it ignores, and they are left out, so a large ignored tree (node_modules, build
    // output) cannot spend the budget.
    auto ignored = [](std::shared_ptr<GitClient> git, std::filesystem::path root) -> asio::awaitable<std::vector<std::filesystem::path>> {
        try {
            co_return co_await git->ignoredFolders(root);
        } catch (const std::exception&) {
            co_return std::vector<std::filesystem::path>{}; // every folder is watched, within the budget
        }
    };
    std::weak_ptr<FolderWatch> weakWatch = watch;
    asio::co_spawn(executor_, ignored(git_, folder),
        [weakWatch](std::exception_ptr, std::vector<std::filesystem::path> excluded) {
            if (auto watch = weakWatch.lock())
                watch->exclude(std::move(excluded));
        });
    return notices;
}

} // namespace korvel
