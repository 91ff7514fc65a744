#include "Platform/Secrets/SecretService.h"
#include "Platform/Testing/SecretServiceSession.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

struct KeyringSession : ::testing::Test {
    test::SecretServiceSession secrets;

    void SetUp() override { ASSERT_TRUE(secrets.start()); }
    void startKeyring() { ASSERT_TRUE(secrets.startKeyring()); }
};

TEST_F(KeyringSession, ARestartedKeyringDaemonIsUsedWithoutRestarting)
{
    SecretService service("dev.korvel.Korvel.tests");
    service.store({1, 2, 3}, "A", "first");
    ASSERT_EQ(service.lookup("A"), (std::vector<uint8_t>{1, 2, 3}));

    // The daemon goes away: calls fail as unavailable.
    secrets.stopKeyring();
    try {
        service.lookup("A");
        ADD_FAILURE() << "a lookup without a Secret Service succeeded";
    } catch (const SecretService::Failure& failure) {
        EXPECT_EQ(failure.code, -1);
    }

    // A new daemon on the same bus: the next calls reach it.
    ASSERT_NO_FATAL_FAILURE(startKeyring());
    EXPECT_EQ(service.lookup("A"), (std::vector<uint8_t>{1, 2, 3}));
    service.store({4}, "B", "second");
    EXPECT_EQ(service.items().size(), 2u);
    service.remove("A");
    EXPECT_EQ(service.lookup("A"), std::nullopt);

    // And again, this time without a failed call in between.
    secrets.stopKeyring();
    ASSERT_NO_FATAL_FAILURE(startKeyring());
    EXPECT_EQ(service.lookup("B"), (std::vector<uint8_t>{4}));
}

} // namespace
} // namespace korvel
