#include "Vexo/Files/Trash.h"

#include "Platform/Files/FileShowing.h"

#include "Vexo/Files/Tests/TestSupport.h"

#include "Platform/Log/Error.h"

#include <unistd.h>

using namespace korvel;
using namespace korvel::testing;
namespace fs = std::filesystem;

namespace {

class TrashTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    fs::path trashFolder = folder.path / "data" / "Trash";
    Trash trash{trashFolder};

    std::optional<std::string> failure(const std::string& path) {
        try {
            await(trash.moveToTrash(path));
            return std::nullopt;
        } catch (const TypedError<TrashError>& error) {
            return error.detail();
        }
    }
    std::string info(const std::string& name) const { return readFile(trashFolder / "info" / (name + ".trashinfo")); }
};

TEST_F(TrashTest, MovesFilesAndFoldersWithRestorableInformation) {
    auto file = folder.write("work/my notes.txt", "keep me");
    folder.write("work/sub/inner", "x");
    EXPECT_EQ(failure(file), std::nullopt);
    EXPECT_EQ(failure(folder / "work/sub/"), std::nullopt);

    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(readFile(trashFolder / "files" / "my notes.txt"), "keep me");
    EXPECT_EQ(readFile(trashFolder / "files" / "sub" / "inner"), "x");
    auto text = info("my notes.txt");
    EXPECT_EQ(text.rfind("[Trash Info]\nPath=" + percentEncodedPath(file) + "\nDeletionDate=", 0), 0u) << text;
    EXPECT_NE(percentEncodedPath(file).find("my%20notes.txt"), std::string::npos);
    EXPECT_EQ(modeOf((trashFolder / "info" / "my notes.txt.trashinfo").string()), 0600u);
    EXPECT_NE(info("sub").find("/work/sub\n"), std::string::npos);
}

TEST_F(TrashTest, ATakenNameInTheTrashGetsAnotherAndNothingIsReplaced) {
    for (auto content : {"first", "second", "third"}) {
        folder.write("a/notes.txt", content);
        ASSERT_EQ(failure(folder / "a/notes.txt"), std::nullopt);
    }
    // A leftover item without information keeps its name too.
    test::writeFile(trashFolder / "files" / "Makefile", "old");
    folder.write("Makefile", "new");
    ASSERT_EQ(failure(folder / "Makefile"), std::nullopt);

    EXPECT_EQ(readFile(trashFolder / "files" / "notes.txt"), "first");
    EXPECT_EQ(readFile(trashFolder / "files" / "notes.2.txt"), "second");
    EXPECT_EQ(readFile(trashFolder / "files" / "notes.3.txt"), "third");
    EXPECT_NE(info("notes.3.txt").find("/a/notes.txt\n"), std::string::npos);
    EXPECT_EQ(readFile(trashFolder / "files" / "Makefile"), "old");
    EXPECT_EQ(readFile(trashFolder / "files" / "Makefile.2"), "new");
    EXPECT_FALSE(fs::exists(trashFolder / "info" / "Makefile.trashinfo"));
}

TEST_F(TrashTest, AFailureLeavesTheItemAndNoInformationAndSaysWhy) {
    EXPECT_EQ(failure(folder / "missing"), "the item is gone");
    EXPECT_EQ(failure("relative/path"), "not an absolute path");

    auto file = folder.write("locked/file", "stay");
    if (::geteuid() != 0) {
        fs::permissions(folder.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(failure(file), "permission denied");
        EXPECT_EQ(readFile(file), "stay");
        fs::permissions(folder.path / "locked", fs::perms::owner_all);
    }
    EXPECT_TRUE(!fs::exists(trashFolder / "info") || fs::is_empty(trashFolder / "info"));

    folder.write("x", "x");
    ASSERT_EQ(failure(folder / "x"), std::nullopt);
    EXPECT_EQ(failure((trashFolder / "files" / "x").string()), "the item is in the trash");
    EXPECT_EQ(failure(trashFolder.string()), "the item is in the trash");
}

} // namespace
