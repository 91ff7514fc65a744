// The text viewer's model: UTF-16 offsets over UTF-8 text, lines, matches to paint, selection.
#include <gtest/gtest.h>

#include "Platform/UI/TextViewer.h"

using namespace korvel::ui;

namespace {

std::vector<std::int64_t> lineStartsOf(const std::string& text, std::int64_t units) {
    // Tests below use ASCII line texts or give their starts by hand.
    std::vector<std::int64_t> starts;
    if (units > 0) starts.push_back(0);
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(std::int64_t(i + 1));
    return starts;
}

TEST(TextViewer, utf16OffsetsMapOntoUtf8BytesAcrossCheckpoints) {
    TextViewerHandle h;
    // a é 😀 b: the emoji is two UTF-16 units and four bytes.
    h.update(std::make_shared<std::string>("a\u00e9\U0001F600b\nxyz\n"), {0, 6}, {});
    EXPECT_EQ(h.length(), 10);
    EXPECT_EQ(h.lineText(0), "a\u00e9\U0001F600b");
    EXPECT_EQ(h.lineText(1), "xyz");
    EXPECT_EQ(h.byteOffset(2), 3u);
    EXPECT_EQ(h.byteOffset(3), 3u);  // inside the pair: the character's start
    EXPECT_EQ(h.byteOffset(4), 7u);
    EXPECT_EQ(h.utf16Offset(7), 4);
    EXPECT_EQ(h.lineOf(5), 0u);
    EXPECT_EQ(h.lineOf(6), 1u);
    EXPECT_EQ(h.lineOf(10), 1u);

    // Three-byte characters put checkpoints in the middle of characters.
    std::string euros;
    for (int i = 0; i < 5000; ++i) euros += "\u20ac";
    h.update(std::make_shared<std::string>(euros), {0}, {});
    for (std::int64_t n : {0, 1, 1365, 1366, 1367, 2731, 4999, 5000}) {
        EXPECT_EQ(h.byteOffset(n), size_t(3 * n)) << n;
        EXPECT_EQ(h.utf16Offset(size_t(3 * n)), n) << n;
    }
    EXPECT_EQ(h.longestLine(), 5000);
}

TEST(TextViewer, updatesKeepWhatTheyCanAndCutTheSelection) {
    TextViewerHandle h;
    std::string text = "first line\nsecond line\n";
    EXPECT_TRUE(h.update(std::make_shared<std::string>(text), lineStartsOf(text, 23), {}));
    h.selection = {6, 17};
    EXPECT_EQ(h.selectedText(), "line\nsecond");
    auto revision = h.revision();
    EXPECT_FALSE(h.update(std::make_shared<std::string>(text), lineStartsOf(text, 23), {}));
    EXPECT_FALSE(h.update(text, lineStartsOf(text, 23), TextViewerStyle{}));
    EXPECT_EQ(h.revision(), revision);
    const std::string* shown = &h.text();
    TextViewerStyle bigger;
    bigger.font = Font::monospacedSystem(15);
    EXPECT_TRUE(h.update(text, lineStartsOf(text, 23), bigger));
    EXPECT_EQ(&h.text(), shown);  // a new style keeps the text it has
    TextViewerStyle dark = bigger;
    dark.text = Color::white();
    EXPECT_TRUE(h.update(std::make_shared<std::string>(text), lineStartsOf(text, 23), dark));
    EXPECT_EQ(h.selection, (TextViewerHandle::Selection{6, 17}));
    EXPECT_TRUE(h.update(std::make_shared<std::string>("first"), {0}, dark));
    EXPECT_EQ(h.selection, (TextViewerHandle::Selection{5, 5}));
    // An empty text has no lines; its ruler is sized for "0".
    EXPECT_TRUE(h.update(std::make_shared<std::string>(""), {}, dark));
    EXPECT_EQ(h.lineCount(), 0u);
    EXPECT_EQ(h.widestLineNumber(), "0");
}

TEST(TextViewer, onlyANewlySelectedMatchScrollsIntoView) {
    TextViewerHandle h;
    std::string text(1000, 'x');
    h.update(std::make_shared<std::string>(text), {0}, {});
    h.showMatches({10, 500}, 3, 500);
    ASSERT_TRUE(h.pendingReveal);
    EXPECT_EQ(h.pendingReveal->offset, 500);
    h.pendingReveal.reset();
    h.showMatches({10, 500, 700}, 3, 500);  // new matches, same selection: the reader stays
    EXPECT_FALSE(h.pendingReveal);
    auto revision = h.revision();
    h.showMatches({10, 500, 700}, 3, 500);
    EXPECT_EQ(h.revision(), revision);
    h.showMatches({998}, 3, 998);  // ends past the text: not revealed
    EXPECT_FALSE(h.pendingReveal);
    h.showMatches({}, 0, std::nullopt);
    EXPECT_EQ(h.matchesToPaint(0, 1000), (std::pair<size_t, size_t>{0, 0}));
}

TEST(TextViewer, theTextGlowsAtTheFirstLevelAndTheViewerAtTheSecond) {
    TextViewerHandle h;
    auto revision = h.revision();
    h.applyGlow(GlowEffects{Color::rgb(0x33ff66, 0.5), {4, 10, 16}});
    EXPECT_EQ(h.textGlow.radius, 2);
    EXPECT_EQ(h.glow.radius, 5);
    EXPECT_GT(h.revision(), revision);
    revision = h.revision();
    h.applyGlow(GlowEffects{Color::rgb(0x33ff66, 0.5), {4, 10, 16}});
    EXPECT_EQ(h.revision(), revision);
    h.applyGlow(std::nullopt);
    EXPECT_EQ(h.textGlow.opacity, 0);
    EXPECT_EQ(h.glow.opacity, 0);
}

TEST(TextViewer, aPaintingPassStartsAtTheFirstVisibleMatchAndIsCapped) {
    TextViewerHandle h;
    std::string text(40000, 'a');
    h.update(std::make_shared<std::string>(text), {0}, {});
    std::vector<std::int64_t> starts;
    for (std::int64_t s = 0; s < 36000; s += 3) starts.push_back(s);  // 12,000 matches
    h.showMatches(starts, 2, std::nullopt);
    EXPECT_EQ(h.matchesToPaint(0, 40000), (std::pair<size_t, size_t>{0, 5000}));
    // The match at 3000 ends at 3002, after a visible start of 3001.
    EXPECT_EQ(h.matchesToPaint(3001, 3010), (std::pair<size_t, size_t>{1000, 1004}));
    // A match running past the end of the text ends the pass.
    h.showMatches({10, 39999, 39999}, 2, std::nullopt);
    EXPECT_EQ(h.matchesToPaint(0, 40000), (std::pair<size_t, size_t>{0, 1}));
}

}  // namespace
