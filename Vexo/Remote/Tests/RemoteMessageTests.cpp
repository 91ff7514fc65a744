/*
 * Checks the byte format of remote messages, where a frame is one kind byte, a four-byte
 * big-endian payload length and the payload. Messages go through roundTrip, which checks that
 * header before it decodes the rest and hands the result back for comparison. A round trip cannot
 * notice a layout change made alike in encoding and decoding, so other tests compare exact bytes
 * or decode payloads built by hand.
 */
#include "Vexo/Remote/RemoteMessage.h"

#include <gtest/gtest.h>

#include <set>

namespace korvel {
namespace {

using Kind = RemoteMessage::Kind;

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

UUID someId()
{
    return *UUID::parse("0123ABCD-4567-89EF-0123-456789ABCDEF");
}

// The length in the header leaves out the five header bytes, so it has to equal the frame size
// minus 5.
RemoteMessage roundTrip(const RemoteMessage& message)
{
    auto frame = message.encode();
    EXPECT_GE(frame.size(), 5u);
    // Each shifted byte is widened first, since a plain uint8_t would be promoted to a signed int.
    // A length of 70000 is the bytes 0, 1, 0x11, 0x70: 65536 + 4352 + 112.
    uint32_t length = uint32_t(frame[1]) << 24 | uint32_t(frame[2]) << 16 | uint32_t(frame[3]) << 8 | frame[4];
    EXPECT_EQ(length, frame.size() - 5);
    return RemoteMessage::decode(frame[0], std::span(frame).subspan(5));
}

TEST(RemoteMessage, EveryKindRoundTrips)
{
    // The values sit at edges: 65535 fills a two-byte size field, and 70000 bytes need more than
    // two length bytes. The dates are exact in binary, so comparing them with == holds.
    std::vector<RemoteMessage> messages = {
        RemoteMessage::open(80, 24, "Ann's laptop"),
        RemoteMessage::opened(someId()),
        RemoteMessage::output(bytes("\x1b[1mhi\r\n")),
        RemoteMessage::output({}),
        RemoteMessage::input(bytes("ls\r")),
        RemoteMessage::resize(65535, 1),
        RemoteMessage::bare(Kind::exit),
        RemoteMessage::hello(someId(), bytes("secret")),
        RemoteMessage::hello(someId(), {}),
        RemoteMessage::paired(std::vector<uint8_t>(32, 0xAB)),
        RemoteMessage::pairingCode("012 345"),
        RemoteMessage::bare(Kind::refused),
        RemoteMessage::foreground(true, "vim"),
        RemoteMessage::foreground(false, std::nullopt),
        RemoteMessage::attach(someId(), 132, 50, "desk"),
        RemoteMessage::bare(Kind::detached),
        RemoteMessage::bare(Kind::end),
        RemoteMessage::list("desk"),
        RemoteMessage::sessions({}),
        RemoteMessage::sessions({{someId(), "desk", "zsh", 1.7e9 + 0.25}, {UUID::make(), "", "", -1.5}}),
        RemoteMessage::screen(std::vector<uint8_t>(70000, 7)),
        RemoteMessage::endSession(someId()),
    };
    std::set<Kind> kinds;
    for (const auto& message : messages) {
        kinds.insert(message.kind);
        EXPECT_EQ(roundTrip(message), message) << int(message.kind);
    }
    // Output, hello, foreground and sessions appear twice, so 22 messages give 18 kinds. A message
    // of a further kind means raising this count.
    EXPECT_EQ(kinds.size(), 18u);
}

TEST(RemoteMessage, WireLayoutOfFixedFields)
{
    EXPECT_EQ(RemoteMessage::resize(80, 24).encode(), (std::vector<uint8_t>{5, 0, 0, 0, 4, 0x00, 0x50, 0x00, 0x18}));
    EXPECT_EQ(RemoteMessage::foreground(false, "").encode(), (std::vector<uint8_t>{11, 0, 0, 0, 1, 0}));
    auto entry = RemoteMessage::sessions({{someId(), "m", "p", 1.0}}).payload();
    // id, the date as a big-endian double (1.0 = 3FF0...), then program before the machine name.
    ASSERT_EQ(entry.size(), 16u + 8 + 3 + 3);
    EXPECT_EQ(entry[16], 0x3F);
    EXPECT_EQ(entry[17], 0xF0);
    // Each string has a two-byte length before it: the program's is at 24 and 25, the machine
    // name's at 27 and 28.
    EXPECT_EQ(entry[26], 'p');
    EXPECT_EQ(entry[29], 'm');
}

TEST(RemoteMessage, DecodingRules)
{
    struct Case {
        Kind kind;
        std::vector<uint8_t> payload;
        bool malformed;
    };
    // Resize, opened and endSession need their exact size, while attach (16 + 2 + 2) and hello
    // (16) only have a minimum because text or bytes may follow.
    std::vector<Case> cases = {
        {Kind::resize, {0, 80, 0, 24, 0}, true},
        {Kind::resize, {0, 80, 0}, true},
        {Kind::open, {0, 80, 0}, true},
        {Kind::opened, std::vector<uint8_t>(17, 1), true},
        {Kind::opened, std::vector<uint8_t>(15, 1), true},
        {Kind::endSession, std::vector<uint8_t>(17, 1), true},
        {Kind::attach, std::vector<uint8_t>(19, 1), true},
        {Kind::attach, std::vector<uint8_t>(20, 1), false},
        {Kind::hello, std::vector<uint8_t>(15, 1), true},
        {Kind::hello, std::vector<uint8_t>(16, 1), false},
        {Kind::foreground, {}, true},
        {Kind::exit, bytes("ignored"), false},
        {Kind::sessions, {}, false},
        {Kind::sessions, std::vector<uint8_t>(24, 0), true},   // the entry's strings are missing
        {Kind::sessions, std::vector<uint8_t>(23, 0), true},
    };
    for (const auto& c : cases) {
        if (c.malformed) {
            EXPECT_THROW(RemoteMessage::decode(uint8_t(c.kind), c.payload), RemoteMessageError)
                << int(c.kind) << " with " << c.payload.size();
        } else {
            EXPECT_NO_THROW(RemoteMessage::decode(uint8_t(c.kind), c.payload)) << int(c.kind);
        }
    }
    EXPECT_EQ(RemoteMessage::decode(uint8_t(Kind::hello), std::vector<uint8_t>(16, 1)).bytes.size(), 0u);
    EXPECT_EQ(RemoteMessage::decode(uint8_t(Kind::attach), std::vector<uint8_t>(20, 0)).text, "");
    // A flag byte other than 1 still counts as true, and no bytes after it means no name.
    auto foreground = RemoteMessage::decode(uint8_t(Kind::foreground), std::vector<uint8_t>{2});
    EXPECT_TRUE(foreground.isRunningProgram);
    EXPECT_EQ(foreground.foregroundName(), std::nullopt);
    // 0xC3 opens a two-byte UTF-8 character that 0x28 cannot continue; such text reads as empty
    // instead of throwing.
    EXPECT_EQ(RemoteMessage::decode(uint8_t(Kind::pairingCode), std::vector<uint8_t>{0xC3, 0x28}).text, "");
}

TEST(RemoteMessage, LongProgramNameIsCutAndASplitCharacterReadsAsEmpty)
{
    // With 65534 letters in front, the cut keeps only the first byte of the é, which leaves
    // invalid UTF-8.
    std::string program(65534, 'a');
    program += "\xC3\xA9"; // é split by the cut at 65,535 bytes
    program += std::string(4464, 'b');
    auto decoded = roundTrip(RemoteMessage::sessions({{someId(), "desk", program, 0}}));
    ASSERT_EQ(decoded.entries.size(), 1u);
    EXPECT_EQ(decoded.entries[0].program, "");
    // The machine name follows the program, so it reads correctly only if the written length
    // matches the cut bytes.
    EXPECT_EQ(decoded.entries[0].macName, "desk");
}

TEST(RemoteMessage, UuidText)
{
    auto id = UUID::make();
    EXPECT_EQ(UUID::parse(id.text()), id);
    EXPECT_EQ(UUID::parse("0123abcd-4567-89ef-0123-456789abcdef"), someId());
    // The last group is one digit short here; the next case has the right length but a wrong
    // separator.
    EXPECT_EQ(UUID::parse("0123ABCD-4567-89EF-0123-456789ABCDE"), std::nullopt);
    EXPECT_EQ(UUID::parse("0123ABCD+4567-89EF-0123-456789ABCDEF"), std::nullopt);
    EXPECT_EQ(someId().text(), "0123ABCD-4567-89EF-0123-456789ABCDEF");
}

} // namespace
} // namespace korvel
