/*
 * Remote-tab messages are turned into frames and back here. The named constructors fill just the
 * fields their kind uses; payload() writes those fields in a fixed order, and encode() puts the
 * type byte and length before them. decode() takes a type and a payload already separated from the
 * header, checks the size the kind needs and rebuilds the message through the same constructors. A
 * layout is spelled out in both switches, so a change to one has to be made in the other. Numbers
 * travel with the high byte first.
 */
#include "Vexo/Remote/RemoteMessage.h"

#include "Platform/Text/Text.h"

#include <bit>
#include <cstring>

namespace korvel {

std::string_view errorTypeName(RemoteMessageErrorCode) { return "RemoteMessageError"; }
std::string_view errorCaseName(RemoteMessageErrorCode code)
{
    return code == RemoteMessageErrorCode::malformed ? "malformed" : "tooLong";
}

namespace {

using Kind = RemoteMessage::Kind;

void putU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

uint16_t getU16(std::span<const uint8_t> bytes, size_t at)
{
    // The bytes 01 2C give 300. There is no bounds check here: the caller has to know that two
    // bytes are left at this position.
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void putBytes(std::vector<uint8_t>& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

void putId(std::vector<uint8_t>& out, const UUID& id)
{
    out.insert(out.end(), id.bytes.begin(), id.bytes.end());
}

UUID getId(std::span<const uint8_t> bytes, size_t at)
{
    UUID id;
    // Callers check beforehand that 16 bytes remain from this position.
    std::memcpy(id.bytes.data(), bytes.data() + at, 16);
    return id;
}

// Text that is not UTF-8 is received as the empty text.
std::string textOf(std::span<const uint8_t> bytes)
{
    std::string text(bytes.begin(), bytes.end());
    return text::isValidUtf8(text) ? text : std::string();
}

[[noreturn]] void malformed()
{
    throw RemoteMessageError(RemoteMessageErrorCode::malformed);
}

void putShortString(std::vector<uint8_t>& out, const std::string& text)
{
    // The count has two bytes, so text beyond 65535 bytes is cut to fit it.
    size_t count = std::min<size_t>(text.size(), 0xffff);
    putU16(out, static_cast<uint16_t>(count));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(count));
}

std::string getShortString(std::span<const uint8_t> bytes, size_t& cursor)
{
    // The cursor never passes the end, so this subtraction cannot wrap; adding to the cursor
    // instead would need its own overflow check.
    if (bytes.size() - cursor < 2) {
        malformed();
    }
    size_t count = getU16(bytes, cursor);
    cursor += 2;
    if (bytes.size() - cursor < count) {
        malformed();
    }
    auto text = textOf(bytes.subspan(cursor, count));
    cursor += count;
    return text;
}

} // namespace

RemoteMessage RemoteMessage::open(uint16_t columns, uint16_t rows, std::string name)
{
    return {.kind = Kind::open, .columns = columns, .rows = rows, .text = std::move(name)};
}

RemoteMessage RemoteMessage::opened(UUID id)
{
    return {.kind = Kind::opened, .id = id};
}

RemoteMessage RemoteMessage::output(std::vector<uint8_t> bytes)
{
    return {.kind = Kind::output, .bytes = std::move(bytes)};
}

RemoteMessage RemoteMessage::input(std::vector<uint8_t> bytes)
{
    return {.kind = Kind::input, .bytes = std::move(bytes)};
}

RemoteMessage RemoteMessage::resize(uint16_t columns, uint16_t rows)
{
    return {.kind = Kind::resize, .columns = columns, .rows = rows};
}

RemoteMessage RemoteMessage::hello(UUID clientID, std::vector<uint8_t> secret)
{
    return {.kind = Kind::hello, .id = clientID, .bytes = std::move(secret)};
}

RemoteMessage RemoteMessage::paired(std::vector<uint8_t> secret)
{
    return {.kind = Kind::paired, .bytes = std::move(secret)};
}

RemoteMessage RemoteMessage::pairingCode(std::string code)
{
    return {.kind = Kind::pairingCode, .text = std::move(code)};
}

RemoteMessage RemoteMessage::foreground(bool isRunningProgram, std::optional<std::string> name)
{
    // A missing name is stored as empty text, which foregroundName() turns back into no name.
    return {.kind = Kind::foreground, .text = name.value_or(std::string()), .isRunningProgram = isRunningProgram};
}

RemoteMessage RemoteMessage::attach(UUID id, uint16_t columns, uint16_t rows, std::string name)
{
    // Designated initializers must follow the order in which the fields are declared, so id comes
    // last although it is the first argument.
    return {.kind = Kind::attach, .columns = columns, .rows = rows, .text = std::move(name), .id = id};
}

RemoteMessage RemoteMessage::list(std::string name)
{
    return {.kind = Kind::list, .text = std::move(name)};
}

RemoteMessage RemoteMessage::sessions(std::vector<HiddenSessionEntry> entries)
{
    return {.kind = Kind::sessions, .entries = std::move(entries)};
}

RemoteMessage RemoteMessage::screen(std::vector<uint8_t> bytes)
{
    return {.kind = Kind::screen, .bytes = std::move(bytes)};
}

RemoteMessage RemoteMessage::endSession(UUID id)
{
    return {.kind = Kind::endSession, .id = id};
}

RemoteMessage RemoteMessage::bare(Kind kind)
{
    return {.kind = kind};
}

RemoteMessage RemoteMessage::refused(std::string reason)
{
    return {.kind = Kind::refused, .text = std::move(reason)};
}

std::optional<std::string> RemoteMessage::foregroundName() const
{
    return text.empty() ? std::nullopt : std::optional(text);
}

std::vector<uint8_t> RemoteMessage::payload() const
{
    std::vector<uint8_t> out;
    switch (kind) {
    // An attach payload is the session id followed by exactly what open sends, hence the fall
    // through.
    case Kind::attach:
        putId(out, id);
        [[fallthrough]];
    case Kind::open:
        putU16(out, columns);
        putU16(out, rows);
        putBytes(out, text);
        break;
    case Kind::opened:
    case Kind::endSession: putId(out, id); break;
    case Kind::hello:
        putId(out, id);
        out.insert(out.end(), bytes.begin(), bytes.end());
        break;
    case Kind::input:
    case Kind::output:
    case Kind::paired:
    case Kind::screen: out = bytes; break;
    case Kind::list:
    case Kind::pairingCode:
    case Kind::refused: putBytes(out, text); break;
    case Kind::resize:
        putU16(out, columns);
        putU16(out, rows);
        break;
    case Kind::foreground:
        out.push_back(isRunningProgram ? 1 : 0);
        putBytes(out, text);
        break;
    case Kind::sessions:
        for (const auto& entry : entries) {
            putId(out, entry.id);
            // The double travels as its raw 64-bit pattern, so no precision is lost: 1.0 is sent
            // as 3F F0 and six zero bytes.
            uint64_t bits = std::bit_cast<uint64_t>(entry.startDate);
            for (int shift = 56; shift >= 0; shift -= 8) {
                out.push_back(static_cast<uint8_t>(bits >> shift));
            }
            // These strings carry their length because more data follows them; text in the other
            // kinds is the last field and runs to the end of the payload.
            putShortString(out, entry.program);
            putShortString(out, entry.macName);
        }
        break;
    // These kinds say everything with their type byte, so their payload is empty.
    case Kind::detached:
    case Kind::end:
    case Kind::exit: break;
    }
    return out;
}

std::vector<uint8_t> RemoteMessage::encode() const
{
    auto body = payload();
    std::vector<uint8_t> frame;
    frame.reserve(headerSize + body.size());
    frame.push_back(static_cast<uint8_t>(kind));
    // A resize to 80 by 24 becomes 05, then the length 00 00 00 04, then 00 50 00 18.
    auto length = static_cast<uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<uint8_t>(length >> shift));
    }
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

RemoteMessage RemoteMessage::decode(uint8_t type, std::span<const uint8_t> payload)
{
    // Checking before the cast means the switch sees only named kinds.
    if (!isKnownType(type)) {
        malformed();
    }
    auto kind = static_cast<Kind>(type);
    size_t n = payload.size();
    switch (kind) {
    case Kind::open:
        // The two sizes are required; the name after them may be empty.
        if (n < 4) {
            malformed();
        }
        return open(getU16(payload, 0), getU16(payload, 2), textOf(payload.subspan(4)));
    case Kind::opened:
    case Kind::endSession: {
        // The id is the whole payload, so extra bytes are as wrong as missing ones.
        if (n != 16) {
            malformed();
        }
        return kind == Kind::opened ? opened(getId(payload, 0)) : endSession(getId(payload, 0));
    }
    case Kind::hello:
        // Whatever follows the id is the secret, which may be empty at this level.
        if (n < 16) {
            malformed();
        }
        return hello(getId(payload, 0), std::vector<uint8_t>(payload.begin() + 16, payload.end()));
    case Kind::attach: {
        if (n < 20) {
            malformed();
        }
        // The tail has the layout of open, so that case decodes it. With at least 20 bytes here,
        // at least 4 remain for its own size check.
        auto rest = decode(static_cast<uint8_t>(Kind::open), payload.subspan(16));
        return attach(getId(payload, 0), rest.columns, rest.rows, std::move(rest.text));
    }
    case Kind::resize:
        if (n != 4) {
            malformed();
        }
        return resize(getU16(payload, 0), getU16(payload, 2));
    case Kind::foreground:
        if (n == 0) {
            malformed();
        }
        // Any nonzero byte counts as true, although payload() writes only 1. The flag alone is a
        // complete message and means no name.
        return foreground(payload[0] != 0, textOf(payload.subspan(1)));
    case Kind::input: return input({payload.begin(), payload.end()});
    case Kind::output: return output({payload.begin(), payload.end()});
    case Kind::paired: return paired({payload.begin(), payload.end()});
    case Kind::screen: return screen({payload.begin(), payload.end()});
    case Kind::list: return list(textOf(payload));
    case Kind::pairingCode: return pairingCode(textOf(payload));
    case Kind::refused: return refused(textOf(payload));
    // Bytes sent along with these kinds are ignored rather than refused.
    case Kind::exit:
    case Kind::detached:
    case Kind::end: return bare(kind);
    case Kind::sessions: {
        std::vector<HiddenSessionEntry> list;
        size_t cursor = 0;
        // An empty payload is an empty list. Entries have no count in front; they are read until
        // the payload is used up, and a partial one at the end makes the whole message malformed.
        while (cursor < n) {
            // The fixed part is 16 bytes of id and 8 of start date. The two strings after it check
            // their own lengths.
            if (n - cursor < 24) {
                malformed();
            }
            HiddenSessionEntry entry;
            entry.id = getId(payload, cursor);
            uint64_t bits = 0;
            for (size_t i = 0; i < 8; ++i) {
                // Each step moves the earlier bytes up by eight bits, undoing the high-byte-first
                // loop in payload().
                bits = bits << 8 | payload[cursor + 16 + i];
            }
            entry.startDate = std::bit_cast<double>(bits);
            cursor += 24;
            // The strings are read in the order they were written, program before macName, which
            // is not their order in the struct.
            entry.program = getShortString(payload, cursor);
            entry.macName = getShortString(payload, cursor);
            list.push_back(std::move(entry));
        }
        return sessions(std::move(list));
    }
    }
    // Every known kind has returned or thrown by now.
    malformed();
}

} // namespace korvel
