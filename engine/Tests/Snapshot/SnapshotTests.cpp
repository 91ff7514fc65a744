/*
 * Checks that a terminal can be turned into bytes and back without loss, and that damaged or
 * oversized streams are refused with a specific error. Most round trips encode a terminal, decode
 * a copy, encode the copy again and compare the bytes, often followed by the same write to both.
 * The stream helper finds records by tag, alters their bytes and recomputes the checksum, so a
 * test can reach the checks that come after it. The last tests deal with input that stops inside
 * an escape sequence or character, which can be encoded only if capture was on when the sequence
 * began.
 */
#include "engine/Snapshot/Crc32c.h"
#include "engine/Snapshot/Snapshot.h"
#include "engine/TerminalCore.h"
#include "engine/Tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace vt {
namespace {

// A failed encode is reported but does not stop the test, so the caller may go on with an empty
// vector.
std::vector<std::uint8_t> encoded(const Terminal& t)
{
    std::vector<std::uint8_t> out;
    EXPECT_EQ(encodeSnapshot(t, out), SnapshotError::none);
    return out;
}

// With keepTail left true the copy goes on capturing, so it can be encoded again while it is still
// inside an unfinished sequence.
std::unique_ptr<Terminal> decoded(const std::vector<std::uint8_t>& bytes, bool keepTail = true)
{
    SnapshotDecoder::Options options;
    options.keepTailCapture = keepTail;
    return test::decodedSnapshot(bytes, options);
}

std::string base64(std::string_view in)
{
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        // The cast to an unsigned byte comes before the shift, because a plain char of 0x80 or
        // more could be negative and would fill the upper bits with ones. With 24 bits at most in
        // v, the index v >> 18 stays below 64.
        std::uint32_t v = static_cast<std::uint8_t>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<std::uint8_t>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= static_cast<std::uint8_t>(in[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        // A missing second or third byte becomes padding: the four bytes 01 02 03 04 give
        // "AQIDBA==", while the six bytes ff 00 00 00 ff 00 give "/wAAAP8A" with none.
        out += i + 1 < in.size() ? table[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? table[v & 63] : '=';
    }
    return out;
}

// All rows of the primary screen's scrollback and active area, and the alternate screen's.
std::string wholeText(Terminal& t)
{
    std::string text;
    // The newline after each row makes a shifted line break visible: "ab" then "c" must not
    // compare equal to "a" then "bc".
    const auto total = t.scrollbar().total;
    for (std::uint32_t y = 0; y < total; ++y)
        text += t.rowText(PointSpace::screen, Row(y)) + "\n";
    return text;
}

// The digits 1 to 9 are the customary check input for CRC-32C, so this ties the function to the
// standard polynomial and not just to itself.
TEST(Crc32c, CheckValue)
{
    const std::string_view check = "123456789";
    EXPECT_EQ(crc32c(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xE3069283u);
}

// A terminal with a bit of everything the format carries.
void fillRichTerminal(Terminal& t, std::string_view tail)
{
    // Capture has to be on before the tail is written at the end; switched on inside a sequence,
    // it would have missed the start and encoding would fail.
    t.set(Option::tailLimit, std::uint64_t{4096});
    t.write("\x1b]0;rich title\x07\x1b]7;file:///tmp\x07\x1b]4;1;rgb:12/34/56\x07");
    // Two RGB pixels, red and green. The length is given because the data contains zero bytes, at
    // which a plain literal would end.
    const std::string rgb2x1 = base64(std::string("\xff\x00\x00\x00\xff\x00", 6));
    // An image placed early, so its placement ends in the scrollback, and one without placement.
    t.write("\x1b_Ga=T,f=24,s=2,v=1,i=7,q=2;" + rgb2x1 + "\x1b\\\r\n");
    t.write("\x1b_Ga=t,f=24,s=2,v=1,i=8,q=2;" + rgb2x1 + "\x1b\\");
    // On a ten-row screen 300 lines push most of the text, and the first image, into the
    // scrollback. Every seventh line carries a link of its own, 43 in total, and the colour index
    // runs through all 256 values.
    for (int i = 0; i < 300; ++i) {
        t.write("line " + std::to_string(i) + " \x1b[1;38;5;" + std::to_string(i % 256) + "mbold\x1b[0m "
            + (i % 7 == 0 ? "\x1b]8;;https://example.com/" + std::to_string(i) + "\x1b\\link\x1b]8;;\x1b\\" : std::string()) + " 漢字 e\u0301 👍🏽\r\n");
    }
    // Scroll region, cursor key mode and cursor shape are set on the primary screen, before the
    // switch to the alternate one below.
    t.write("\x1b[3;8r\x1b[?1h\x1b[4 q");
    t.write("\x1b_Ga=T,f=24,s=2,v=1,i=9,q=2;" + rgb2x1 + "\x1b\\");
    // From here on writes go to the alternate screen, so images 3 and 11 belong to it, while 7, 8
    // and 9 belong to the primary.
    t.write("\x1b[?1049h\x1b[2;3Halt screen \x1b[7mreverse\x1b[0m");
    t.write("\x1b_Ga=T,f=32,s=1,v=1,i=3,q=2;" + base64(std::string("\x01\x02\x03\x04", 4)) + "\x1b\\");
    // A chunked transmission that has not ended, with base64 characters not yet decoded.
    t.write("\x1b_Ga=T,f=24,s=2,v=1,i=11,q=2,m=1;AAAAAA\x1b\\");
    // Must stay the last write: whatever the tail leaves open is the parser state that the
    // snapshot has to carry.
    t.write(tail);
}

TEST(Snapshot, EncodeDecodeEncodeIsIdentity)
{
    // The tails stop in different parser states: none, a control sequence, a title string, a
    // three-byte character with two bytes present, and a device control string.
    for (const std::string_view tail : {"", "\x1b[38;5", "\x1b]2;half a ti", "\xe2\x82", "\x1bP1$"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(tail)));
        Terminal t(40, 10);
        fillRichTerminal(t, tail);
        const auto first = encoded(t);
        auto copy = decoded(first);
        ASSERT_TRUE(copy);
        // Equal bytes cannot reveal something the encoder leaves out, which is why text, images
        // and title are also compared directly.
        EXPECT_EQ(encoded(*copy), first);
        EXPECT_EQ(wholeText(*copy), wholeText(t));
        EXPECT_EQ(copy->core().alternate.images->images().size(), t.core().alternate.images->images().size());
        ASSERT_TRUE(copy->core().alternate.images->loading);
        // Six base64 characters came in: four make three bytes, and the other two wait in the
        // carry for the next chunk.
        EXPECT_EQ(copy->core().alternate.images->loading->carry, t.core().alternate.images->loading->carry);
        EXPECT_EQ(copy->core().primary.images->placements().size(), t.core().primary.images->placements().size());
        // The next bytes finish the interrupted sequence alike on both.
        for (Terminal* each : {&t, copy.get()})
            each->write("m;x\x07\x1b\\\x82\xac done\x1b_Gm=0;AA\x1b\\");
        // The bytes just written suit each tail: the m ends the colour sequence or breaks off the
        // partial character, BEL ends the title, and ESC backslash ends the control string. The
        // final chunk with m=0 then completes image 11.
        EXPECT_EQ(wholeText(*copy), wholeText(t));
        ASSERT_NE(copy->core().alternate.images->image(11), nullptr);
        // The six characters and the last two make eight, or two groups of four that decode to
        // three zero bytes each: the six bytes of a 2 x 1 RGB image.
        EXPECT_EQ(copy->core().alternate.images->image(11)->data, std::string(6, '\0'));
        EXPECT_EQ(copy->title(), t.title());
        EXPECT_EQ(encoded(*copy), encoded(t));
    }
}

// Random terminals of wide characters, clusters, links, styles, insertions and resizes.
TEST(Snapshot, GeneratedTerminalsSurviveTheRoundTrip)
{
    // The seed is fixed so that a failing round can be repeated; the trace names the round.
    std::mt19937 rng(7);
    const char* pieces[] = {"漢", "a", "\r\n", "\x1b[5D", "👍🏽", "\x1b[@", "\x1b[1;4:3;48;2;1;2;3m", "\x1b[0m",
        "\x1b]8;id=x;http://h/\x1b\\", "\x1b]8;;\x1b\\", "e\u0301", "\x1b[2P", "\x1b[L", "\x1b[?1049h", "\x1b[?1049l"};
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        Terminal t(static_cast<std::uint16_t>(10 + rng() % 30), static_cast<std::uint16_t>(3 + rng() % 6));
        std::string s;
        for (int i = 0; i < 400; ++i)
            s += pieces[rng() % std::size(pieces)];
        t.write(s);
        t.resize(ColumnCount(static_cast<std::uint16_t>(5 + rng() % 30)), RowCount(static_cast<std::uint16_t>(2 + rng() % 6)));
        // A third of the string may end in the middle of a character or an escape sequence, so the
        // resize that follows can meet a half-parsed input.
        t.write(s.substr(0, s.size() / 3));
        t.resize(ColumnCount(static_cast<std::uint16_t>(5 + rng() % 30)), RowCount(static_cast<std::uint16_t>(2 + rng() % 6)));
        // Capture is off here, so a sequence cut off above would make encoding fail. The new
        // escape abandons or ends it, and the reset brings the parser back to rest.
        t.write("\x1b[0m");
        const auto bytes = encoded(t);
        auto copy = decoded(bytes);
        ASSERT_TRUE(copy);
        EXPECT_EQ(encoded(*copy), bytes);
    }
}

// A cursor saved while waiting to wrap, then a resize: the copy restores it to the same place.
TEST(Snapshot, SavedCursorWaitingToWrapSurvivesResizes)
{
    // Wider than, equal to and narrower than the ten columns the text was written in.
    for (const std::uint16_t columns : {12, 10, 6}) {
        SCOPED_TRACE(columns);
        for (const char* screen : {"", "\x1b[?1049h"}) {
            Terminal t(10, 3);
            // Ten characters fill the row and leave the cursor waiting to wrap; ESC 7 saves it in
            // that state and the line break moves the live cursor away. The literal is split
            // because the 7 would otherwise be read as part of the hex escape.
            t.write(std::string(screen) + "0123456789\x1b" "7\r\n");
            t.resize(ColumnCount(columns), RowCount(3));
            const auto bytes = encoded(t);
            auto copy = decoded(bytes);
            ASSERT_TRUE(copy);
            EXPECT_EQ(encoded(*copy), bytes);
            // ESC 8 restores the saved cursor and the X shows where it landed, so a lost wrap
            // state or wrong position changes the text.
            for (Terminal* each : {&t, copy.get()})
                each->write("\x1b" "8X");
            EXPECT_EQ(wholeText(*copy), wholeText(t));
            EXPECT_EQ(encoded(*copy), encoded(t));
        }
    }
}

TEST(Snapshot, EncodingTwiceGivesTheSameBytes)
{
    Terminal t(20, 4);
    t.write("hello\r\nworld");
    EXPECT_EQ(encoded(t), encoded(t));
}

TEST(Snapshot, PendingSequenceWithoutCaptureCannotBeEncoded)
{
    Terminal t(10, 2);
    t.write("\x1b[3");
    // Filled beforehand to show that a failed encode empties the output and leaves no stale bytes
    // in it.
    std::vector<std::uint8_t> out{1, 2, 3};
    EXPECT_EQ(encodeSnapshot(t, out), SnapshotError::continuationDisabled);
    EXPECT_TRUE(out.empty());
    // Once the sequence is complete nothing is pending, and the snapshot succeeds with capture
    // still off.
    t.write("1m");
    EXPECT_EQ(encodeSnapshot(t, out), SnapshotError::none);
}

std::string hex(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to)
{
    std::string s;
    char buf[3];
    // The range is cut at the end of the data, so a stream that is too short gives a shorter
    // string and a failed comparison, not a read past the end.
    for (std::size_t i = from; i < to && i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        s += buf;
    }
    return s;
}

// Pins the layout: a 4 x 2 terminal holding "ab" on its first row.
TEST(Snapshot, TinyTerminalFixture)
{
    Terminal t(4, 2);
    t.write("ab");
    const auto bytes = encoded(t);
    ASSERT_EQ(bytes.size(), 1204u);
    // Magic, version 1, the terminal record (tag 1, 912 bytes): 4 x 2, 4 x 2 pixels, region
    // 0-1 / 0-3, main display, primary active, two screens, previous code point 'b'.
    EXPECT_EQ(hex(bytes, 0, 49), "56495a4552414449" "0100" "0100" "90030000" "f7dd7023"
        "0400" "0200" "04000000" "02000000" "0000" "0100" "0000" "0300" "00" "0000" "0200" "62000000");
    // After it, every record whole: both screens with their one page each ("ab" with one byte
    // per cell, then an empty row of three bytes; no room for styles, links or clusters, which
    // plain text does not need), the empty tail, end of eager, two empty history sections, end.
    EXPECT_EQ(hex(bytes, 932, bytes.size()),
        "0200" "36000000" "3cffc99a" "0000" "0100" "0000000000000000" "0200" "0000" "01" "00" "00000000000000000000000000000000" "01000000" "0008" "00" "00" "0000000000000000" "0000" "00" "00"
        "0300" "20000000" "457c36f6" "0400" "0200" "0000" "0000" "0000" "0000" "00000000" "00000000" "00" "0200" "6162" "00" "0000" "00000000"
        "0200" "36000000" "44326772" "0100" "0100" "0000000000000000" "0000" "0000" "01" "00" "00000000000000000000000000000000" "01000000" "0008" "00" "00" "0000000000000000" "0000" "00" "00"
        "0300" "1e000000" "e0f8d3b5" "0400" "0200" "0000" "0000" "0000" "0000" "00000000" "00000000" "00" "0000" "00" "0000" "00000000"
        "0700" "00000000" "278063d1"
        "0500" "00000000" "e420ef0a"
        "0400" "06000000" "a1118a5e" "0000" "00000000"
        "0400" "06000000" "b87abab1" "0100" "00000000"
        "0600" "00000000" "3eeb533e");
}

// Rewrites one record of a stream (by index among records) and fixes its checksum.
struct Stream {
    std::vector<std::uint8_t> bytes;
    // The offset is that of the record's header, with the payload ten bytes further on. Inserting
    // or erasing bytes earlier in the stream makes it stale, so look the record up again
    // afterwards.
    struct Rec {
        std::size_t at;
        std::uint16_t tag;
        std::uint32_t length;
    };
    std::vector<Rec> records() const
    {
        std::vector<Rec> out;
        // Starts behind the magic and version and goes from header to header by the stored length:
        // a first record of 912 bytes at 10 puts the next at 932. It stops when fewer than ten
        // bytes remain.
        for (std::size_t at = 10; at + 10 <= bytes.size();) {
            Rec r{at, static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8), 0};
            std::memcpy(&r.length, bytes.data() + at + 2, 4);
            out.push_back(r);
            at += 10 + r.length;
        }
        return out;
    }
    Rec find(std::uint16_t tag, int nth = 0) const
    {
        for (const auto& r : records()) {
            // The count goes down only on a matching tag, so nth is zero-based among records of
            // that tag: find(2, 1) is the second screen. With no match the test fails, but a
            // record of zeros is still returned.
            if (r.tag == tag && nth-- == 0)
                return r;
        }
        ADD_FAILURE() << "no record " << tag;
        return {};
    }
    // The checksum covers the six bytes of tag and length and then the payload, skipping its own
    // four bytes in between. The length is read from the stream and not from r, because growRecord
    // passes a record whose length is already out of date.
    void reseal(const Rec& r)
    {
        std::uint32_t length;
        std::memcpy(&length, bytes.data() + r.at + 2, 4);
        const std::uint32_t crc = crc32cFinish(crc32cUpdate(crc32cUpdate(crc32cInit, bytes.data() + r.at, 6), bytes.data() + r.at + 10, length));
        std::memcpy(bytes.data() + r.at + 6, &crc, 4);
    }
    // The offset must be a record boundary. The record goes in with a zero checksum, which is
    // filled in once it is in place.
    void insertRecord(std::size_t at, std::uint16_t tag, std::vector<std::uint8_t> payload)
    {
        std::vector<std::uint8_t> rec(10);
        std::memcpy(rec.data(), &tag, 2);
        const auto n = static_cast<std::uint32_t>(payload.size());
        std::memcpy(rec.data() + 2, &n, 4);
        rec.insert(rec.end(), payload.begin(), payload.end());
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), rec.begin(), rec.end());
        reseal({at, tag, n});
    }
    // Adds one byte behind the payload and raises the stored length to match, so the framing and
    // checksum hold and only the payload's own parser can notice the surplus.
    void growRecord(const Rec& r, std::uint8_t extra)
    {
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(r.at + 10 + r.length), extra);
        const std::uint32_t n = r.length + 1;
        std::memcpy(bytes.data() + r.at + 2, &n, 4);
        reseal(r);
    }
};

