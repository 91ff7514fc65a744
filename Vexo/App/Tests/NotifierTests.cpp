#include "Vexo/App/Notifier.h"

#include "Vexo/App/Tests/RecordingServer.h"
#include "Vexo/App/Tests/AppTestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace korvel;


struct NotifierTest : ::testing::Test {
    void SetUp() override
    {
        test::coreApplication();
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no D-Bus session";
        ASSERT_TRUE(server.start());
        notifier = std::make_unique<Notifier>();
        notifier->now = [this] { return now; };
    }
    RecordingServer server;
    std::unique_ptr<Notifier> notifier;
    Notifier::Clock::time_point now{};
};

TEST_F(NotifierTest, TextsGoOutAsPlainTextAndAClickGivesTheTab)
{
    const UUID tab = UUID::make();
    std::optional<UUID> clicked;
    notifier->onClick = [&](const UUID& id) { clicked = id; };

    notifier->post({tab, "make <b>done</b>\x1b]0;x\x07", "<a href=\"x\">link</a> & more\nline two"});
    notifier->post({std::nullopt, "Hidden session", "started"});
    ASSERT_TRUE(test::pumpUntil([&] { return server.posted.size() == 2; }));
    EXPECT_EQ(server.posted[0].summary.toStdString(), "make <b>done</b>\u241B]0;x\u2407");
    EXPECT_EQ(server.posted[0].body, "&lt;a href=&quot;x&quot;&gt;link&lt;/a&gt; &amp; more\nline two");
    EXPECT_EQ(server.posted[0].actions, (QStringList{"default", "Show"}));
    EXPECT_TRUE(server.posted[1].actions.isEmpty());

    // A click on the tabless one calls nothing; on the tab's one, gives its tab.
    server.invoke(2, "default");
    server.invoke(1, "default");
    ASSERT_TRUE(test::pumpUntil([&] { return clicked.has_value(); }));
    EXPECT_EQ(*clicked, tab);
}

TEST_F(NotifierTest, OutsideTextIsDrawnVisiblyAndBounded)
{
    // A direction override would make "gpj.exe" read as "exe.jpg"; C1 controls and a line break
    // in a summary are shown, not obeyed.
    const std::string title = "photo\u202Egpj.exe \xC2\x9B" "2J\nnext\tcol\xFF";
    std::string body = "\u2066body\u2069\n";
    while (body.size() < 60000)
        body += "e\u0301";
    notifier->post({UUID::make(), title, body});
    notifier->post({UUID::make(), std::string(Notifier::summaryLimit, 's'), std::string(Notifier::bodyLimit, 'b')});
    ASSERT_TRUE(test::pumpUntil([&] { return server.posted.size() == 2; }));

    EXPECT_EQ(server.posted[0].summary.toStdString(), "photo\uFFFDgpj.exe \uFFFD" "2J\u240Anext\u2409col\uFFFD");
    const std::string sent = server.posted[0].body.toStdString();
    EXPECT_EQ(sent.rfind("\uFFFDbody\uFFFD\n", 0), 0u) << sent.substr(0, 40);
    // Cut between whole characters: the "e" at the limit goes with its accent, the ellipsis takes
    // its place, and an "e" never loses its accent.
    EXPECT_EQ(size_t(server.posted[0].body.toUcs4().size()), Notifier::bodyLimit);
    EXPECT_TRUE(sent.ends_with("e\u0301\u2026")) << sent.substr(sent.size() - 12);

    // Texts at the limits go out whole.
    EXPECT_EQ(server.posted[1].summary.toStdString(), std::string(Notifier::summaryLimit, 's'));
    EXPECT_EQ(server.posted[1].body.toStdString(), std::string(Notifier::bodyLimit, 'b'));
}

TEST_F(NotifierTest, EachTabIsLimitedToAFewNotificationsAtATime)
{
    const UUID noisy = UUID::make(), quiet = UUID::make();
    for (int i = 0; i < 10; ++i)
        notifier->post({noisy, "bell", std::to_string(i)});
    notifier->post({quiet, "quiet", ""});
    now += Notifier::burstWindow;
    notifier->post({noisy, "bell", "later"});
    ASSERT_TRUE(test::pumpUntil([&] { return server.posted.size() == size_t(Notifier::burstLimit) + 2; }));
    QStringList bodies;
    for (const auto& posted : server.posted)
        bodies << posted.body;
    EXPECT_EQ(bodies, (QStringList{"0", "1", "2", "", "later"}));
}
