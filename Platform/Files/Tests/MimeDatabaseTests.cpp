#include "Platform/Files/MimeDatabase.h"
#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace korvel;
namespace fs = std::filesystem;
using korvel::test::writeFile;

namespace {

TEST(MimeDatabase, NamesDecideFirstThenContent)
{
    const auto& db = MimeDatabase::shared();
    struct Case {
        std::string name, head, type;
    };
    const std::vector<Case> cases{
        {"a.png", "", "image/png"},
        {"NOTES.TXT", "", "text/plain"},
        {"x.tar.gz", "", "application/x-compressed-tar"},
        {"Makefile", "", "text/x-makefile"},
        {"a.png", "%PDF-1.4\n", "image/png"}, // a certain name wins over the content
        {"unnamed", "%PDF-1.4\n", "application/pdf"},
        {"picture", "\x89PNG\r\n\x1a\n", "image/png"},
        {"script", "#!/bin/sh\necho\n", "application/x-shellscript"},
        {"binary", std::string("\x01\x00\x02", 3), "application/octet-stream"},
        {"empty", "", "application/x-zerosize"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db.typeOf(c.name, c.head), c.type) << c.name;
}

TEST(MimeDatabase, FilesByKindNameAndContent)
{
    const auto& db = MimeDatabase::shared();
    korvel::test::TempFolder folder("korvel-mime");
    const auto& root = folder.path;
    auto typeOf = [&](const fs::path& path) { return db.typeOfFile(path.string()); };
    writeFile(root / "report", "%PDF-1.4\n");
    writeFile(root / "empty", "");
    writeFile(root / "empty.png", "");
    writeFile(root / "notes.txt", "hello\n");
    fs::create_symlink(root / "report", root / "link");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(typeOf(root / "report"), "application/pdf");
    EXPECT_EQ(typeOf(root / "link"), "application/pdf"); // the link's target
    EXPECT_EQ(typeOf(root / "empty"), "application/x-zerosize");
    EXPECT_EQ(typeOf(root / "empty.png"), "image/png");
    EXPECT_EQ(typeOf(root / "notes.txt"), "text/plain");
    EXPECT_EQ(typeOf(root), "inode/directory");
    EXPECT_EQ(typeOf(root / "pipe"), "inode/fifo"); // never opened: that would block
    EXPECT_EQ(typeOf(root / "missing"), "application/octet-stream");
}

TEST(MimeDatabase, DescriptionsInTheUsersLanguage)
{
    // Each test runs in a process of its own; the language is read at the first description.
    test::ScopedEnvironment environment;
    environment.set("LANGUAGE", "de");
    const auto& db = MimeDatabase::shared();
    EXPECT_EQ(db.description("image/png"), "PNG-Bild");
    EXPECT_EQ(db.description("inode/directory"), "Ordner");
    EXPECT_EQ(db.description("image/none"), "");
}

} // namespace
