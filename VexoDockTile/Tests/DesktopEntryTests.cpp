/*
 * Checks the text of the generated desktop entry: how a program path is quoted for Exec, and which
 * lines name the icon and the program.
 */
#include "VexoDockTile/DesktopEntry.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(DesktopEntry, ExecQuotesThePathSoNoPartOfItIsReadAsCodeOrShell)
{
    // Two escapings stack: $ becomes \$ inside the quotes, then \\$ as the entry's string doubles
    // the backslash, so a backslash ends up as four. A percent sign is doubled because it starts a
    // field code.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/korvel", R"("/usr/bin/korvel" %F)"},
        {"/opt/My Apps/korvel", R"("/opt/My Apps/korvel" %F)"},
        {"/opt/100%/korvel", R"("/opt/100%%/korvel" %F)"},
        {"/opt/$HOME`id`/korvel", R"("/opt/\\$HOME\\`id\\`/korvel" %F)"},
        {"/opt/a\"b\\c/korvel", R"("/opt/a\\"b\\\\c/korvel" %F)"},
        {"/opt/line\nbreak/korvel", R"("/opt/line\nbreak/korvel" %F)"},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(DesktopEntry::execValue(path), exec) << path;
}

TEST(DesktopEntry, NamesTheIconTheHelperInstalls)
{
    auto text = DesktopEntry::text("/usr/bin/korvel");
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
    EXPECT_NE(text.find("\nIcon=dev.korvel.Korvel\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/usr/bin/korvel\" %F\n"), std::string::npos);
    EXPECT_NE(text.find("\nTryExec=/usr/bin/korvel\n"), std::string::npos);
}

} // namespace
} // namespace korvel
