#include "Vexo/Files/ShellQuoting.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(ShellQuoting, EscapesPaths)
{
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"/Users/me/My Files/a(1).txt", "/Users/me/My\\ Files/a\\(1\\).txt"},
        {"/tmp/x,y:z+v-1_2.txt", "/tmp/x,y:z+v-1_2.txt"},
        {"/tmp/a@b", "/tmp/a@b"},
        {"/tmp/it's", "/tmp/it\\'s"},
        {"/t/~$*!&#=%[\t", "/t/\\~\\$\\*\\!\\&\\#\\=\\%\\[\\\t"},
        {"/tmp/Müller/日本", "/tmp/Müller/日本"},
        {"/tmp/e\xCC\x81", "/tmp/e\xCC\x81"},                          // combining accent stays bare
        {"/tmp/\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "/tmp/\\\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}, // one backslash
        {"/tmp/a\nb's", "'/tmp/a\nb'\\''s'"},
        {"/tmp/a\r\nb", "'/tmp/a\r\nb'"},
        {"/tmp/\xE2\x80\xA8x", "'/tmp/\xE2\x80\xA8x'"},
        {"", ""},
        // A prepend character joins the ';' to its cluster; the ';' still gets its own backslash.
        {"/tmp/\xD8\x80;rm", "/tmp/\\\xD8\x80\\;rm"},
        {"/tmp/\xD8\x80 x", "/tmp/\\\xD8\x80\\ x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shellEscapedPath(c.path), c.expected) << c.path;
    }
}

TEST(ShellQuoting, JoinsPathsAndWritesExports)
{
    EXPECT_EQ(shellEscapedPaths({"/a b", "/c"}), "/a\\ b /c ");
    EXPECT_EQ(shellEscapedPaths({"/c"}), "/c ");
    EXPECT_EQ(exportCommand("A", "it's"), "export A='it'\\''s'");
    EXPECT_EQ(exportCommand("A", ""), "export A=''");
    EXPECT_EQ(exportCommand("A", "a\nb"), "export A='a\nb'");
}

TEST(ShellQuoting, ProfileNames)
{
    for (const char* valid : {"work", " work ", "a b", "Ünïcode"}) {
        EXPECT_TRUE(isValidProfileName(valid)) << valid;
    }
    for (const char* invalid : {"", ".env", ".", "..", "a/b", "a\nb", "a\r\nb"}) {
        EXPECT_FALSE(isValidProfileName(invalid)) << invalid;
    }
    // A NUL, and names too long for the profile's temporary file beside it.
    EXPECT_FALSE(isValidProfileName(std::string_view("work\0home", 9)));
    EXPECT_TRUE(isValidProfileName(std::string(233, 'a')));
    EXPECT_FALSE(isValidProfileName(std::string(234, 'a')));
    EXPECT_FALSE(isValidProfileName(std::string(255, 'a')));
    EXPECT_TRUE(isProfileNameTaken("Work", {"work", "home"}));
    EXPECT_FALSE(isProfileNameTaken("Work2", {"work", "home"}));
    EXPECT_FALSE(isProfileNameTaken("work", {}));
    EXPECT_TRUE(isProfileNameTaken("STRASSE", {"straße"}));
}
