#include "Platform/Files/MimeDatabase.h"
#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace korvel;
namespace fs = std::filesystem;

namespace {

// A small database in the shared-mime-info layout, so the rules are tested on known data.
class MimeDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temporary.path / "mime";
        fs::create_directories(folder / "text");
        std::ofstream(folder / "globs2") << "# comment\n"
                                            "50:text/x-c:*.c:cs\n"
                                            "50:text/x-c++:*.C:cs\n"
                                            "50:text/plain:*.txt\n"
                                            "60:text/x-makefile:makefile\n"
                                            "55:application/x-tar:*.tar\n"
                                            "55:application/x-compressed-tar:*.tar.gz\n"
                                            "50:image/png:*.png\n"
                                            "50:application/x-old:*.old\n";
        std::ofstream(folder / "aliases") << "application/x-old text/plain\n";
        std::string magic("MIME-Magic\0\n", 12);
        magic += "[80:image/png]\n>0=";
        magic += std::string("\0\x04", 2) + "\x89PNG\n";
        magic += "[50:application/x-thing]\n>0=" + std::string("\0\x02", 2) + "TH\n1>4=" + std::string("\0\x01", 2)
            + "X\n1>4=" + std::string("\0\x01", 2) + "Y\n";
        magic += "[40:application/x-masked]\n>2=" + std::string("\0\x01", 2) + "\x10&" + "\xF0+3\n";
        std::ofstream(folder / "magic", std::ios::binary) << magic;
        std::ofstream(folder / "text" / "plain.xml")
            << "<?xml version=\"1.0\"?>\n<mime-type type=\"text/plain\">\n  <comment>plain text &amp; more</comment>\n"
               "  <comment xml:lang=\"de\">einfaches Textdokument</comment>\n</mime-type>\n";
    }
    korvel::test::TempFolder temporary{"korvel-mime"};
    fs::path folder;
};

TEST_F(MimeDatabaseTest, NamesDecideFirst) {
    MimeDatabase db({folder});
    EXPECT_EQ(db.typeOf("a.c", ""), "text/x-c");
    EXPECT_EQ(db.typeOf("b.C", ""), "text/x-c++");
    EXPECT_EQ(db.typeOf("NOTES.TXT", ""), "text/plain");
    EXPECT_EQ(db.typeOf("makefile", ""), "text/x-makefile");
    EXPECT_EQ(db.typeOf("x.tar.gz", ""), "application/x-compressed-tar");
    EXPECT_EQ(db.typeOf("x.old", ""), "text/plain"); // through the alias
}

TEST_F(MimeDatabaseTest, ContentDecidesWithoutAName) {
    MimeDatabase db({folder});
    EXPECT_EQ(db.typeOf("picture", "\x89PNG\r\n"), "image/png");
    EXPECT_EQ(db.typeOf("thing", "TH..Y"), "application/x-thing");
    EXPECT_EQ(db.typeOf("thing", "TH..Z"), "text/plain");
    EXPECT_EQ(db.typeOf("masked", std::string("ab\x1F", 3)), "application/x-masked");
    EXPECT_EQ(db.typeOf("masked", std::string("abcd\x13", 5)), "application/x-masked"); // within the range
    EXPECT_EQ(db.typeOf("binary", std::string("\x01\x00\x02", 3)), "application/octet-stream");
    EXPECT_EQ(db.typeOf("empty", ""), "application/x-zerosize");
}

TEST_F(MimeDatabaseTest, DescriptionsInTheUsersLanguage) {
    MimeDatabase db({folder});
    EXPECT_EQ(db.description("text/plain", "de_DE.UTF-8"), "einfaches Textdokument");
    EXPECT_EQ(db.description("text/plain", "C"), "plain text & more");
    EXPECT_EQ(db.description("text/plain", "fr_FR"), "plain text & more");
    EXPECT_EQ(db.description("image/none", "C"), "");
}

TEST(SharedMimeDatabase, KnowsCommonKinds) {
    const auto& db = MimeDatabase::shared();
    if (!fs::exists("/usr/share/mime/globs2")) GTEST_SKIP() << "no shared MIME database";
    EXPECT_EQ(db.typeOfFile("/"), "inode/directory");
    EXPECT_EQ(db.typeOf("a.png", ""), "image/png");
    EXPECT_EQ(db.typeOf("unnamed", "%PDF-1.4\n"), "application/pdf");
    EXPECT_FALSE(db.description("text/plain", "C").empty());
}

} // namespace
