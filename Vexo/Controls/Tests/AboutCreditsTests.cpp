// The About credits: entries in table order from the licence files that read as UTF-8, and the
// text laid out with two line breaks between entries.
#include "Vexo/Controls/AboutCredits.h"

#include "Platform/Testing/TestSupport.h"

#include <fstream>

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Binary mode puts the bytes on disk exactly as given, with no line-ending translation.
void write(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The files are written in another order than the expected entries, so the result cannot simply
// mirror the order of creation.
TEST(AboutCredits, ReadableLicencesInTableOrderOthersLeftOut)
{
    test::TempFolder folder;
    write(folder.path / "VT323-OFL.txt", "VT323 licence");
    write(folder.path / "JetBrainsMono-OFL.txt", "JetBrains licence <b>not markup</b>");
    // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so the text is invalid.
    // Four files are written and three entries expected.
    write(folder.path / "IBMPlexMono-OFL.txt", std::string("bad \xC3\x28 bytes"));
    write(folder.path / "KorvelVT-LICENSE.txt", "Korvel's own");
    // Echoes the key in brackets, so the expected details show which key was looked up.
    auto lookup = [](std::string_view key) { return "[" + std::string(key) + "]"; };
    auto entries = AboutCredits::entries(folder.path, lookup);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (AboutCredits::Entry{"JetBrains Mono", "[about.credits.font]", "JetBrains licence <b>not markup</b>"}));
    EXPECT_EQ(entries[1].name, "VT323");
    EXPECT_EQ(entries[1].detail, entries[0].detail);
    EXPECT_EQ(entries[2], (AboutCredits::Entry{"Korvel VT engine", "[about.credits.libghosttyVt]", "Korvel's own"}));

    // A folder that does not exist yields an empty list, not an exception.
    EXPECT_TRUE(AboutCredits::entries(folder.path / "missing", lookup).empty());
}

TEST(AboutCredits, TextHasTwoBreaksBetweenEntriesAndNothingAround)
{
    auto label = ui::Color::rgb(0x111111);
    auto secondary = ui::Color::rgb(0x777777);
    auto text = AboutCredits::attributedString({{"A", "font", "L1 <b>x</b>"}, {"B", "engine", "L2"}}, label, secondary);
    EXPECT_EQ(text.plainText(), "A\nfont\n\nL1 <b>x</b>\n\nB\nengine\n\nL2");
    const auto& runs = text.runs();
    // Three runs per entry (name, detail, licence) and one separator make 3 + 1 + 3 = 7. The
    // assertion stops the test before the indexing below could pass the end.
    ASSERT_EQ(runs.size(), 7u);
    EXPECT_EQ(runs[0].attributes.font->weight, ui::FontWeight::bold);
    EXPECT_EQ(runs[0].attributes.font->size, AboutCredits::smallSystemFontSize);
    EXPECT_EQ(runs[1].attributes.font->weight, ui::FontWeight::regular);
    EXPECT_EQ(runs[2].attributes.foreground, ui::Paint(secondary));
    EXPECT_EQ(runs[3].text, "\n\n");
    EXPECT_TRUE(AboutCredits::attributedString({}, label, secondary).runs().empty());
}

} // namespace
} // namespace korvel