TEST(Snapshot, MalformedStreams)
{
    Terminal t(20, 4);
    t.write("one\r\ntwo\r\n");
    // Fifty lines on four rows create scrollback, so the stream has history to damage as well.
    for (int i = 0; i < 50; ++i)
        t.write("scroll\r\n");
    const auto good = encoded(t);
    struct Case {
        const char* name;
        std::function<void(Stream&)> damage;
        SnapshotError error;
    };
    // Cases that alter a payload field reseal the record; otherwise the checksum would fail first
    // and hide the check being tested. The checksum cases leave out that step or flip a byte after
    // it.
    const std::vector<Case> cases = {
        {"empty", [](Stream& s) { s.bytes.clear(); }, SnapshotError::endOfStream},
        {"magic", [](Stream& s) { s.bytes[0] = 'X'; }, SnapshotError::invalidMagic},
        {"version", [](Stream& s) { s.bytes[8] = 2; }, SnapshotError::unsupportedVersion},
        {"checksum", [](Stream& s) { s.bytes[s.find(2).at + 20] ^= 1; }, SnapshotError::invalidChecksum},
        {"cut after eager", [](Stream& s) { s.bytes.resize(s.find(5).at + 15); }, SnapshotError::endOfStream},
        {"cut before end", [](Stream& s) { s.bytes.resize(s.bytes.size() - 1); }, SnapshotError::endOfStream},
        {"longer record", [](Stream& s) { s.growRecord(s.find(2), 0); }, SnapshotError::payloadNotExhausted},
        {"reserved tag, bad crc", [](Stream& s) {
             // The byte is flipped after sealing: a record with a reserved tag is skipped, but its
             // checksum still counts.
             const auto at = s.find(4).at;
             s.insertRecord(at, 11, {1, 2, 3});
             s.bytes[at + 10] ^= 0xFF;
         }, SnapshotError::invalidChecksum},
        {"record out of place", [](Stream& s) { s.insertRecord(s.find(4).at, 5, {}); }, SnapshotError::unexpectedRecordTag},
        {"screen count 3", [](Stream& s) {
             // The screen count lies 23 bytes into the payload, behind the ten-byte header.
             const auto r = s.find(1);
             s.bytes[r.at + 10 + 23] = 3;
             s.reseal(r);
         }, SnapshotError::invalidScreenCount},
        {"duplicate screen", [](Stream& s) {
             // The payload begins with the screen's number; zero makes the second screen claim to
             // be the primary again.
             const auto r = s.find(2, 1);
             s.bytes[r.at + 10] = 0;
             s.reseal(r);
         }, SnapshotError::duplicateScreen},
        {"zero columns", [](Stream& s) {
             const auto r = s.find(1);
             s.bytes[r.at + 10] = 0;
             s.reseal(r);
         }, SnapshotError::invalidDimensions},
        {"page wider than the screen", [](Stream& s) {
             const auto r = s.find(3);
             s.bytes[r.at + 10] = 21;
             s.reseal(r);
         }, SnapshotError::invalidPageDimensions},
        {"page taller than the engine makes them", [](Stream& s) {
             const auto r = s.find(3);
             s.bytes[r.at + 12] = 0xFF;
             s.bytes[r.at + 13] = 0xFF;
             s.reseal(r);
         }, SnapshotError::pageTooLarge},
        {"row longer than the page", [](Stream& s) {
             // The page's fixed fields take 20 bytes, and a row starts with one byte ahead of its
             // cell count. Thirty cells exceed the 20 columns.
             const auto r = s.find(3);
             s.bytes[r.at + 10 + 20 + 1] = 30;
             s.reseal(r);
         }, SnapshotError::invalidRowCellCount},
        {"history twice", [](Stream& s) {
             const auto r = s.find(4, 1);
             s.bytes[r.at + 10] = 0;
             s.reseal(r);
         }, SnapshotError::duplicateHistory},
        {"tail that would print", [](Stream& s) {
             // The existing tail is empty, so its record is just the ten header bytes that are
             // erased. In the new one, x would print on replay, which a pending tail must not do.
             const auto r = s.find(7);
             s.bytes.erase(s.bytes.begin() + static_cast<std::ptrdiff_t>(r.at), s.bytes.begin() + static_cast<std::ptrdiff_t>(r.at + 10));
             s.insertRecord(r.at, 7, {'x', 0x1b});
         }, SnapshotError::nonCanonicalContinuation},
        {"image data for a missing image", [](Stream& s) {
             // Placed just before the end record; the data finds no image to belong to and
             // decoding still succeeds.
             s.insertRecord(s.find(6).at, 9, {1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         }, SnapshotError::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s{good};
        c.damage(s);
        SnapshotDecoder decoder(s.bytes);
        auto result = decoder.decode();
        EXPECT_EQ(decoder.error(), c.error) << snapshotErrorName(decoder.error());
        EXPECT_EQ(result != nullptr, c.error == SnapshotError::none);
    }

    // A reserved record with a good checksum is skipped; bytes after the end are not read.
    Stream s{good};
    s.insertRecord(s.find(4).at, 11, {1, 2, 3});
    s.bytes.push_back(0xEE);
    SnapshotDecoder decoder(s.bytes);
    ASSERT_TRUE(decoder.decode());
    // A decoder yields one terminal; a second call returns null and reports that it is not ready.
    EXPECT_FALSE(decoder.decode());
    EXPECT_EQ(decoder.error(), SnapshotError::decoderNotReady);
}

TEST(Snapshot, DecoderIsBoundedByTheReceiver)
{
    Terminal t(20, 4);
    for (int i = 0; i < 3000; ++i)
        t.write("row " + std::to_string(i) + "\r\n");
    const auto bytes = encoded(t);
    SnapshotDecoder::Options options;
    options.scrollbackLimit = 500;
    SnapshotDecoder decoder(bytes, options);
    auto copy = decoder.decode();
    ASSERT_TRUE(copy);
    // The total includes the four rows of the active area.
    const auto history = copy->scrollbar().total - 4;
    EXPECT_LE(history, 500u);
    EXPECT_GT(history, 0u);
    // The newest rows are the ones kept.
    EXPECT_EQ(copy->rowText(PointSpace::screen, Row(static_cast<std::uint32_t>(copy->scrollbar().total - 2))), "row 2999");

    // Page memory past the budget drops the older history the same way.
    options = {};
    // The options were reset first, so that only the page budget can be what shortens the history.
    options.pageMemoryLimit = 2 * 409600;
    SnapshotDecoder tight(bytes, options);
    copy = tight.decode();
    ASSERT_TRUE(copy);
    EXPECT_LT(copy->scrollbar().total, t.scrollbar().total);
    EXPECT_EQ(copy->rowText(PointSpace::screen, Row(static_cast<std::uint32_t>(copy->scrollbar().total - 2))), "row 2999");

    options = {};
    options.continuationLimit = 2;
    Terminal pending(10, 2);
    pending.set(Option::tailLimit, std::uint64_t{64});
    // The tail is four bytes long, twice what the receiver allows.
    pending.write("\x1b[12");
    const auto withTail = encoded(pending);
    SnapshotDecoder small(withTail, options);
    EXPECT_FALSE(small.decode());
    EXPECT_EQ(small.error(), SnapshotError::continuationLimitExceeded);
    EXPECT_EQ(snapshotResultCode(small.error()), -6);
}

// The snapshot of a terminal showing "plain", the table capacities of its page record on both
// screens (styles u16, links u16, clusters u32, strings u32) changed by patch.
template<class Patch>
Stream plainWithCapacities(Patch patch)
{
    Terminal t(20, 4);
    t.write("plain");
    Stream s{encoded(t)};
    // Without scrollback each screen has a single page, so the nth page record belongs to the nth
    // screen.
    for (int screen = 0; screen < 2; ++screen) {
        const auto r = s.find(3, screen);
        // The capacities start eight bytes into the page payload and take 12 bytes. The patch has
        // to stay within them, as the row data follows directly.
        patch(s.bytes.data() + r.at + 10 + 8);
        s.reseal(r);
    }
    return s;
}

// A page may arrive with no room for styles at all (as a page of plain text has): styled text
// written later makes its room.
TEST(Snapshot, PageWithoutRoomForStylesStaysUsable)
{
    Stream s = plainWithCapacities([](std::uint8_t* capacities) { capacities[0] = capacities[1] = 0; });
    auto copy = decoded(s.bytes);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->core().pages().active(0).page().capacity().styles, 0);
    copy->write("\x1b[1;31m bold\x1b[0m");
    EXPECT_EQ(copy->rowText(PointSpace::active, Row(0)), "plain bold");
    // "plain" fills columns 0 to 4 and the space column 5, so column 6 is the b of "bold".
    EXPECT_TRUE(copy->cellStyle(*copy->gridRef({PointSpace::active, Column(6), Row(0)}))->has(styleFlag::bold));
    EXPECT_GT(copy->core().pages().active(0).page().capacity().styles, 0);
}

// Pages used to be made with fixed tables (1,024 styles, 4 KiB of links, 64 KiB of clusters, 4 KiB
// of strings), and snapshots taken then say so: such a page decodes with those tables, encodes to
// the same bytes, and takes styles, links and clusters without growing.
TEST(Snapshot, PagesWithTheFormerFixedTablesDecodeAsTheyAre)
{
    Stream s = plainWithCapacities([](std::uint8_t* capacities) {
        const std::uint16_t styles = 1024, links = 4096;
        const std::uint32_t clusters = 65536, strings = 4096;
        std::memcpy(capacities, &styles, 2);
        std::memcpy(capacities + 2, &links, 2);
        std::memcpy(capacities + 4, &clusters, 4);
        std::memcpy(capacities + 8, &strings, 4);
    });
    auto copy = decoded(s.bytes);
    ASSERT_TRUE(copy);
    const PageCapacity& cap = copy->core().pages().active(0).page().capacity();
    EXPECT_EQ(cap.styles, 1024);
    EXPECT_EQ(cap.hyperlinkBytes, 4096);
    EXPECT_EQ(cap.graphemeBytes, 65536u);
    EXPECT_EQ(cap.stringBytes, 4096u);
    EXPECT_TRUE(encoded(*copy) == s.bytes);
    const std::uint64_t serial = copy->core().pages().active(0).node->serial;
    copy->write(" \x1b[1mb\x1b[0m e\u0301 \x1b]8;;http://h/\x1b\\l\x1b]8;;\x1b\\");
    // The same serial shows that the page was not replaced by a larger one to take the new text.
    EXPECT_EQ(copy->core().pages().active(0).node->serial, serial);
    EXPECT_EQ(copy->rowText(PointSpace::active, Row(0)), "plain b e\u0301 l");
    // The e and its combining accent share column 8, which puts the linked l in column 10.
    EXPECT_EQ(copy->hyperlinkUri(*copy->gridRef({PointSpace::active, Column(10), Row(0)})), "http://h/");
}

// Halves of wide characters without their other half (which resizing and inserting can leave
// behind) are written narrow instead of failing the snapshot.
TEST(Snapshot, BrokenWideCharactersAreWrittenNarrow)
{
    Terminal t(6, 2);
    t.write("ab");
    // The cells are set directly, past the writing code, to produce the broken states on demand.
    Cell* cells = t.core().pages().active(0).cells();
    cells[5] = cell::make(U'漢', 0, WidthKind::wide);       // wide in the last column
    cells[2] = cell::withWidth(0, WidthKind::spacerTail);     // a tail after a narrow cell
    t.core().pages().active(1).cells()[3] = cell::make(U'x', 0, WidthKind::spacerHead); // head mid-row
    const auto bytes = encoded(t);
    ASSERT_FALSE(bytes.empty());
    auto copy = decoded(bytes);
    ASSERT_TRUE(copy);
    const Cell* restored = copy->core().pages().active(0).cells();
    EXPECT_EQ(restored[5], cell::make(U'漢', 0));
    EXPECT_EQ(cell::width(restored[2]), WidthKind::narrow);
    EXPECT_EQ(cell::width(copy->core().pages().active(1).cells()[3]), WidthKind::narrow);
    // The copy holds the repaired cells and the original the broken ones, yet both encode alike.
    EXPECT_EQ(encoded(*copy), bytes);
}

TEST(Snapshot, ImagesTooLargeForTheReceiverAreDropped)
{
    Terminal t(20, 4);
    // 64 x 64 pixels of four bytes are 16,384 bytes, far above the limit of 1,000 set below.
    const std::string pixels(64 * 64 * 4, '\x7f');
    t.write("\x1b_Ga=T,f=32,s=64,v=64,i=5,q=2;" + base64(pixels) + "\x1b\\");
    const auto bytes = encoded(t);
    SnapshotDecoder::Options options;
    options.imageStorageLimit = 1000;
    SnapshotDecoder decoder(bytes, options);
    auto copy = decoder.decode();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->core().primary.images->images().empty());
    // The placement has to go along with its image, or it would refer to one that is not there.
    EXPECT_TRUE(copy->core().primary.images->placements().empty());
    auto full = decoded(bytes);
    ASSERT_TRUE(full);
    ASSERT_NE(full->core().primary.images->image(5), nullptr);
    EXPECT_EQ(full->core().primary.images->image(5)->data, pixels);
}

TEST(PendingTail, CaptureFollowsTheWrites)
{
    struct Case {
        // Written one call at a time, since the capture has to join a sequence that is split over
        // several writes.
        std::vector<std::string> writes;
        std::string tail; // canonical
        SnapshotError error = SnapshotError::none;
        std::uint64_t limit = 4096;
    };
    // A canonical tail opens with ESC [ even if the input used the single byte 0x9b, and omits a
    // newline inside a sequence because that has already taken effect. With a limit of 8, a
    // 24-byte title cannot be kept, but once it ends there is nothing left to keep.
    const std::vector<Case> cases = {
        {{"\x1b[31"}, "\x1b[31"},
        {{"\x1b[31", "m"}, ""},
        {{"x\xe2\x82"}, "\xe2\x82"},
        {{"\xe2\x82", "\xac"}, ""},
        {{"\x1b]0;", "tit", "le"}, "\x1b]0;title"},
        {{"\x1b]0;", "tit", "le", "\x07"}, ""},
        {{"\x9b" "1"}, "\x1b[1"},
        {{"\x1b[1\n2"}, "\x1b[12"},
        {{"\x1b]0;" + std::string(20, 'x')}, "", SnapshotError::continuationUnavailable, 8},
        {{"\x1b]0;" + std::string(20, 'x'), "\x07"}, "", SnapshotError::none, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.writes));
        Terminal t(10, 2);
        t.set(Option::tailLimit, c.limit);
        EXPECT_EQ(std::get<std::uint64_t>(t.get(Data::tailLimit)), c.limit);
        for (const auto& w : c.writes)
            t.write(w);
        std::vector<std::uint8_t> out;
        ASSERT_EQ(encodeSnapshot(t, out), c.error);
        if (c.error != SnapshotError::none)
            continue;
        const auto r = Stream{out}.find(7);
        EXPECT_EQ(std::string(out.begin() + static_cast<std::ptrdiff_t>(r.at + 10), out.begin() + static_cast<std::ptrdiff_t>(r.at + 10 + r.length)), c.tail);
    }

    // Switched on inside a sequence: the start was never seen.
    Terminal t(10, 2);
    t.write("\x1b[3");
    t.set(Option::tailLimit, std::uint64_t{64});
    t.write("1");
    std::vector<std::uint8_t> out;
    EXPECT_EQ(encodeSnapshot(t, out), SnapshotError::continuationUnavailable);
    // The new escape begins a sequence that the capture sees from its first byte, so encoding
    // works again.
    t.write("\x1b[4");
    EXPECT_EQ(encodeSnapshot(t, out), SnapshotError::none);
    // A smaller limit than what is held empties the capture.
    t.set(Option::tailLimit, std::uint64_t{2});
    // Three bytes were held against a limit of two. The error is "unavailable" and not "disabled",
    // because capture is on but lacks the bytes.
    EXPECT_EQ(encodeSnapshot(t, out), SnapshotError::continuationUnavailable);
    t.set(Option::tailLimit, std::monostate{});
    EXPECT_EQ(std::get<std::uint64_t>(t.get(Data::tailLimit)), 0u);
}

