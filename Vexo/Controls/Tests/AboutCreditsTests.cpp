// The About credits: entries in table order from the licence files that read as UTF-8, and the
// text laid out with two line breaks between entries.
#include "Vexo/Controls/AboutCredits.h"

#include "Platform/Testing/TestSupport.h"

#include <fstream>

#include <gtest/gtest.h>

namespace korvel {
namespace {

void write(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(AboutCredits, ReadableLicencesInTableOrderOthersLeftOut)
{
    test::TempFolder folder;
    write(folder.path / "VT323-OFL.txt", "VT323 licence");
    write(folder.path / "JetBrainsMono-OFL.txt", "JetBrains licence <b>not markup</b>");
    write(folder.path / "IBMPlexMono-OFL.txt", std::string("bad \xC3\x28 bytes"));
    write(folder.path / "libghostty-vt-LICENSE.txt", "MIT");
    auto lookup = [](std::string_view key) { return "[" + std::string(key) + "]"; };
    auto entries = AboutCredits::entries(folder.path, lookup);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (AboutCredits::Entry{"JetBrains Mono", "[about.credits.font]", "JetBrains licence <b>not markup</b>"}));
    EXPECT_EQ(entries[1].name, "VT323");
    EXPECT_EQ(entries[1].detail, entries[0].detail);
    EXPECT_EQ(entries[2], (AboutCredits::Entry{"libghostty-vt", "[about.credits.libghosttyVt]", "MIT"}));

    EXPECT_TRUE(AboutCredits::entries(folder.path / "missing", lookup).empty());
}

TEST(AboutCredits, TextHasTwoBreaksBetweenEntriesAndNothingAround)
{
    using AboutCredits::Style;
    auto runs = AboutCredits::attributedString({{"A", "font", "L1"}, {"B", "engine", "L2"}});
    std::vector<AboutCredits::Run> expected{{"A\n", Style::name}, {"font\n\n", Style::detail}, {"L1", Style::licence},
        {"\n\n", Style::none}, {"B\n", Style::name}, {"engine\n\n", Style::detail}, {"L2", Style::licence}};
    EXPECT_EQ(runs, expected);
    EXPECT_TRUE(AboutCredits::attributedString({}).empty());
}

} // namespace
} // namespace korvel
