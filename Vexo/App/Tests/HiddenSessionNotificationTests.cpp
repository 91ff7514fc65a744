// The delegate's remote-tab host: a hidden session that starts is announced, without a tab.
#include "Vexo/App/AppDelegate.h"

#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Testing/TestSupport.h"
#include "Resources/Localized.h"
#include "Vexo/App/Tests/RecordingServer.h"
#include "Vexo/Remote/HiddenSession.h"
#include "Vexo/Remote/RemoteTabHost.h"

#include <QApplication>
#include <sys/wait.h>
#include <gtest/gtest.h>

using namespace korvel;

// Follows one hidden session through a launched delegate: added to the host, announced on the
// recording server, ended, then torn down. isServing() is checked at each stage, since it turns
// true with the session and false again with its end.
TEST(HiddenSessionNotification, AStartedHiddenSessionIsAnnouncedUnderItsMachinesNameWithoutATab)
{
    test::TempFolder home;
    test::ScopedEnvironment environment;
    environment.set("HOME", home.path.string());
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("XDG_STATE_HOME", std::nullopt);
    environment.set("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR);
    // Qt reads this while the application is constructed, so it is set before that.
    environment.set("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // outlast it.
    static int argc = 1;
    static char name[] = "hidden-session-notification-tests";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no D-Bus session";
    // Declared before the delegate and the session, and installed before either is made, so that
    // it is there for all they post and is destroyed after them.
    qt::QtMainContext mainContext;
    mainContext.installAsMainExecutor();
    RecordingServer server;
    ASSERT_TRUE(server.start());

    auto delegate = std::make_shared<AppDelegate>(FirstFrameTiming{}, nullptr);
    delegate->completeLaunch();
    ASSERT_TRUE(delegate->remoteTabHost);
    EXPECT_FALSE(delegate->isServing());

    // No machine name is given, which is why the title expected below carries the text for an
    // unnamed one.
    HiddenSession::Options options;
    options.executable = "/bin/sh";
    options.workingDirectory = home.path.string();
    options.baseEnvironment = std::map<std::string, std::string>{{"HOME", home.path.string()}, {"PATH", "/usr/bin:/bin"}};
    auto session = HiddenSession::make(options);
    delegate->remoteTabHost->addHiddenSession(session);
    EXPECT_TRUE(delegate->isServing());
    // Nothing else runs the event loop here, so the wait turns it at each try.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !server.posted.empty();
    }));
    EXPECT_EQ(server.posted[0].summary.toStdString(),
              localizedFormat("hiddenSessions.notification.title ", localized("hiddenSessions.unnamedMac")));
    EXPECT_EQ(server.posted[0].body.toStdString(), localized("hiddenSessions.notification.body"));
    // Nothing to bring forward: no click action.
    EXPECT_TRUE(server.posted[0].actions.isEmpty());

    // This call alone ends the serving: the shell is hung up only further down.
    delegate->remoteTabHost->hiddenSessionEnded(session);
    EXPECT_FALSE(delegate->isServing());
    // The shell's threads post to the main executor until the shell is gone: let them finish
    // before the executor and the application go.
    pid_t shell = session->shell()->processID();
    session->hangUp();
    std::weak_ptr<HiddenSession> gone = session;
    session.reset();
    delegate.reset();
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        // waitpid gives 0 while the shell runs, its id once reaped here, and -1 if it was already
        // reaped elsewhere, so anything but 0 means gone. It is asked only after the session has
        // expired, so as not to take the exit status from under it.
        return gone.expired() && ::waitpid(shell, nullptr, WNOHANG) != 0;
    }));
    // Delivers what was posted after the last turn of the loop, while the application still
    // exists.
    QCoreApplication::sendPostedEvents();
}