TEST(PendingTail, ValidatorRefusesTailsThatAreNotCanonical)
{
    // A valid tail is empty or one unfinished sequence or character in canonical form. Refused are
    // text that leaves nothing pending, anything complete ahead of the unfinished part, the
    // single-byte form of ESC [, and a control character that would act during replay.
    const std::vector<std::pair<std::string, SnapshotError>> cases = {
        {"", SnapshotError::none},
        {"\x1b", SnapshotError::none},
        {"\xc3", SnapshotError::none},
        {"abc", SnapshotError::noPendingState},
        {"a\x1b[1", SnapshotError::nonCanonicalContinuation},
        {"\x9b" "1", SnapshotError::nonCanonicalContinuation},
        {"\x1b[1\n", SnapshotError::replayWouldCommit},
        {"\x1b[1m\x1b[", SnapshotError::nonCanonicalContinuation},
        {"a\xe2\x82", SnapshotError::nonCanonicalContinuation},
    };
    for (const auto& [tail, error] : cases) {
        SCOPED_TRACE(testing::PrintToString(tail));
        EXPECT_EQ(validateTail(std::span(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size())), error);
    }
}

TEST(Snapshot, DecodedTerminalStopsCapturingUnlessAsked)
{
    Terminal t(10, 2);
    t.set(Option::tailLimit, std::uint64_t{64});
    t.write("\xc3");
    auto copy = decoded(encoded(t), false);
    ASSERT_TRUE(copy);
    EXPECT_EQ(std::get<std::uint64_t>(copy->get(Data::tailLimit)), 0u);
    // The parser still stands inside the character although capture is off, so the second byte
    // below completes it.
    EXPECT_FALSE(std::get<bool>(copy->get(Data::atBoundary)));
    copy->write("\xa9");
    EXPECT_EQ(copy->rowText(PointSpace::active, Row(0)), "\xc3\xa9");
}

} // namespace
} // namespace vt
