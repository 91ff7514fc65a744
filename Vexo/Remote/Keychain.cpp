/*
 * Blocking secret-store calls become awaitable ones here. Each operation packs its arguments into
 * a closure, and offMain runs that closure on the pool and carries its result or failure back to
 * the awaiting coroutine. The shared state is the one service_ object, whose service name the
 * constructor builds from the bundle identifier, a dot and the family name.
 */
#include "Vexo/Remote/Keychain.h"

#include "Platform/Paths/Paths.h"
#include "Platform/Runtime/AwaitOn.h"
#include "Platform/Runtime/Executors.h"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

namespace korvel {

namespace {

// Runs a blocking store call on the pool; its failures become KeychainError.
template<class F>
auto offMain(F f) -> asio::awaitable<std::invoke_result_t<F>>
{
    using Result = std::invoke_result_t<F>;
    auto body = [f = std::move(f)]() mutable -> asio::awaitable<Result> {
        try {
            co_return f();
        } catch (const SecretService::Failure& failure) {
            // Only Failure is translated, keeping its code and text; other exceptions pass through
            // as they are.
            throw KeychainError(failure.code, failure.what());
        }
    };
    co_return co_await awaitOn(poolExecutor(), std::move(body));
}

} // namespace

Keychain::Keychain(const std::string& name)
    : service_(std::string(paths::bundleIdentifier()) + "." + name)
{
}

asio::awaitable<std::optional<std::vector<uint8_t>>> Keychain::secret(std::string account)
{
    // The closure copies the account but holds a bare this, so the Keychain must outlive the
    // awaited call.
    auto read = [this, account] { return service_.lookup(account); };
    co_return co_await offMain(read);
}

asio::awaitable<void> Keychain::store(std::vector<uint8_t> secret, std::string account, std::string label)
{
    auto write = [this, secret, account, label] { service_.store(secret, account, label); };
    co_await offMain(write);
}

asio::awaitable<std::vector<KeychainEntry>> Keychain::entries()
{
    auto list = [this] {
        std::vector<KeychainEntry> out;
        for (auto& item : service_.items()) {
            out.push_back({std::move(item.account), std::move(item.label), item.created});
        }
        return out;
    };
    co_return co_await offMain(list);
}

asio::awaitable<void> Keychain::remove(std::string account)
{
    auto erase = [this, account] { service_.remove(account); };
    co_await offMain(erase);
}

} // namespace korvel
