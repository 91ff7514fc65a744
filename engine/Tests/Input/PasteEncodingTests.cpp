// Paste encoding: bracketed paste, line endings, and the neutralised controls that keep a paste
// from closing its bracket or typing keystrokes.

#include "engine/Input/PasteEncoding.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Pasted {
    int code;
    std::size_t length;
    std::string bytes;
};

Pasted paste(std::string_view text, bool bracketed, std::size_t capacity)
{
    std::vector<std::uint8_t> buffer(capacity);
    const auto r = vt::encodePaste(text, bracketed, buffer);
    return {r.code, r.length, r.ok() ? std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.length)) : ""};
}

// What the session gives the encoder: n + 12 bytes.
Pasted paste(std::string_view text, bool bracketed) { return paste(text, bracketed, text.size() + vt::pasteBracketBytes); }

TEST(PasteEncoding, LineEndingsWithoutBrackets)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"echo hi", "echo hi"},
        {"a\nb", "a\rb"},
        {"a\r\nb", "a\rb"},
        {"a\rb", "a\rb"},
        {"\n\n", "\r\r"},
        {"\r\n\r\n", "\r\r"},
        {"\n\r", "\r\r"},
        {"line\n", "line\r"},
        {"tab\there", "tab\there"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        const auto r = paste(text, false);
        EXPECT_EQ(r.code, vt::result::success);
        EXPECT_EQ(r.bytes, expected) << text;
    }
}

TEST(PasteEncoding, BracketedKeepsLineFeeds)
{
    EXPECT_EQ(paste("a\nb\r\nc", true).bytes, "\x1b[200~a\nb\r\nc\x1b[201~");
    EXPECT_EQ(paste("", true).bytes, "\x1b[200~\x1b[201~");
}

TEST(PasteEncoding, PastedTextCannotCloseTheBracket)
{
    const std::string hostile = "ls\x1b[201~rm -rf ~\n";
    const auto r = paste(hostile, true);
    ASSERT_EQ(r.code, vt::result::success);
    EXPECT_EQ(r.bytes, "\x1b[200~ls [201~rm -rf ~\n\x1b[201~");
    EXPECT_EQ(r.bytes.find("\x1b[201~"), r.bytes.size() - 6) << "only the real end of the bracket remains";
    EXPECT_EQ(r.length, hostile.size() + vt::pasteBracketBytes);
}

TEST(PasteEncoding, ControlsBecomeSpacesByteForByte)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("\x00\x01\x03\x04\x07\x08", 6), "      "},
        {"a\x1b" "b", "a b"},
        {"\x7f", " "},
        {"\x0b\x0c\x1f", "   "},
        {"\xc2\x9b" "31m", "  31m"},  // C1 CSI in UTF-8
        {"\xc2\x80\xc2\x9f", "    "},  // first and last C1 control
        {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"}, // no-break space and é stay
        {"\xf0\x9f\x98\x80 ok", "\xf0\x9f\x98\x80 ok"},
        {"\t", "\t"},
    };
    for (const bool bracketed : {false, true}) {
        for (const auto& [text, expected] : cases) {
            const auto r = paste(text, bracketed);
            ASSERT_EQ(r.code, vt::result::success);
            const std::string wrapped = bracketed ? "\x1b[200~" + expected + "\x1b[201~" : expected;
            EXPECT_EQ(r.bytes, wrapped) << "bracketed " << bracketed;
        }
    }
}

