#include "Vexo/Files/FileContents.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

struct TextCase {
    const char* name;
    std::string bytes;
    std::vector<int64_t> lineStarts;
};

class FileContentsText : public testing::TestWithParam<TextCase> {};

TEST_P(FileContentsText, GivesTextWithLineStartsInUtf16Units) {
    const auto& c = GetParam();
    FileContents contents(c.bytes);
    ASSERT_TRUE(contents.isText()) << c.name;
    EXPECT_EQ(contents.text()->text, c.bytes);
    EXPECT_EQ(contents.text()->lineStarts, c.lineStarts);
    EXPECT_EQ(contents.text()->size, static_cast<int64_t>(c.bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileContentsText,
    testing::Values(TextCase{"empty", "", {}},
        TextCase{"one letter", "a", {0}},
        TextCase{"trailing line feed opens no line", "a\n", {0}},
        TextCase{"two lines", "a\nb", {0, 2}},
        TextCase{"single line feed", "\n", {0}},
        TextCase{"two line feeds", "\n\n", {0, 1}},
        TextCase{"CR LF ends after the line feed", "ab\r\ncd", {0, 4}},
        TextCase{"lone CR and other breaks do not end lines", "a\rb\vc\fd\xC2\x85" "e\xE2\x80\xA8" "f", {0}},
        TextCase{"astral character counts two units", "\xF0\x9F\x98\x80\nx", {0, 3}},
        TextCase{"three-byte character counts one unit", "\xE2\x82\xAC\nx", {0, 2}},
        TextCase{"byte-order mark stays", "\xEF\xBB\xBFhi\nyo", {0, 4}}));

struct NotTextCase {
    const char* name;
    std::string bytes;
};

class FileContentsNotText : public testing::TestWithParam<NotTextCase> {};

TEST_P(FileContentsNotText, IsUnreadableWithTheByteCount) {
    const auto& c = GetParam();
    FileContents contents(c.bytes);
    ASSERT_FALSE(contents.isText()) << c.name;
    EXPECT_EQ(*contents.unreadableValue(),
        (FileContents::Unreadable{FileContents::Reason::notText, static_cast<int64_t>(c.bytes.size())}));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileContentsNotText,
    testing::Values(NotTextCase{"stray continuation byte", "valid\x80"},
        NotTextCase{"zero byte at the end", std::string("text\n\0", 6)},
        NotTextCase{"zero byte first", std::string("\0abc", 4)},
        NotTextCase{"UTF-16 with byte-order mark", std::string("\xFF\xFEh\0i\0", 6)},
        NotTextCase{"truncated sequence", "ab\xE2\x82"},
        NotTextCase{"overlong form", "\xC0\xAF"},
        NotTextCase{"surrogate code point", "\xED\xA0\x80"},
        NotTextCase{"above U+10FFFF", "\xF4\x90\x80\x80"}));

TEST(FileContents, ComparesCaseReasonAndSize) {
    using R = FileContents::Reason;
    EXPECT_EQ(FileContents::unreadable(R::gone), FileContents::unreadable(R::gone));
    EXPECT_NE(FileContents::unreadable(R::notText), FileContents::unreadable(R::notText, 0));
    EXPECT_NE(FileContents::unreadable(R::tooLarge, 5), FileContents::unreadable(R::noPermission, 5));
    EXPECT_NE(FileContents("a"), FileContents("b"));
}

} // namespace
