#include "Vexo/Git/RepositoryWatcher.h"

#include "Platform/FileEvents/FolderWatch.h"
#include "Platform/Runtime/Executors.h"

namespace korvel {

RepositoryWatcher::RepositoryWatcher(double latency, asio::any_io_executor executor, std::size_t watchBudget)
    : latency(latency), executor_(executor ? executor : poolExecutor()), watchBudget_(watchBudget)
{
}

std::shared_ptr<NewestStream<ChangeNotice>> RepositoryWatcher::changes(std::filesystem::path folder)
{
    auto notices = NewestStream<ChangeNotice>::make();
    std::weak_ptr<NewestStream<ChangeNotice>> weakNotices = notices;
    FolderWatch::Options options;
    options.latency = std::chrono::milliseconds(static_cast<long long>(latency * 1000));
    options.watchBudget = watchBudget_;
    auto watch = FolderWatch::start(executor_, folder, options,
        [weakNotices] {
            if (auto notices = weakNotices.lock())
                notices->yield({});
        },
        [weakNotices](std::error_code reason) {
            if (auto notices = weakNotices.lock()) {
                notices->yield(ChangeNotice{reason});
                notices->finish();
            }
        });
    notices->onTermination([watch] { watch->stop(); });
    return notices;
}

} // namespace korvel
