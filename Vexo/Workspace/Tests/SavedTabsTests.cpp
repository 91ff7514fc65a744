/*
 * Covers how tabs survive a restart: SavedTabs picks what to keep of the open tabs, SavedTabsDTO
 * turns windows into JSON and back, and TabStore keeps that JSON in a file. The format tests
 * compare against fixture files, so older layouts stay readable and the written one stays stable.
 * The store tests run its coroutines to completion one after another on real files, including
 * damaged, oversized and unwritable ones.
 */
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Vexo/Workspace/SavedTabs.h"
#include "Vexo/Workspace/TabStore.h"

#include <asio/use_future.hpp>

namespace korvel {
namespace {

using testing::TempFolder;
using Entry = SavedTabs::Entry;

std::string fixture(const std::string& name)
{
    std::ifstream stream(std::filesystem::path(KORVEL_SOURCE_DIR) / "Vexo/Workspace/Tests/Fixtures" / name);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

// A file that cannot be opened reads as an empty string, so a wrong path shows up as a failed
// comparison.
std::string read(const std::filesystem::path& path)
{
    std::ifstream stream(path);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

// Runs a coroutine on the pool and blocks the test thread until it ends. An exception thrown
// inside is rethrown by get, which lets the tests catch store errors as if the call were
// synchronous.
template<class T>
T run(asio::awaitable<T> operation)
{
    return asio::co_spawn(poolExecutor(), std::move(operation), asio::use_future).get();
}

TEST(SavedTabsFile, ReadsTheFirstLayout)
{
    auto windows = SavedTabsDTO::decode(fixture("tabs-v1.json"));
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].selectedIndex, 1);
    EXPECT_EQ(windows[0].tabs, (std::vector<Entry>{
        {std::nullopt, "/home/ann/src", Sidebar{true, SidebarPane::files}, GitPanel{}, std::nullopt},
        {"logs", "/var/log", Sidebar{}, GitPanel{true, GitPane::commits}, std::nullopt},
    }));
}

TEST(SavedTabsFile, ReadsTheSecondLayoutWithFallbacks)
{
    auto windows = SavedTabsDTO::decode(fixture("tabs-v2.json"));
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].selectedIndex, 0);
    EXPECT_EQ(windows[0].tabs, (std::vector<Entry>{
        {std::nullopt, "/home/ann", Sidebar{true, SidebarPane::environment}, GitPanel{false, GitPane::worktrees}, "work"},
        // Unknown pane texts (case matters) fall back to the inspector and status panes.
        {std::nullopt, std::nullopt, Sidebar{}, GitPanel{}, std::nullopt},
    }));
    EXPECT_TRUE(windows[1].tabs.empty());
    EXPECT_FALSE(windows[1].selectedIndex);
}

TEST(SavedTabsFile, VersionAndTypeRules)
{
    // A newer version number is accepted as long as the layout can be read, and an empty tab
    // object is a tab with defaults.
    EXPECT_EQ(SavedTabsDTO::decode(R"({"version": 7, "windows": [{"tabs": [{}]}]})")[0].tabs.size(), 1u);
    EXPECT_EQ(SavedTabsDTO::decode(R"({"version": 1})").size(), 1u);
    // The version must be present and a whole number, and a wrong type anywhere rejects the whole
    // file instead of skipping the bad part.
    for (const char* bad : {R"({"version": "2", "windows": []})", R"({"windows": []})", R"([1])", "{",
                            R"({"version": 2, "windows": [{}]})", R"({"version": 2, "windows": [{"tabs": [{"name": 3}]}]})",
                            R"({"version": 2.5, "windows": []})", R"({"version": 2, "windows": {}})"}) {
        EXPECT_THROW(SavedTabsDTO::decode(bad), std::runtime_error) << bad;
    }
}

TEST(SavedTabsFile, WritesSortedKeysAndPlainSlashes)
{
    SavedTabs first(std::vector<Entry>{{std::nullopt, std::nullopt, Sidebar{}, GitPanel{}, std::nullopt},
                     {"build", "/home/ann/src/korvel", Sidebar{true, SidebarPane::files}, GitPanel{true, GitPane::commits}, "work"}},
                    1);
    SavedTabs second;
    // The comparison is by exact text, so a change in key order, indentation or slash escaping
    // fails even if the JSON means the same.
    EXPECT_EQ(SavedTabsDTO::encode({first, second}), fixture("tabs-v2-written.json"));
    EXPECT_EQ(SavedTabsDTO::decode(SavedTabsDTO::encode({first, second})), (std::vector<SavedTabs>{first, second}));
}

TEST(SavedTabsFile, KeepsOnlyLocalTerminalTabs)
{
    Tab local;
    local.directory = "/home/ann";
    local.environment = TabEnvironment{};
    local.environment->profile = TabEnvironment::Profile{"work", {}};
    Tab remote;
    remote.host = RemoteHost{"mini"};
    auto file = Tab::fileTab("/home/ann/a.txt", nullptr);
    // The selected tab is at 1 among the open tabs but at 0 among the saved ones, so the index has
    // to be worked out after filtering.
    SavedTabs saved({remote, local, file}, local.id);
    ASSERT_EQ(saved.tabs.size(), 1u);
    EXPECT_EQ(saved.tabs[0].profile, "work");
    EXPECT_EQ(saved.selectedIndex, 0);
    // The selected tab itself is dropped here, which leaves no selection rather than an index
    // pointing at another tab.
    EXPECT_FALSE(SavedTabs({remote, file}, remote.id).selectedIndex);
    EXPECT_TRUE(SavedTabs({remote, file}, remote.id).tabs.empty());
}

