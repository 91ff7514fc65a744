/*
 * Checks the Keychain against a Secret Service started for each test, and once with no service to
 * reach. The calls are coroutines, so the await helpers run them on the pool and block the test
 * thread for the result.
 */
#include "Platform/Runtime/Executors.h"
#include "Platform/Testing/SecretServiceSession.h"
#include "Platform/Testing/TestSupport.h"
#include "Vexo/Remote/Keychain.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

namespace korvel {
namespace {

// get() rethrows what the operation threw, which is how EXPECT_THROW sees a KeychainError.
template<class T>
T await(asio::awaitable<T> operation)
{
    return asio::co_spawn(poolExecutor(), std::move(operation), asio::use_future).get();
}
inline void await(asio::awaitable<void> operation)
{
    asio::co_spawn(poolExecutor(), std::move(operation), asio::use_future).get();
}

// A Secret Service of the test's own.
struct KeyringFixture : ::testing::Test {
    test::SecretServiceSession secrets;

    void SetUp() override { ASSERT_TRUE(secrets.start()); }
};

TEST_F(KeyringFixture, StoresReplacesListsAndDeletesSecrets)
{
    Keychain paired("remote-tabs.paired-macs");
    Keychain hosts("remote-tabs.hosts");
    EXPECT_EQ(paired.service(), "dev.korvel.Korvel.remote-tabs.paired-macs");
    EXPECT_EQ(await(paired.secret("nobody")), std::nullopt);
    EXPECT_TRUE(await(paired.entries()).empty());

    // Zeros inside and at the end show that the full length is kept and nothing stops at a zero
    // byte.
    std::vector<uint8_t> binary{0, 1, 2, 0xff, 0};
    await(paired.store(binary, "A", "first"));
    await(paired.store({9, 9}, "A", "second"));
    // The same account in the other family must neither appear in the first one's entries nor go
    // when "A" is removed there.
    await(hosts.store({7}, "A", "elsewhere"));
    EXPECT_EQ(await(paired.secret("A")), (std::vector<uint8_t>{9, 9}));
    auto entries = await(paired.entries());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].account, "A");
    EXPECT_EQ(entries[0].label, "second");
    EXPECT_GT(entries[0].created, 0);

    await(paired.store(binary, "B", ""));
    EXPECT_EQ(await(paired.secret("B")), binary);
    await(paired.remove("A"));
    // Removing an item that is already gone must not throw.
    await(paired.remove("A"));
    EXPECT_EQ(await(paired.secret("A")), std::nullopt);
    EXPECT_EQ(await(hosts.secret("A")), (std::vector<uint8_t>{7}));
    EXPECT_EQ(await(paired.entries()).size(), 1u);
}

TEST(Keychain, WithoutASecretServiceEveryCallFails)
{
    test::TempFolder empty{"korvel-nobus"};
    test::ScopedEnvironment environment;
    // The address names a socket that does not exist in the fresh folder, so connecting to the bus
    // fails.
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (empty.path / "no-bus").string());
    Keychain store("remote-tabs.hosts");
    EXPECT_THROW(await(store.secret("A")), KeychainError);
    EXPECT_THROW(await(store.store({1}, "A", "x")), KeychainError);
    EXPECT_THROW(await(store.entries()), KeychainError);
}

} // namespace
} // namespace korvel