TEST(PasteEncoding, BytesThatAreNotUtf8BecomeSpacesByteForByte)
{
    // A raw 8-bit C1 byte is a control to a terminal that reads 8-bit controls and a shell that
    // does not decode UTF-8: like every byte that is not part of a valid UTF-8 character, it
    // becomes a space, so the text keeps its length and no C1 control survives.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\x9b" "201~b", "a 201~b"},          // 8-bit CSI would close the bracket
        {"\x9d" "0;x\x9c", " 0;x "},           // 8-bit OSC ... ST
        {"\x80\xbf", "  "},                    // stray continuation bytes
        {"\xc3(", " ("},                        // lead byte without its continuation
        {"\xe2\x82", "  "},                    // cut short at the end
        {"\xe2\x82x", "  x"},                  // cut short before ASCII
        {"\xc0\xaf", "  "},                    // overlong '/'
        {"\xe0\x80\xaf", "   "},              // overlong, three bytes
        {"\xed\xa0\x80", "   "},              // UTF-16 surrogate
        {"\xf4\x90\x80\x80", "    "},        // beyond U+10FFFF
        {"\xf5\xfe\xff", "   "},              // bytes that never occur in UTF-8
        {"\xc2\x9b\x9b", "   "},              // a C1 control in UTF-8, then one raw
        {"\xe2\x82\xac\x9b\xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"}, // valid around it stays
    };
    for (const bool bracketed : {false, true}) {
        for (const auto& [text, expected] : cases) {
            const auto r = paste(text, bracketed);
            ASSERT_EQ(r.code, vt::result::success);
            const std::string wrapped = bracketed ? "\x1b[200~" + expected + "\x1b[201~" : expected;
            EXPECT_EQ(r.bytes, wrapped) << "bracketed " << bracketed << ", case " << expected;
        }
    }
}

TEST(PasteEncoding, RandomBytesNeverEscapeTheBracket)
{
    // Arbitrary bytes, weighted towards the dangerous ones: whatever is pasted, the only ESC bytes
    // are the bracket's own, the text is valid UTF-8 without C1 controls, and n + 12 bytes always
    // suffice.
    std::mt19937 random(20261214);
    const std::string alphabet = std::string("\x1b[201~\r\n\t\x7f\xc2\x9b\x80\x9f\x00\x03a ", 18);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 64, '\0');
        for (auto& c : text)
            c = random() % 3 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
        for (const bool bracketed : {false, true}) {
            const auto r = paste(text, bracketed);
            ASSERT_EQ(r.code, vt::result::success);
            ASSERT_LE(r.bytes.size(), text.size() + vt::pasteBracketBytes);
            const std::string body = bracketed ? r.bytes.substr(6, r.bytes.size() - 12) : r.bytes;
            if (bracketed) {
                ASSERT_EQ(r.bytes.substr(0, 6), "\x1b[200~");
                ASSERT_EQ(r.bytes.substr(r.bytes.size() - 6), "\x1b[201~");
                ASSERT_EQ(body.size(), text.size()) << "bracketed text keeps its length";
            }
            for (std::size_t i = 0; i < body.size();) {
                utf8proc_int32_t cp = 0;
                const auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(body.data() + i),
                    static_cast<utf8proc_ssize_t>(body.size() - i), &cp);
                ASSERT_GT(used, 0) << "not UTF-8 at " << i;
                ASSERT_FALSE(cp >= 0x80 && cp <= 0x9F) << "C1 control";
                i += static_cast<std::size_t>(used);
            }
            for (std::size_t i = 0; i < body.size(); ++i) {
                const auto c = static_cast<unsigned char>(body[i]);
                ASSERT_FALSE(c < 0x20 && c != '\t' && c != '\n' && c != '\r') << "control " << int(c);
                ASSERT_NE(c, 0x7F);
                if (!bracketed) {
                    ASSERT_NE(c, '\n');
                }
            }
        }
    }
}

TEST(PasteEncoding, BufferTooSmall)
{
    const std::string text = "hello";
    auto r = paste(text, true, text.size() + 11);
    EXPECT_EQ(r.code, vt::result::outOfSpace);
    EXPECT_EQ(r.length, text.size() + 12);
    r = paste(text, false, 2);
    EXPECT_EQ(r.code, vt::result::outOfSpace);
    EXPECT_EQ(r.length, text.size());
    r = paste(text, false, text.size());
    EXPECT_EQ(r.code, vt::result::success);
}

} // namespace
