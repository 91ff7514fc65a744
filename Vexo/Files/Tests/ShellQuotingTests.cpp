#include "Vexo/Files/ShellQuoting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/wait.h>
#include <unistd.h>

using namespace korvel;

namespace {

// What a real zsh prints for `print -rn -- WORDS`.
std::string zshPrints(const std::string& words)
{
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execlp("zsh", "zsh", "-fc", ("print -rn -- " + words).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, size_t(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return printed;
}

} // namespace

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

// Names and values with bytes a paste turns into spaces (controls, bytes of no character) are
// written with $'...' escapes: the shell gets them whole, and the text holds no control byte.
TEST(ShellQuoting, WritesControlsAndStrayBytesAsEscapes)
{
    EXPECT_EQ(shellEscapedPath("/tmp/evil\x1b]0;pwned\x07.txt"), "$'/tmp/evil\\x1b]0;pwned\\x07.txt'");
    EXPECT_EQ(shellEscapedPath("/tmp/it's\x7f\\"), "$'/tmp/it\\'s\\x7f\\\\'");
    EXPECT_EQ(shellEscapedPath("/tmp/caf\xE9 \xC2\x9B"), "$'/tmp/caf\\xe9 \\xc2\\x9b'");
    EXPECT_EQ(exportCommand("A", "a\x1b[31m\nb"), "export A=$'a\\x1b[31m\\nb'");
    for (const std::string text : {"/tmp/evil\x1b]0;pwned\x07.txt", "/tmp/it's \x01\\x\n\t", "/tmp/caf\xE9/\xC2\x9B/\xFF\xFE",
                                   "/tmp/Müller\x1b[2J"}) {
        const auto quoted = shellEscapedPath(text);
        EXPECT_EQ(zshPrints(quoted), text) << quoted;
        EXPECT_TRUE(std::none_of(quoted.begin(), quoted.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) << quoted;
        const auto exported = exportCommand("V", text);
        EXPECT_EQ(zshPrints(exported.substr(std::string("export V=").size())), text) << exported;
    }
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
