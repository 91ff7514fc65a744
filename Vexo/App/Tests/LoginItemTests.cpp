/*
 * Checks how the login item builds the Exec value of its desktop entry, and how its status follows
 * the entry file on disk. The switching tests work in a temporary folder: they enable or disable
 * the item, then read the file back, so the file itself is what they judge. A failure to write has
 * to arrive as a typed error.
 */
#include "Vexo/App/LoginItem.h"

#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(LoginItemTest, TheProgramPathIsQuotedAndEscapedForExec)
{
    struct Case { std::string program, exec; };
    // Two layers of escaping stack up: `$` gets two backslashes and a literal backslash becomes
    // four. A percent sign is doubled without needing quotes.
    for (const auto& [program, exec] : std::vector<Case>{
             {"/usr/bin/korvel", "/usr/bin/korvel"},
             {"/opt/My Apps/korvel", "\"/opt/My Apps/korvel\""},
             {"/opt/$HOME/k`x`", "\"/opt/\\\\$HOME/k\\\\`x\\\\`\""},
             {"/opt/a\"b\\c", "\"/opt/a\\\\\"b\\\\\\\\c\""},
             {"/opt/100%/korvel", "/opt/100%%/korvel"},
         })
        EXPECT_EQ(LoginItem::execArgument(program), exec) << program;
}

TEST(LoginItemTest, SwitchingFollowsTheEntrysState)
{
    test::TempFolder folder;
    const auto entry = folder.path / "autostart" / "dev.korvel.Korvel.desktop";
    LoginItem item(entry, "/opt/My Apps/korvel");

    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    item.setEnabled(false); // nothing to remove: no failure
    item.setEnabled(true);
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    const std::string text = test::readFile(entry);
    // The newlines on both sides make this match the whole line, not part of another.
    EXPECT_NE(text.find("\nExec=\"/opt/My Apps/korvel\" --login-item\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);

    item.setEnabled(false);
    EXPECT_FALSE(std::filesystem::exists(entry));

    // Turned off by the user: switching on keeps the user's choice, switching off removes it.
    test::writeFile(entry, "[Desktop Entry]\nType=Application\nExec=korvel --login-item\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItem::Status::requiresApproval);
    item.setEnabled(true);
    EXPECT_NE(test::readFile(entry).find("Hidden=true"), std::string::npos);
    item.setEnabled(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(LoginItemTest, FailuresAreTyped)
{
    test::TempFolder folder;
    // With a plain file named `autostart`, the entry's parent cannot be a folder, so enabling must
    // fail.
    test::writeFile(folder.path / "autostart", "a file where the folder should be");
    LoginItem blocked(folder.path / "autostart" / "k.desktop", "/bin/korvel");
    try {
        blocked.setEnabled(true);
        FAIL() << "no error";
    } catch (const TypedError<LoginItemError>& error) {
        EXPECT_EQ(errorLogText(error), "LoginItemError.notRegistered");
    }
}
