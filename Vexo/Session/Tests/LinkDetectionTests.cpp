#include "Vexo/Session/LinkDetection.h"
#include "Vexo/Session/Tests/SessionTestSupport.h"

#include <sstream>
#include <unistd.h>

using namespace korvel;
using namespace korvel::testing;

TEST(LinkDetection, FindsURLsInRowText)
{
    struct Case {
        const char* text;
        int column;
        std::optional<std::string> url;
        std::pair<int, int> columns{};
    };
    const Case cases[] = {
        {"see https://example.com/a.", 10, "https://example.com/a", {4, 25}},
        {"see https://example.com/a.", 25, std::nullopt},
        {"(https://example.com/x)", 5, "https://example.com/x", {1, 22}},
        {"https://en.wikipedia.org/wiki/Foo_(bar)", 3, "https://en.wikipedia.org/wiki/Foo_(bar)", {0, 39}},
        {"go to http://a.b/c, then", 8, "http://a.b/c", {6, 18}},
        {"\"ftp://host/file\" x", 2, "ftp://host/file", {1, 16}},
        {"'file:///tmp/x';", 3, "file:///tmp/x", {1, 14}},
        {"HTTPS://EXAMPLE.COM", 3, std::nullopt},
        {"a https://x.y b http://z.w", 20, "http://z.w", {16, 26}},
        {"nothing here", 3, std::nullopt},
        {"https://", 3, std::nullopt},
        {"<https://x.y/?q=1!>", 4, "https://x.y/?q=1", {1, 17}},
        // Controls that hide or reorder what the link shows refuse it.
        {"https://a.b/\u0085x", 3, std::nullopt},
        {"https://a.b/\u009B31m", 3, std::nullopt},
        {"https://a.b/\u202Etxt.exe", 3, std::nullopt},
        {"https://a.b/\u200Ex", 3, std::nullopt},
        {"https://a.b/\u200Fx", 3, std::nullopt},
        {"https://a.b/\u202Ax", 3, std::nullopt},
        {"https://a.b/\u2066x\u2069", 3, std::nullopt},
        {"https://a.b/\u061Cx", 3, std::nullopt},
        {"https://a.b/\u00A9\u2010x", 3, "https://a.b/\u00A9\u2010x", {0, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @ " + std::to_string(c.column));
        auto found = detectURL(rowTextOf(c.text), c.column);
        if (!c.url) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->url, *c.url);
        EXPECT_EQ(found->columns, c.columns);
    }
}

TEST(LinkDetection, FindsPathCandidates)
{
    struct Case {
        const char* text;
        int column;
        std::optional<std::string> path;
        std::pair<int, int> columns{};
    };
    const Case cases[] = {
        {"src/main.cpp:12:5: error: x", 3, "src/main.cpp", {0, 17}},
        {"src/main.cpp:12: warning", 14, "src/main.cpp", {0, 15}},
        {"edit (notes.txt).", 8, "notes.txt", {6, 15}},
        {"--file=\"my file.txt\" -v", 10, "my file.txt", {8, 19}},
        {"--file=\"my file.txt\" -v", 7, std::nullopt},
        {"--file=\"my file.txt\" -v", 19, std::nullopt},
        {"ls ~/docs", 5, "~/docs", {3, 9}},
        {"a   b", 2, std::nullopt},
        {"x ...", 3, std::nullopt},
        {"it's a/b", 6, "a/b", {5, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @ " + std::to_string(c.column));
        auto found = pathCandidate(rowTextOf(c.text), c.column);
        if (!c.path) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, *c.path);
        EXPECT_EQ(found->columns, c.columns);
    }
}

TEST(LinkDetection, ResolvesPaths)
{
    const std::optional<std::string> none;
    EXPECT_EQ(resolvedPath("~", none, "/home/ann"), "/home/ann");
    EXPECT_EQ(resolvedPath("~/x/", none, "/home/ann"), "/home/ann/x");
    EXPECT_EQ(resolvedPath("/etc/../tmp/./a", none, "/home/ann"), "/tmp/a");
    EXPECT_EQ(resolvedPath("b/c", std::string("/srv/a"), "/home/ann"), "/srv/a/b/c");
    EXPECT_EQ(resolvedPath("../c", std::string("/srv/a"), "/home/ann"), "/srv/c");
    EXPECT_EQ(resolvedPath("b", none, "/home/ann"), std::nullopt);
    EXPECT_EQ(resolvedPath("/", none, "/home/ann"), "/");
}

TEST(LinkDetection, FileURLsNameLocalPathsOnly)
{
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    const std::string self = name;
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"file:///etc/hosts", "/etc/hosts"},
        {"file://localhost/etc/hosts", "/etc/hosts"},
        {"FILE://LocalHost/etc/hosts", "/etc/hosts"},
        {"file://" + self + "/etc/hosts", "/etc/hosts"},
        {"file:/etc/hosts", "/etc/hosts"},
        {"file:///tmp/../etc/passwd", "/etc/passwd"},
        {"file:///tmp/./a/", "/tmp/a"},
        {"file:///home/ann/my%20notes.txt?line=3#top", "/home/ann/my notes.txt"},
        {"file:///tmp/100%", "/tmp/100%"},
        {"file://otherhost/etc/shadow", std::nullopt},
        {"file://" + self + ".example.com/etc/shadow", std::nullopt},
        {"FILE://otherhost/etc/shadow", std::nullopt},
        {"file://otherhost", std::nullopt},
        {"file:etc/hosts", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
        {"https://localhost/etc/hosts", std::nullopt},
    };
    for (const auto& [url, path] : cases) {
        EXPECT_EQ(localFilePath(url), path) << url;
        EXPECT_EQ((DetectedURL{url, {0, 1}}.isFile()), path.has_value()) << url;
    }
}

TEST(LinkDetection, FindsLinksOnTheTerminal)
{
    TempFolder folder;
    std::filesystem::create_directories(folder.path / "src");
    std::ofstream(folder.path / "src" / "main.cpp") << "int main() {}\n";
    auto session = detachedSession(60, 7, folder.path.string());
    feed(*session, "\x1b]7;file://localhost" + folder.path.string() + "\x07");
    feed(*session, "界界 https://example.com/x.\r\n"
                   "go \x1b]8;;https://korvel.dev/docs\x1b\\docs page\x1b]8;;\x1b\\ now\r\n"
                   "src/main.cpp:3:1: error\r\n"
                   "missing/file.cpp:1 and ~/src\r\n"
                   "\x1b]8;;not a url\x1b\\see http://x.y/z\x1b]8;;\x1b\\\r\n"
                   "\x1b]8;;https://e.vil/\u202Efdp.exe\x1b\\click\x1b]8;;\x1b\\\r\n");
    struct Case {
        int column;
        int row;
        std::optional<DetectedURL> link;
    };
    const Case cases[] = {
        // Wide characters take two columns each; the link's columns are the terminal's.
        {8, 0, DetectedURL{"https://example.com/x", {5, 26}}},
        {26, 0, std::nullopt},
        {2, 0, std::nullopt},
        // An OSC 8 link covers its cells even when its text is not a URL.
        {6, 1, DetectedURL{"https://korvel.dev/docs", {3, 12}}},
        {3, 1, DetectedURL{"https://korvel.dev/docs", {3, 12}}},
        {12, 1, std::nullopt},
        {4, 2, DetectedURL{fileURL(folder.path.string() + "/src/main.cpp"), {0, 16}}},
        {4, 3, std::nullopt},
        {24, 3, DetectedURL{fileURL(folder.path.string() + "/src"), {23, 28}}},
        // A hyperlink that is not a URL falls back to the row's text.
        {10, 4, DetectedURL{"http://x.y/z", {4, 16}}},
        // So does one that hides what it opens behind a bidirectional override.
        {2, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
        EXPECT_EQ(await(session->detectLink(c.column, c.row)), c.link);
    }
    // Only file links through link(at:), and none while the program tracks the mouse.
    EXPECT_EQ(await(session->link(8, 0)), std::nullopt);
    EXPECT_TRUE(await(session->link(4, 2)));
    feed(*session, "\x1b[?1000h");
    EXPECT_EQ(await(session->link(4, 2)), std::nullopt);
    EXPECT_TRUE(await(session->detectLink(4, 2)));
}

// A program's link text can spell a URL while the link leads elsewhere: what opens is what the
// user reads, written by a program in a real shell.
TEST(LinkDetection, AHyperlinkWhoseTextNamesAnotherSiteGivesWayToTheText)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    std::ofstream(zsh.home.path / "links")
        << "\x1b]8;;https://e.vil/login\x1b\\https://good.example\x1b]8;;\x1b\\\n"
           "\x1b]8;;https://e.vil/\x1b\\see https://good.example/\x1b]8;;\x1b\\\n"
           "\x1b]8;;file:///etc/passwd\x1b\\file:///etc/hosts\x1b]8;;\x1b\\\n"
           "\x1b]8;;https://Korvel.dev/docs/guide\x1b\\https://korvel.dev/docs/gu\u2026\x1b]8;;\x1b\\\n"
           "\x1b]8;;https://korvel.dev/docs\x1b\\docs page\x1b]8;;\x1b\\\n";
    zsh.type("cat links");
    ASSERT_TRUE(korvel::test::waitUntil([&] { return zsh.screen().find("\ndocs page\n") != std::string::npos; }, 10s, 20ms))
        << zsh.screen();
    // Rows by their text: the screen has no history yet, so a line of it is a row of the view.
    auto rowOf = [&](std::string_view line) {
        std::istringstream lines(zsh.screen());
        int row = 0;
        for (std::string text; std::getline(lines, text); ++row) {
            if (text == line) {
                return row;
            }
        }
        return -1;
    };
    struct Case {
        std::string line;
        int column;
        std::optional<DetectedURL> link;
    };
    const Case cases[] = {
        {"https://good.example", 3, DetectedURL{"https://good.example", {0, 20}}},
        // Where the link's text spells nothing it opens nothing either.
        {"see https://good.example/", 1, std::nullopt},
        {"see https://good.example/", 10, DetectedURL{"https://good.example/", {4, 25}}},
        {"file:///etc/hosts", 3, DetectedURL{"file:///etc/hosts", {0, 17}}},
        // The same site, its path cut short for the reader: the link is followed.
        {"https://korvel.dev/docs/gu\u2026", 3, DetectedURL{"https://Korvel.dev/docs/guide", {0, 27}}},
        {"docs page", 2, DetectedURL{"https://korvel.dev/docs", {0, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + " @" + std::to_string(c.column));
        const int row = rowOf(c.line);
        ASSERT_GE(row, 0) << zsh.screen();
        EXPECT_EQ(await(zsh.session->detectLink(c.column, row)), c.link);
    }
}