TEST(TabStore, SavesRemovesAndClears)
{
    TempFolder folder;
    // The nested folder does not exist yet; the first save has to create it.
    auto file = folder.path / "nested" / "tabs.json";
    auto store = std::make_shared<TabStore>(file);
    // No file yet means no saved tabs, which is told apart from an error.
    EXPECT_FALSE(run(store->load()));
    auto a = UUID::make(), b = UUID::make();
    SavedTabs one(std::vector<Entry>{{"one", std::nullopt, {}, {}, std::nullopt}}, 0);
    SavedTabs two(std::vector<Entry>{{"two", std::nullopt, {}, {}, std::nullopt}}, std::nullopt);
    run(store->save(one, a));
    run(store->save(two, b));
    run(store->save(two, a)); // replaced in place
    EXPECT_EQ(*run(store->load()), (std::vector<SavedTabs>{two, two}));
    run(store->remove(UUID::make())); // nothing to remove: nothing written
    run(store->remove(a));
    run(store->remove(b));
    // Removing the last window leaves a file with an empty list, while clear deletes the file
    // itself.
    EXPECT_EQ(read(file), "{\n  \"version\": 2,\n  \"windows\": []\n}\n");
    run(store->clear());
    EXPECT_FALSE(std::filesystem::exists(file));
    run(store->clear()); // a missing file is no error
}

TEST(TabStore, ALaunchRestoresBoundedWindowsTabsNamesAndPaths)
{
    TempFolder folder;
    auto file = folder.path / "tabs.json";
    // "é" is two bytes: the name's cut falls inside one and keeps the character whole.
    const std::string longName = "a" + [] {
        std::string text;
        while (text.size() < 1000000) text += "\u00e9";
        return text;
    }();
    // One byte over the limit, counting the leading slash. It serves as folder and as profile, and
    // both come back empty: a shortened path would name a different folder.
    const std::string longFolder = "/" + std::string(SavedTabs::maxPathBytes, 'd');
    std::vector<SavedTabs> windows;
    for (size_t w = 0; w < SavedTabs::maxWindows + 5; ++w) windows.emplace_back(std::vector<Entry>{}, std::nullopt);
    for (size_t t = 0; t < 1000; ++t) windows[0].tabs.push_back({"tab", "/tmp", {}, {}, std::nullopt});
    windows[1].tabs.push_back({longName, longFolder, {}, {}, longFolder});
    std::ofstream(file) << SavedTabsDTO::encode(windows);

    auto store = std::make_shared<TabStore>(file);
    auto loaded = run(store->load());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), SavedTabs::maxWindows);
    EXPECT_EQ(loaded->at(0).tabs.size(), SavedTabs::maxTabs);
    const auto& entry = loaded->at(1).tabs.at(0);
    ASSERT_TRUE(entry.name);
    // After the one-byte "a", each "é" starts at an odd offset, so a cut at the limit would split
    // one. The name ends a byte earlier instead.
    EXPECT_EQ(entry.name->size(), SavedTabs::maxNameBytes - 1);
    EXPECT_TRUE(entry.name->starts_with("a\u00e9"));
    EXPECT_FALSE(entry.directory);
    EXPECT_FALSE(entry.profile);
}

TEST(TabStore, KeepsACorruptFileAside)
{
    TempFolder folder;
    auto file = folder.path / "tabs.json";
    std::ofstream(file) << "{\"version\": \"two\"";
    auto store = std::make_shared<TabStore>(file);
    try {
        run(store->load());
        ADD_FAILURE() << "a corrupt file loaded";
    } catch (const TypedError<TabStoreError>& error) {
        EXPECT_EQ(error.code(), TabStoreError::reading);
    }
    // The damaged bytes stay readable under another path, so saving new tabs cannot overwrite
    // them.
    ASSERT_TRUE(store->keptAside());
    EXPECT_EQ(read(*store->keptAside()), "{\"version\": \"two\"");
    run(store->save(SavedTabs{}, UUID::make()));
    EXPECT_EQ(read(*store->keptAside()), "{\"version\": \"two\""); // the next save leaves it alone
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(TabStore, AFolderInThePlaceOfTheFileIsAReadingErrorAndStaysPut)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.path / "tabs.json");
    auto store = std::make_shared<TabStore>(folder.path / "tabs.json");
    EXPECT_THROW(run(store->load()), TypedError<TabStoreError>);
    // Only a damaged file is set aside; a folder is reported and left where it is.
    EXPECT_FALSE(store->keptAside());
    EXPECT_TRUE(std::filesystem::is_directory(folder.path / "tabs.json"));
}

TEST(TabStore, AFailedWriteIsReportedAndLeavesTheFile)
{
    TempFolder folder;
    // A plain file where the parent folder should be makes the write fail even for root, which
    // file permissions would not.
    std::ofstream(folder.path / "blocked") << "a file where the folder should be";
    auto store = std::make_shared<TabStore>(folder.path / "blocked" / "tabs.json");
    try {
        run(store->save(SavedTabs{}, UUID::make()));
        ADD_FAILURE() << "the write succeeded";
    } catch (const TypedError<TabStoreError>& error) {
        EXPECT_EQ(error.code(), TabStoreError::writing);
    }
}

} // namespace
} // namespace korvel
