// The file tab: its strip, its messages per look, and a real ten-megabyte file read, shown and
// searched through the workspace while the window keeps drawing.
#include "Vexo/Sidebar/FileText.h"
#include "Vexo/Sidebar/SidebarText.h"
#include "Vexo/Sidebar/WindowFileTab.h"
#include "Vexo/Sidebar/Tests/SidebarTestSupport.h"

#include "Vexo/Files/ItemReader.h"
#include "Vexo/Git/GitClient.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Resources/Localized.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvel {
namespace {

using namespace sidebartest;
using namespace std::chrono_literals;
using Reason = FileContents::Reason;

// Checks details() and canAct() against a table of contents, then clicks both buttons of a strip
// whose file is gone.
TEST(FileStrip, DetailsAndButtonsFollowTheContents)
{
    struct Case {
        std::optional<FileContents> contents;
        std::string details;
        bool canAct;
    };
    // A final line break opens no further line, so "one\ntwo\n" counts 2 lines, as "a\nb" does
    // without one. Contents with a zero byte give a byte count but no line count. A gone file
    // blocks the buttons when it comes without a size; with a size of 10 it shows "10 bytes" and
    // can be acted on.
    std::vector<Case> cases{
        {std::nullopt, "", true},
        {FileContents(), localizedFormat("fileTab.lines %lld", 0) + " \u00B7 " + localized("byteCount.zero"), true},
        {FileContents("one\ntwo\n"), localizedFormat("fileTab.lines %lld", 2) + " \u00B7 8 bytes", true},
        // Counts take the plural form their number asks for.
        {FileContents("single"), "1 line \u00B7 6 bytes", true},
        {FileContents("a\nb"), "2 lines \u00B7 3 bytes", true},
        {FileContents(std::string_view("a\0b", 3)), "3 bytes", true},
        {FileContents::unreadable(Reason::notText), "", true},
        {FileContents::unreadable(Reason::tooLarge, 12'500'000), "12.5 MB", true},
        {FileContents::unreadable(Reason::gone), "", false},
        {FileContents::unreadable(Reason::gone, 10), "10 bytes", true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        FileStrip strip;
        strip.path = "~/a.txt";
        // The strip holds a pointer, so the contents must outlive it; here they stay in the table.
        // A null pointer stands for contents not read yet.
        strip.contents = cases[i].contents ? &*cases[i].contents : nullptr;
        EXPECT_EQ(strip.details(), cases[i].details) << i;
        EXPECT_EQ(strip.canAct(), cases[i].canAct) << i;
    }
    // The buttons are disabled while the file is gone.
    int opened = 0;
    // Kept in a named variable because the strip stores its address and the host's closure reads
    // it again when it builds the body.
    auto goneContents = FileContents::unreadable(Reason::gone);
    FileStrip gone{"~/a.txt", &goneContents, [&] { ++opened; }, [&] { ++opened; }};
    auto h = host([&] { return gone.body(look("minimal")); }, look("minimal"), {600, 40});
    click(*h, h->find(localized("fileTab.openInDefaultApp")));
    click(*h, h->find(localized("fileTab.reveal")));
    // Both buttons raise the same counter, so zero shows that neither click got through.
    EXPECT_EQ(opened, 0);
}

TEST(FileStrip, ByteCountsUseDecimalUnitsWithThreeDigits)
{
    // The values sit at the edges of the units: 999 is the last count in plain bytes and 1000 the
    // first in kilobytes. 10,485,760 bytes are 10.48576 MB, which rounds to three digits as 10.5.
    std::vector<std::pair<int64_t, std::string>> cases{{0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1 KB"},
                                                       {1234, "1.23 KB"}, {999'999, "1 MB"}, {10'000'000, "10 MB"},
                                                       {10'485'760, "10.5 MB"}, {3'210'000'000, "3.21 GB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(fileSizeText(bytes), text) << bytes;
}

TEST(WindowFileTab, AFileThatCannotBeShownNamesItsReasonInTheLook)
{
    for (const auto& [lookName, theme] : looks()) {
        // The message key depends on the reason alone, while the title's key goes through lookKey
        // and so differs between minimal-named and other looks.
        for (auto [reason, key] : {std::pair{Reason::gone, "fileTab.cantShow.gone"}, std::pair{Reason::noPermission, "fileTab.cantShow.noPermission"},
                                   std::pair{Reason::notText, "fileTab.cantShow.notText"}, std::pair{Reason::tooLarge, "fileTab.cantShow.tooLarge"}}) {
            Tab tab = Tab::fileTab("/nowhere/a.bin", nullptr);
            // The size of 20 is passed for all four reasons, so the strip has "20 bytes" to show
            // even for a file that is gone.
            tab.contents = FileContents::unreadable(reason, 20);
            auto h = host([&] { WindowFileTab fileTab;
                fileTab.tab = tab;
                fileTab.path = "/nowhere/a.bin";
                return fileTab.view(); }, theme, {600, 400});
            EXPECT_NE(h->find(localized(lookKey("fileTab.cantShow.title", theme))), nullptr) << lookName;
            EXPECT_NE(h->find(localized(key)), nullptr) << lookName << key;
            EXPECT_NE(h->find("20 bytes"), nullptr) << lookName;
        }
    }
}

TEST(FileText, LineHeightGlowAndThemeChangesKeepTheReader)
{
    Theme crt = look("crt");
    crt.terminalFont.size = 18;
    EXPECT_EQ(FileText::lineHeight(crt), 22);
    const Theme& minimal = look("minimal");
    EXPECT_EQ(FileText::lineHeight(minimal), minimal.terminalFont.lineHeight);

    FileText text;
    auto handle = text.textView();
    text.update("alpha\nbeta\n", {0, 6}, minimal);
    // Selection and scroll position are set by hand, as a reader would leave them, so the updates
    // below can be seen to keep them.
    handle->selection = {2, 8};
    handle->scrollPosition = {0, 40};
    // The revision is noted after the first update; an equal revision later means that the
    // repeated call with the same text and look left the viewer as it was.
    auto revision = handle->revision();
    text.update("alpha\nbeta\n", {0, 6}, minimal);
    EXPECT_EQ(handle->revision(), revision); // the same text and look change nothing
    text.update("alpha\nbeta\n", {0, 6}, crt);
    EXPECT_EQ(handle->style().lineHeight, FileText::lineHeight(crt));
    EXPECT_GT(handle->glow.opacity, 0); // the CRT look glows
    EXPECT_EQ(handle->selection, (ui::TextViewerHandle::Selection{2, 8}));
    EXPECT_EQ(handle->scrollPosition.y, 40);
    text.update("al", {0}, crt); // a shorter text cuts the selection
    // Both ends are held to the new length of 2: the start stays at 2 and the end moves from 8 to
    // 2, which leaves an empty selection.
    EXPECT_EQ(handle->selection, (ui::TextViewerHandle::Selection{2, 2}));
}

// A file of exactly the largest size a tab reads, with a needle on known lines.
struct TenMegabyteFile {
    // Must stay declared before path, whose initialiser reads it: members are initialised in the
    // order of their declaration.
    test::TempFolder folder{"korvel-filetab"};
    std::string path = (folder.path / "big.log").string();
    std::vector<size_t> needleLines; // 1-based
    size_t lines = 0;
    TenMegabyteFile()
    {
        std::string text;
        text.reserve(10'000'000);
        std::string line = "line of ordinary log text that repeats\n";
        // The loop stops with at most 100 bytes to go. The longest line has 39 bytes, so more than
        // 60 are left and the subtraction below cannot wrap round.
        while (text.size() + 100 < 10'000'000) {
            ++lines;
            // Some 256,000 lines fit, so the needle falls on five of them, 50,000 to 250,000.
            if (lines % 50'000 == 0) {
                text += "here is the NEEDLE we look for\n";
                needleLines.push_back(lines);
            } else {
                text += line;
            }
        }
        // Dots fill the rest up to exactly 10,000,000 bytes. One byte is held back for the line
        // break, and the filler counts as a line of its own.
        text += std::string(10'000'000 - text.size() - 1, '.') + "\n";
        ++lines;
        test::writeFile(path, text);
    }
};

// Follows one large file from opening through reading, searching and stepping between matches to
// closing the tab. The steps build on each other, so their order matters.
TEST(WindowFileTab, ATenMegabyteFileOpensWithoutHoldingTheWindowAndItsMatchesShowWithLineNumbers)
{
    TenMegabyteFile file;
    testing::MainLoop loop;
    auto navigation = std::make_shared<Navigation>();
    auto workspace = Workspace::make(look("minimal"), navigation);
    workspace->itemReader = std::make_shared<ItemReader>(std::make_shared<GitClient>(30s));
    workspace->home = file.folder.path.string();
    workspace->openFileTab(file.path);
    auto id = *navigation->selectedTabID();
    // Builds the tab anew from the navigation's present state at each call, which is how contents
    // that arrive later reach the screen.
    auto view = [&] {
        auto tab = navigation->tab(id);
        WindowFileTab fileTab;
        fileTab.tab = *tab;
        fileTab.path = file.path;
        fileTab.workspace = workspace;
        return fileTab.view();
    };
    auto h = host(view, look("minimal"), {700, 500}, loop.context.get_executor());
    // The host is told of changes in the navigation and in the workspace, since either can alter
    // what the view shows.
    auto token = navigation->observers.observe([&] { h->invalidate(); });
    auto workspaceToken = workspace->observers.observe([&] { h->invalidate(); });

    // The first frame is drawn before the file is read: the strip with the path, a blank body.
    EXPECT_NE(h->find("~/big.log"), nullptr);
    EXPECT_FALSE(navigation->tab(id)->contents);
    EXPECT_TRUE(h->platformViews().empty());
    // The read runs off the main loop: the window keeps updating while it goes on.
    int frames = 0;
    ASSERT_TRUE(loop.runUntil([&] {
        h->update();
        ++frames;
        return navigation->tab(id)->contents.has_value();
    }, 30s));
    h->update();
    ASSERT_TRUE(navigation->tab(id)->contents->isText());
    EXPECT_NE(h->find(localizedFormat("fileTab.lines %lld", static_cast<long long>(file.lines)) + " \u00B7 10 MB"), nullptr);
    // This is the viewer kept for the tab; the check on the platform view below proves that the
    // window shows this same object and no second one.
    auto text = fileText(*workspace, id)->textView();
    EXPECT_EQ(text->lineCount(), file.lines);
    EXPECT_EQ(text->widestLineNumber(), std::to_string(file.lines));
    ASSERT_EQ(h->platformViews().size(), 1u);
    EXPECT_EQ(h->platformViews()[0].handle, text);

    navigation->showSearch();
    // The query is in lower case and the file holds "NEEDLE", so the matches also show that case
    // is ignored.
    loop.await(workspace->search("needle"));
    ASSERT_TRUE(loop.runUntil([&] { return workspace->fileSearch && workspace->fileSearch->matchStarts.size() == file.needleLines.size(); }, 30s));
    h->update();
    // Asserted, not just expected, because the loop below indexes the matches by the needle count.
    ASSERT_EQ(text->matchStarts().size(), file.needleLines.size());
    EXPECT_EQ(text->matchLength(), 6);
    // lineOf counts from 0 and needleLines from 1, hence the added 1.
    for (size_t i = 0; i < file.needleLines.size(); ++i) EXPECT_EQ(text->lineOf(text->matchStarts()[i]) + 1, file.needleLines[i]);
    // The selected match is brought into view, on its line.
    ASSERT_TRUE(text->selectedMatch());
    ASSERT_TRUE(text->pendingReveal);
    EXPECT_EQ(text->lineOf(text->pendingReveal->offset) + 1, file.needleLines.front());
    // Cleared so that the request found after findNext() must be a new one and not the first
    // match's left over.
    text->pendingReveal.reset();
    loop.await(workspace->findNext());
    h->update();
    ASSERT_TRUE(text->pendingReveal);
    EXPECT_EQ(text->lineOf(text->pendingReveal->offset) + 1, file.needleLines[1]);

    // Closing the find bar removes every highlight at the next refresh.
    workspace->closeSearch();
    h->update();
    EXPECT_TRUE(text->matchStarts().empty());
    // The text view is kept for the tab and dropped with it.
    EXPECT_EQ(fileText(*workspace, id)->textView(), text);
    // Closing must also drop the viewer from the workspace's map, or the file's text would stay in
    // memory after its tab.
    workspace->closeTab(id);
    EXPECT_EQ(workspace->fileTexts.count(id), 0u);
}

} // namespace
} // namespace korvel
