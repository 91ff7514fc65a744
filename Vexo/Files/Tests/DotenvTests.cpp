#include "Vexo/Files/Dotenv.h"

#include <gtest/gtest.h>

#include <random>

using namespace korvel;

namespace {

struct ParseCase {
    const char* name;
    std::string text;
    EnvironmentVariables variables;
    std::vector<int> skipped;
};

class DotenvParse : public testing::TestWithParam<ParseCase> {};

TEST_P(DotenvParse, ReadsVariablesAndSkippedLines) {
    const auto& c = GetParam();
    const auto dotenv = Dotenv::parse(c.text);
    EXPECT_EQ(dotenv.variables, c.variables) << c.name;
    EXPECT_EQ(dotenv.skippedLines, c.skipped) << c.name;
}

const std::string dq = "\"";

INSTANTIATE_TEST_SUITE_P(Cases, DotenvParse,
    testing::Values(ParseCase{"empty text", "", {}, {}},
        ParseCase{"blank and comment lines", "\n  \t\n# comment\n   # indented\n", {}, {}},
        ParseCase{"last assignment wins", "A=1\nB=2\nA=3", {{"A", "3"}, {"B", "2"}}, {}},
        ParseCase{"export prefix and blanks", "  export   A = 1  ", {{"A", "1"}}, {}},
        ParseCase{"export with a tab is no prefix", "export\tA=1", {}, {1}},
        ParseCase{"upper-case EXPORT is no prefix", "EXPORT A=1", {}, {1}},
        ParseCase{"export as a name", "export=1", {{"export", "1"}}, {}},
        ParseCase{"export then empty key", "export =1", {}, {1}},
        ParseCase{"invalid keys", "1A=x\nA-B=x\nA.B=x\n=x\nnothing", {}, {1, 2, 3, 4, 5}},
        ParseCase{"underscore alone", "_=x", {{"_", "x"}}, {}},
        ParseCase{"non-ASCII letter in a key", "\xC3\x84=x", {}, {1}},
        ParseCase{"empty values", "A=\nB=   \nC=''\nD=" + dq + dq, {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}}, {}},
        ParseCase{"unquoted comment needs a space", "A=value # note\nB=value#note", {{"A", "value"}, {"B", "value#note"}},
            {}},
        ParseCase{"tab before hash stays in the value", "A=value\t# note", {{"A", "value\t# note"}}, {}},
        ParseCase{"value beginning with a hash", "A= # note\nB= #x", {{"A", "# note"}, {"B", "#x"}}, {}},
        ParseCase{"quote then comment", "A='x'#c\nB='x' # c", {{"A", "x"}, {"B", "x"}}, {}},
        ParseCase{"text after the closing quote", "A='x' y\nB=" + dq + "x" + dq + " " + dq + "y" + dq, {}, {1, 2}},
        ParseCase{"shell-style quote escape is rejected", "A='it'\\''s'", {}, {1}},
        ParseCase{"apostrophe in double quotes", "A=" + dq + "it's" + dq, {{"A", "it's"}}, {}},
        ParseCase{"escapes in double quotes", "A=" + dq + "a\\nb" + dq + "\nB=" + dq + "a\\tb" + dq,
            {{"A", "a\nb"}, {"B", "a\\tb"}}, {}},
        ParseCase{"backslash n stays outside double quotes", "A='a\\nb'\nB=a\\nb", {{"A", "a\\nb"}, {"B", "a\\nb"}}, {}},
        ParseCase{"escaped closing quote leaves it unclosed", "A=" + dq + "x\\" + dq, {}, {1}},
        ParseCase{"two backslashes", "A=" + dq + "x\\\\" + dq, {{"A", "x\\"}}, {}},
        ParseCase{"unclosed quotes", "A='x\nB=" + dq + "y", {}, {1, 2}},
        ParseCase{"line numbers count blank and comment lines", "# c\n\nbad", {}, {3}},
        ParseCase{"ideographic space is a blank", "\xE3\x80\x80" "A=1\xE3\x80\x80", {{"A", "1"}}, {}},
        ParseCase{"lone CR is not a line end", "A=1\rB=2", {{"A", "1\rB=2"}}, {}},
        // CR LF files read line by line (see Dotenv::parse).
        ParseCase{"CR LF line endings", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}, {}},
        ParseCase{"CR LF with a leading comment", "# c\r\nA='x'\r\nbad\r\n", {{"A", "x"}}, {3}},
        ParseCase{"prepend character before the closing quote", "A='x\xD8\x80'", {{"A", "x\xD8\x80"}}, {}}));

TEST(Dotenv, WritesSortedQuotedLines) {
    Dotenv dotenv;
    dotenv.variables = {{"a", "1"}, {"B", "x y"}, {"_A", "it's"}, {"N", "l1\nl2"}};
    EXPECT_EQ(dotenv.text(), "B='x y'\nN=\"l1\\nl2\"\n_A=\"it's\"\na='1'\n");
    EXPECT_EQ(Dotenv{}.text(), "");
}

TEST(Dotenv, QuotesByContent) {
    EXPECT_EQ(Dotenv::quote(""), "''");
    EXPECT_EQ(Dotenv::quote("plain \\ \" # value"), "'plain \\ \" # value'");
    EXPECT_EQ(Dotenv::quote("it's \"q\" \\"), "\"it's \\\"q\\\" \\\\\"");
    EXPECT_EQ(Dotenv::quote("a\rb"), "\"a\rb\"");
    EXPECT_EQ(Dotenv::quote("a\xE2\x80\xA8" "b"), "\"a\xE2\x80\xA8" "b\"");
    // No written value holds a raw line feed, also not inside a CR LF pair.
    EXPECT_EQ(Dotenv::quote("a\r\nb"), "\"a\r\\nb\"");
}

TEST(Dotenv, VariableNames) {
    for (auto name : {"A", "_", "_a1", "abc_DEF_9"}) EXPECT_TRUE(isVariableName(name)) << name;
    for (auto name : {"", "1A", "A-B", "A B", "\xC3\xA9", "A=", "a.b"}) EXPECT_FALSE(isVariableName(name)) << name;
}

// Any value written and read back is the same value, with no skipped lines.
TEST(Dotenv, RoundTripsGeneratedValues) {
    const std::vector<std::string> pieces = {" ", "\t", "'", "\"", "\\", "\\n", "#", " #", "=", "\n", "\r\n", "\r",
        "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\xA0", "\xE3\x80\x80", "\xD8\x80" /* prepend */,
        "\xCC\x81" /* combining acute */, "\xF0\x9F\x91\x8D", "\xF0\x9F\x8F\xBD", "export ", "a", "Z", "0", "$x",
        "\xE2\x80\x8D", "%2C", ","};
    std::mt19937 random(20261214);
    for (int round = 0; round < 300; ++round) {
        Dotenv dotenv;
        const int count = static_cast<int>(random() % 6);
        for (int v = 0; v < count; ++v) {
            std::string name = std::string(1, "ABCxyz_"[random() % 7]) + std::to_string(random() % 50);
            std::string value;
            const int length = static_cast<int>(random() % 8);
            for (int p = 0; p < length; ++p) value += pieces[random() % pieces.size()];
            dotenv.variables[name] = value;
        }
        const auto text = dotenv.text();
        const auto back = Dotenv::parse(text);
        ASSERT_EQ(back.variables, dotenv.variables) << text;
        ASSERT_TRUE(back.skippedLines.empty()) << text;
    }
}

} // namespace
