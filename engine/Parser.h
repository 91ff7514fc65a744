#pragma once

// The byte parser: the DEC ANSI state machine (vt100.net) as a transition table, with a UTF-8
// decoder in the ground state and a fast path that hands runs of printable ASCII to the handler
// in one call. It knows nothing of screens; a handler (ParserHandler, below) receives the events.
// Bounds come from Limits.h: too many parameters or intermediates make a sequence ignored, a
// string that outgrows its bound is dropped whole.

#include "engine/Limits.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt {

enum class ParserState : std::uint8_t {
    ground,
    escape,
    escapeIntermediate,
    csiEntry,
    csiParam,
    csiIntermediate,
    csiIgnore,
    dcsEntry,
    dcsParam,
    dcsIntermediate,
    dcsPassthrough,
    dcsIgnore,
    oscString,
    sosPmApcString,
};

// What one byte did (for the pending-tail capture).
enum class ByteOutcome : std::uint8_t {
    pending,    // entered or continued a sequence or a UTF-8 character; nothing performed
    ignored,    // state unchanged; the byte was executed or ignored on its own
    committing, // printed, dispatched, or ended a sequence
};

struct StepResult {
    ByteOutcome outcome = ByteOutcome::committing;
    // The 7-bit final byte of an 8-bit C1 introducer that entered its sequence state ('[' for
    // 0x9B, ']' for 0x9D, 'P', 'X', '^', '_'), 0 otherwise.
    std::uint8_t c1Final = 0;
};

struct Sequence {
    std::array<std::uint16_t, limits::maxParams> params{};
    std::uint32_t colonMask = 0; // bit i: params[i] followed a ':' (a sub-parameter)
    std::uint32_t emptyMask = 0; // bit i: params[i] was not given
    std::uint8_t paramCount = 0;
    std::array<std::uint8_t, limits::maxIntermediates> intermediates{};
    std::uint8_t intermediateCount = 0;
    std::uint8_t final = 0;

    std::uint16_t param(std::size_t i, std::uint16_t fallback) const
    {
        return (i < paramCount && !(emptyMask >> i & 1) && params[i] != 0) ? params[i] : fallback;
    }
    std::uint16_t paramOrZero(std::size_t i) const { return i < paramCount ? params[i] : 0; }
    bool isSub(std::size_t i) const { return i < paramCount && (colonMask >> i & 1); }
    // The private marker ('?', '>', '<', '=') or 0.
    std::uint8_t marker() const
    {
        return intermediateCount > 0 && intermediates[0] >= 0x3C && intermediates[0] <= 0x3F ? intermediates[0] : 0;
    }
    // The intermediate bytes after any private marker.
    std::uint8_t intermediate() const
    {
        for (std::size_t i = 0; i < intermediateCount; ++i) {
            if (intermediates[i] < 0x30)
                return intermediates[i];
        }
        return 0;
    }
    std::uint32_t key() const
    {
        return (std::uint32_t{marker()} << 16) | (std::uint32_t{intermediate()} << 8) | final;
    }
};

namespace detail {

// The parameters of a CSI or DCS sequence while they are read, the one place where digits and
// separators become parameters. The state machine keeps it between bytes; the fast paths copy it
// into a local, which the compiler keeps in registers, and back. A parameter goes into the
// sequence when a separator or the final byte ends it.
struct ParamAccumulator {
    std::uint32_t count = 0;     // parameters stored, at most limits::maxParams
    std::uint32_t colonMask = 0; // bit i: parameter i followed a ':'
    std::uint32_t emptyMask = 0; // bit i: parameter i had no digits
    std::uint32_t value = 0;     // the open parameter's value so far
    bool given = false;          // the open parameter has digits
    bool sub = false;            // the open parameter followed a ':'
    bool overflow = false;       // too many parameters or intermediates: the sequence is ignored

    // The open parameter's value becomes value * scale + digits (clamped).
    void append(std::uint32_t digits, std::uint32_t scale)
    {
        const std::uint32_t v = value * scale + digits;
        value = v > limits::maxParamValue ? limits::maxParamValue : v;
        given = true;
    }
    // The open parameter's digits, up to three read whole by a fast path.
    void set(std::uint32_t v)
    {
        value = v;
        given = true;
    }
    // A parameter ended by ';' or ':' (colon): v and hasDigits are its content, read whole by a
    // fast path or gathered by append. The next parameter opens, empty until digits come.
    void parameter(Sequence& seq, std::uint32_t v, bool hasDigits, bool colon)
    {
        store(seq, v, hasDigits);
        value = 0;
        given = false;
        sub = colon;
    }
    void separator(Sequence& seq, bool colon) { parameter(seq, value, given, colon); }
    // The final byte: the open parameter ends and the parameters go into the sequence. A
    // parameter is open once a digit or a separator came (a separator always stores one).
    void finish(Sequence& seq)
    {
        if (given || count > 0)
            store(seq, value, given);
        seq.paramCount = static_cast<std::uint8_t>(count);
        seq.colonMask = colonMask;
        seq.emptyMask = emptyMask;
    }

private:
    void store(Sequence& seq, std::uint32_t v, bool hasDigits)
    {
        if (count >= limits::maxParams) {
            overflow = true;
            return;
        }
        seq.params[count] = static_cast<std::uint16_t>(v);
        emptyMask |= std::uint32_t{!hasDigits} << count;
        colonMask |= std::uint32_t{sub} << count;
        ++count;
    }
};

enum class Action : std::uint8_t {
    none,
    ignore,
    print,
    execute,
    collect,
    param,
    escDispatch,
    csiDispatch,
    put,
    oscPut,
    apcPut,
    dispatchToGround, // a final byte of a DCS header: hook
    oscEnd,           // BEL in an OSC string
};

struct Transition {
    Action action;
    ParserState next;
};

struct Table {
    Transition entries[14][256];
};

extern const Table transitionTable;

// How many of the four bytes at p are ASCII digits before the first that is not (4: all).
inline std::size_t leadingDigits(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    const std::uint32_t x = v & 0xF0F0F0F0u;
    const std::uint32_t y = (v + 0x06060606u) & 0xF0F0F0F0u;
    const std::uint32_t other = (x ^ 0x30303030u) | (y ^ 0x30303030u);
    // High bit of each byte that is not a digit; carries only disturb bytes after such a byte.
    const std::uint32_t mask = ((other + 0x7F7F7F7Fu) | other) & 0x80808080u;
    return mask == 0 ? 4 : static_cast<std::size_t>(__builtin_ctz(mask)) / 8;
}

// The value of 1 to 3 digits at p.
inline std::uint32_t digitsValue(const std::uint8_t* p, std::size_t count)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    v -= 0x30303030u;
    v <<= 8 * (4 - count); // the digits move to the top bytes, zeros (leading zeros) below
    v = ((v & 0x0F0F0F0Fu) * 2561u) >> 8;
    v = ((v & 0x00FF00FFu) * 6553601u) >> 16;
    return v & 0xFFFFu;
}

// The value of 0 to 3 digits at p (0 for none).
inline std::uint32_t digitsValueOrZero(const std::uint8_t* p, std::size_t count)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    v -= 0x30303030u;
    // The digits move to the top bytes; none leaves nothing.
    v = static_cast<std::uint32_t>(std::uint64_t{v} << (8 * (4 - count)));
    v = ((v & 0x0F0F0F0Fu) * 2561u) >> 8;
    v = ((v & 0x00FF00FFu) * 6553601u) >> 16;
    return v & 0xFFFFu;
}

#if defined(__SSE2__)
// Sixteen bytes of CSI parameters, a bit per byte: digits and separators ('0' to ';'), separators
// (';' and ':'), colons.
struct ByteClasses {
    std::uint32_t params;
    std::uint32_t separators;
    std::uint32_t colons;
};

inline ByteClasses byteClasses(const std::uint8_t* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i param = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))), _mm_set1_epi8(-128 + 12));
    const __m128i separator = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(';'));
    const __m128i colon = _mm_cmpeq_epi8(v, _mm_set1_epi8(':'));
    return {static_cast<std::uint32_t>(_mm_movemask_epi8(param)), static_cast<std::uint32_t>(_mm_movemask_epi8(separator)),
        static_cast<std::uint32_t>(_mm_movemask_epi8(colon))};
}

// Sixteen bytes of CSI parameters as the short way reads them, a bit per byte: digits and
// semicolons. A colon ends its parameters like any byte that is neither, so one compare fewer
// serves the sequences without sub-parameters; ByteClasses adds the colons for the long way.
struct ShortClasses {
    std::uint32_t digits;
    std::uint32_t semicolons;
};

inline ShortClasses shortClasses(const std::uint8_t* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))), _mm_set1_epi8(-128 + 10));
    const __m128i semicolon = _mm_cmpeq_epi8(v, _mm_set1_epi8(';'));
    return {static_cast<std::uint32_t>(_mm_movemask_epi8(digit)), static_cast<std::uint32_t>(_mm_movemask_epi8(semicolon))};
}

// The full classes of the sixteen bytes at p that shortClasses read as c.
inline ByteClasses withColons(const std::uint8_t* p, ShortClasses c)
{
    if ((c.digits | c.semicolons) == 0xFFFF)
        return {0xFFFF, c.semicolons, 0}; // digits and semicolons only: no colon
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto colons = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
    return {c.digits | c.semicolons | colons, c.semicolons | colons, colons};
}

// Sixteen bytes of CSI parameters: where the first byte that is neither a digit nor a separator
// lies (16: none), and the ';' / ':' bits before it.
struct ParamWindow {
    std::uint32_t stop;
    std::uint32_t separators;
    std::uint32_t colons;
    std::uint32_t digits;
};

inline ParamWindow paramWindow(const std::uint8_t* p)
{
    const ByteClasses classes = byteClasses(p);
    const std::uint32_t stop = static_cast<std::uint32_t>(__builtin_ctz(~classes.params)); // 16 when all are
    const std::uint32_t before = (1u << stop) - 1;
    const std::uint32_t separators = classes.separators & before;
    return {stop, separators, classes.colons & before, classes.params & before & ~separators};
}

// True when one of the parameters that separators (a bit per ';' or ':') and the final byte at
// stop divide is empty: parameters that all have digits take two bytes each, so 64 bytes hold
// no more than 32 of them.
inline bool hasEmptyParameter(std::uint64_t separators, std::uint32_t stop)
{
    const std::uint64_t ends = separators | (std::uint64_t{1} << stop);
    return ((ends & ((separators << 1) | 1)) != 0);
}

// True when digits (a bit per digit) hold a run of four or more: a number too long to read whole.
inline bool longNumber(std::uint64_t digits)
{
    const std::uint64_t pairs = digits & (digits >> 1);
    return (pairs & (pairs >> 2)) != 0;
}

// The number of bits set, without a popcount instruction (the build targets every x86-64).
inline std::uint32_t bitCount(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// The values of the numbers in sixteen bytes of CSI parameters, all at once: values[i + 1] is
// the value of the number whose last digit is at p[i], 0 where p[i] is no digit. Numbers have at
// most three digits (longNumber is false); the two bytes before p are read for the digits of a
// number that began there.
inline void windowNumbers(const std::uint8_t* p, std::uint16_t* values)
{
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m128i ten = _mm_set1_epi8(-128 + 10);
    const __m128i zeroDigit = _mm_set1_epi8('0');
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2));
    const __m128i biased = _mm_add_epi8(v, bias);
    const __m128i isDigit = _mm_cmplt_epi8(biased, ten);
    // Tens count where this byte is a digit, hundreds where the tens are digits too.
    const __m128i tensCount = _mm_and_si128(isDigit, _mm_cmplt_epi8(_mm_add_epi8(v1, bias), ten));
    const __m128i hundredsCount = _mm_and_si128(tensCount, _mm_cmplt_epi8(_mm_add_epi8(v2, bias), ten));
    const __m128i units = _mm_and_si128(_mm_sub_epi8(v, zeroDigit), isDigit);
    const __m128i tens = _mm_and_si128(_mm_sub_epi8(v1, zeroDigit), tensCount);
    const __m128i hundreds = _mm_and_si128(_mm_sub_epi8(v2, zeroDigit), hundredsCount);
    // tens * 10 + units: the tens shifted left by 1 and by 3 in their 16-bit lanes stay inside
    // their bytes (digits are below 32), so the bytes add without a multiply.
    const __m128i below100 = _mm_add_epi8(units, _mm_add_epi8(_mm_slli_epi16(tens, 1), _mm_slli_epi16(tens, 3)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i hundred = _mm_set1_epi16(100);
    const __m128i first = _mm_add_epi16(_mm_unpacklo_epi8(below100, zero), _mm_mullo_epi16(_mm_unpacklo_epi8(hundreds, zero), hundred));
    const __m128i second = _mm_add_epi16(_mm_unpackhi_epi8(below100, zero), _mm_mullo_epi16(_mm_unpackhi_epi8(hundreds, zero), hundred));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 1), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 9), second);
}

// The parameters of a CSI sequence the parser read whole, in order: their values were worked out
// together (windowNumbers) and where each ends is known, so reading one is a load.
class ShortParams {
public:
    // values: as windowNumbers left them for the sequence (values[0] = 0); ends: a bit at each
    // separator and at the final byte, where parameters end (a sequence without any parameters
    // reads as one empty parameter).
    ShortParams(const std::uint16_t* values, std::uint64_t ends) : values_(values), ends_(ends) {}
    bool done() const { return ends_ == 0; }
    // At least three parameters left to read.
    bool threeLeft() const
    {
        const std::uint64_t two = ends_ & (ends_ - 1);
        return (two & (two - 1)) != 0;
    }
    // The next parameter's value, 0 when it is empty; only while not done().
    [[gnu::always_inline]] std::uint32_t next()
    {
        const auto e = static_cast<std::uint32_t>(__builtin_ctzll(ends_));
        ends_ &= ends_ - 1;
        return values_[e];
    }

private:
    const std::uint16_t* values_;
    std::uint64_t ends_;
};

// The index of the first of sixteen bytes that is not printable ASCII (16: all are).
inline std::uint32_t firstUnprintable(const std::uint8_t* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compares: bytes from 0x80 are negative, so they fail the first test.
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
    const std::uint32_t other = ~static_cast<std::uint32_t>(_mm_movemask_epi8(printable)) & 0xFFFFu;
    return other ? static_cast<std::uint32_t>(__builtin_ctz(other)) : 16;
}
#endif

// For each lead byte: the bits of four loaded bytes that must match and their values, the lead's
// payload placed as in a four-byte sequence, the shift that drops the bytes after the sequence,
// and the code points the sequence may encode as the least and the span above it.
// The lead fixes the high bits, so what is valid after it is one interval: overlong forms,
// surrogates and values beyond U+10FFFF fall outside it, and bytes that lead nothing (ASCII here
// only printable) get an empty one. A power-of-two stride keeps the index a shift.
struct Utf8Form {
    std::uint32_t mask;
    std::uint32_t marks;
    std::uint32_t lead;
    std::uint32_t shift;
    std::uint32_t least;
    std::uint32_t span;
    std::uint32_t padding[2];
};
constexpr std::array<Utf8Form, 256> makeUtf8Forms()
{
    constexpr std::uint32_t formLeast[5] = {0, 0x20, 0x80, 0x800, 0x10000};
    constexpr std::uint32_t formMost[5] = {0, 0x7E, 0x7FF, 0xFFFF, 0x10FFFF};
    std::array<Utf8Form, 256> forms{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        const std::uint32_t length = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 0;
        // Leads nothing: a least above every code point.
        forms[b] = {0, 0, 0, 0, ~0u, 0, {}};
        if (length == 0)
            continue;
        const std::uint32_t payload = b & ((1u << (length == 1 ? 7 : 7 - length)) - 1);
        const std::uint32_t block = payload << (6 * (length - 1));
        const std::uint32_t least = std::max(block, formLeast[length]);
        std::uint32_t most = std::min(block + (1u << (6 * (length - 1))) - 1, formMost[length]);
        if (least <= 0xDFFF && most >= 0xD800)
            most = 0xD7FF;
        if (least > most)
            continue;
        const std::uint32_t mask = 0xC0C0C000u & (length == 4 ? ~0u : (1u << (8 * length)) - 1);
        forms[b] = {mask, mask & 0x80808080u, payload << 18, 6 * (4 - length), least, most - least, {}};
    }
    return forms;
}
inline constexpr std::array<Utf8Form, 256> utf8Forms = makeUtf8Forms();

// True when all eight bytes are printable ASCII (0x20..0x7E).
inline bool allPrintable(std::uint64_t v)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t below = (v - ones * 0x20) & ~v & highs;
    const std::uint64_t above = (v | (v + ones)) & highs;
    return (below | above) == 0;
}

} // namespace detail

// What the parser reports to:
//   printAscii(bytes, count)        a run of 0x20..0x7E
//   printCodepoint(codepoint)        one decoded character (U+FFFD for bad UTF-8)
//   printCodepoints(codepoints, count) a run of decoded characters; each stretch of printable
//                                    ASCII in it is handled as printAscii would handle it, every
//                                    other character as printCodepoint would
//   execute(control)                 a C0 or C1 control
//   escDispatch(seq)                 ESC [intermediates] final
//   csiDispatch(seq)                 CSI [private] params [intermediates] final
//   oscDispatch(payload, bel)        OSC payload (without terminator); bel: ended by BEL
//   dcsDispatch(seq, data)           DCS header and its data
//   apcDispatch(data)                APC payload
template<class H>
concept ParserHandler = requires(H& handler, const std::uint8_t* bytes, const char32_t* codepoints, std::size_t count,
    char32_t codepoint, std::uint8_t control, const Sequence& seq, std::string_view text, bool bel) {
    handler.printAscii(bytes, count);
    handler.printCodepoint(codepoint);
    handler.printCodepoints(codepoints, count);
    handler.execute(control);
    handler.escDispatch(seq);
    handler.csiDispatch(seq);
    handler.oscDispatch(text, bel);
    handler.dcsDispatch(seq, text);
    handler.apcDispatch(text);
};

class Parser {
public:
    ParserState state() const { return state_; }
    bool atBoundary() const { return state_ == ParserState::ground && utf8Remaining_ == 0; }
    std::uint8_t utf8Remaining() const { return utf8Remaining_; }
    void reset() { *this = Parser{}; }

    template<ParserHandler Handler>
    void feed(std::span<const std::uint8_t> bytes, Handler& handler)
    {
        const std::uint8_t* p = bytes.data();
        const std::uint8_t* const end = p + bytes.size();
        while (p < end) {
            if (state_ == ParserState::ground && utf8Remaining_ == 0) {
                p = ground(p, end, handler);
                continue;
            }
            if (state_ == ParserState::escape && *p == '[') {
                clearSequence();
                state_ = ParserState::csiEntry;
                ++p;
                continue;
            }
            if (state_ == ParserState::csiEntry || state_ == ParserState::csiParam) {
                p = csiParameters(p, end, handler);
                continue;
            }
            step(*p++, handler);
        }
    }

    // One byte through the machine, reporting its outcome.
    template<ParserHandler Handler>
    StepResult step(std::uint8_t byte, Handler& handler);

private:
    // The ground state, where nearly all output is read: runs of printable ASCII go to the handler
    // whole, C0 controls execute, runs of UTF-8 are decoded together and a CSI sequence that lies
    // whole in the buffer is read and dispatched at once. Returns where it stopped: the end, or
    // the first byte after one that left the ground state.
    template<ParserHandler Handler>
    const std::uint8_t* ground(const std::uint8_t* p, const std::uint8_t* const end, Handler& handler)
    {
        do {
            const std::uint8_t b = *p;
            if (static_cast<std::uint8_t>(b - 0x20) < 0x5F) {
                const std::uint8_t* run = p;
                p = printableEnd(p + 1, end);
                handler.printAscii(run, static_cast<std::size_t>(p - run));
                continue;
            }
            if (b == 0x1B) {
                ++p;
                if (p < end && *p == '[') {
#if defined(__SSE2__)
                    // CSI, by far the most common: the state stays ground when it was read whole.
                    if (const std::size_t used = shortCsi(p + 1, end, handler)) {
                        p += 1 + used;
                        continue;
                    }
#endif
                    clearSequence();
                    state_ = ParserState::csiEntry;
                    return p + 1;
                }
                clearSequence();
                state_ = ParserState::escape;
                return p;
            }
            if (b < 0x20) {
                handler.execute(b);
                ++p;
                continue;
            }
            if (b >= 0xC2 && b <= 0xF4) {
                const std::uint8_t* after = utf8Run(p, end, handler);
                if (after != p) {
                    p = after;
                    continue;
                }
            }
            // DEL, C1 controls, bad or cut UTF-8: the state machine decides.
            step(*p++, handler);
            if (state_ != ParserState::ground || utf8Remaining_ != 0)
                return p;
        } while (p < end);
        return p;
    }

    // Where the run of printable ASCII that p lies in ends: sixteen or eight bytes at a time.
    static const std::uint8_t* printableEnd(const std::uint8_t* p, const std::uint8_t* const end)
    {
#if defined(__SSE2__)
        while (end - p >= 16) {
            const std::uint32_t stop = detail::firstUnprintable(p);
            p += stop;
            if (stop < 16)
                return p;
        }
#endif
        while (end - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            if (!detail::allPrintable(v))
                break;
            p += 8;
        }
        while (p < end && *p >= 0x20 && *p < 0x7F)
            ++p;
        return p;
    }

    // A run of UTF-8 characters at p (its first byte a lead byte), decoded directly and handed over
    // in one call together with short ASCII between them (a space, the letters of a word with
    // accents); longer ASCII goes the bulk way. Two characters are decoded from each eight bytes
    // loaded, without a branch on their lengths: text mixes lengths with no pattern to predict.
    // Returns p when the first character is bad or cut off by the end of the buffer.
    template<ParserHandler Handler>
    const std::uint8_t* utf8Run(const std::uint8_t* p, const std::uint8_t* const end, Handler& handler)
    {
        char32_t decoded[utf8RunLength];
        std::size_t n = 0;
        auto take = [&](char32_t cp, std::size_t need) {
            if (n == utf8RunLength) {
                handler.printCodepoints(decoded, n);
                n = 0;
            }
            decoded[n++] = cp;
            p += need;
        };
        // The code point read as if four bytes long and cut to the length the lead byte names, so
        // the only branches are the ones that end the run: text mixes lengths with no pattern to
        // predict. An ASCII character stays only when one of the three bytes after it is not
        // ASCII: leaving the run for a letter or two and coming back costs more than the bulk way
        // saves, while longer ASCII goes that way. A character that is overlong, a surrogate or
        // beyond U+10FFFF, or whose continuation bytes are wrong, ends the run. The length from a
        // constant that holds it for each of the lead byte's top four bits, not from the table:
        // the next character waits on it, and a load would lengthen that path.
        auto decode = [](std::uint32_t word, char32_t& cp, std::uint32_t& need) {
            const std::uint32_t lead = word & 0xFF;
            need = static_cast<std::uint32_t>(0x4322111111111111ull >> ((word >> 2) & 0x3C)) & 0xF;
            const detail::Utf8Form& form = detail::utf8Forms[lead];
            cp = (form.lead | ((word & 0x3F00u) << 4) | ((word >> 10) & 0xFC0u) | ((word >> 24) & 0x3Fu)) >> form.shift;
            return (word & 0x80808080u) != 0 && (word & form.mask) == form.marks && cp - form.least <= form.span;
        };
        while (end - p >= 4) {
            if (n == utf8RunLength) {
                handler.printCodepoints(decoded, n);
                n = 0;
            }
            char32_t* out = decoded + n;
            const std::size_t room = utf8RunLength - n;
            const std::size_t left = static_cast<std::size_t>(end - p);
            bool bad = false;
            if (left >= 8 && room >= 3) {
                // Two characters from one eight-byte load, the second shifted down from it. Each
                // pair takes two bytes at least, so below stop eight bytes remain and decoded has
                // room for two more.
                const std::uint8_t* const stop = p + std::min(left - 7, room - 1);
                do {
                    std::uint64_t q;
                    std::memcpy(&q, p, 8);
                    char32_t first, second;
                    std::uint32_t need, next;
                    if (!decode(static_cast<std::uint32_t>(q), first, need)) {
                        bad = true;
                        break;
                    }
                    *out++ = first;
                    const bool ok = decode(static_cast<std::uint32_t>(q >> (8 * need)), second, next);
                    p += need;
                    if (!ok) {
                        bad = true;
                        break;
                    }
                    *out++ = second;
                    p += next;
                } while (p < stop);
            } else {
                // Each character takes a byte at least, so below stop four bytes remain to load
                // and decoded has room.
                const std::uint8_t* const stop = p + std::min(left - 3, room);
                do {
                    std::uint32_t word;
                    std::memcpy(&word, p, 4);
                    char32_t cp;
                    std::uint32_t need;
                    if (!decode(word, cp, need)) {
                        bad = true;
                        break;
                    }
                    *out++ = cp;
                    p += need;
                } while (p < stop);
            }
            n = static_cast<std::size_t>(out - decoded);
            if (bad)
                break;
        }
        // The last few bytes of the chunk.
        while (p < end && end - p < 4) {
            const std::uint8_t lead = *p;
            std::size_t need = 1;
            char32_t cp = lead;
            if (lead >= 0xC2 && lead <= 0xF4) {
                need = 2 + std::size_t{lead >= 0xE0} + std::size_t{lead >= 0xF0};
                if (static_cast<std::size_t>(end - p) < need || !decodeComplete(p, need, cp))
                    break;
            } else if (lead < 0x20 || lead >= 0x7F || end - p < 2 || p[1] < 0xC2 || p[1] > 0xF4) {
                break;
            }
            take(cp, need);
        }
        if (n > 0)
            handler.printCodepoints(decoded, n);
        return p;
    }

    // Parameters and the final byte of a CSI sequence the state machine has entered, read into a
    // local copy of the accumulator, so a digit costs a multiply and an add.
    template<ParserHandler Handler>
    const std::uint8_t* csiParameters(const std::uint8_t* p, const std::uint8_t* const end, Handler& handler)
    {
        detail::ParamAccumulator a = params_;
        bool sawParam = false;
        while (p < end) {
#if defined(__SSE2__)
            if (!a.given && end - p >= 20) {
                // Sixteen bytes at once: the separators' positions come from one compare, so each
                // parameter of up to three digits is read with no chain through the previous one.
                // Longer parameters go the byte-wise way below.
                const detail::ParamWindow w = detail::paramWindow(p);
                std::uint32_t separators = w.separators;
                std::uint32_t s = 0;
                bool bail = false;
                while (separators) {
                    const std::uint32_t e = static_cast<std::uint32_t>(__builtin_ctz(separators));
                    separators &= separators - 1;
                    const std::uint32_t length = e - s;
                    if (length > 3) {
                        bail = true;
                        break;
                    }
                    if (length)
                        a.parameter(seq_, detail::digitsValue(p + s, length), true, (w.colons >> e) & 1);
                    else
                        a.separator(seq_, (w.colons >> e) & 1);
                    s = e + 1;
                }
                if (!bail && w.stop < 16) {
                    const std::uint32_t length = w.stop - s;
                    if (length <= 3) {
                        if (length)
                            a.set(detail::digitsValue(p + s, length));
                        s = w.stop;
                    }
                }
                if (s > 0) {
                    p += s;
                    sawParam = true;
                    continue;
                }
            }
#endif
            const std::uint8_t b = *p;
            const std::uint32_t digit = static_cast<std::uint32_t>(b) - '0';
            if (digit <= 9) {
                if (end - p >= 4) {
                    // One to three digits (nearly every parameter) read without a branch per
                    // digit, so a run of varied numbers predicts well.
                    const std::size_t n = detail::leadingDigits(p);
                    if (n < 4) {
                        static constexpr std::uint32_t scales[] = {1, 10, 100, 1000};
                        a.append(detail::digitsValue(p, n), scales[n]);
                        const std::uint8_t after = p[n];
                        p += n;
                        sawParam = true;
                        if (after == ';' || after == ':') {
                            // The separator is already loaded: take it here rather than on
                            // another trip round the loop.
                            a.separator(seq_, after == ':');
                            ++p;
                        }
                        continue;
                    }
                }
                std::uint32_t d = digit;
                do {
                    a.append(d, 10);
                    if (++p == end)
                        break;
                    d = static_cast<std::uint32_t>(*p) - '0';
                } while (d <= 9);
                sawParam = true;
                continue;
            }
            if (b == ';' || b == ':') {
                a.separator(seq_, b == ':');
                sawParam = true;
                ++p;
                continue;
            }
            if (b >= 0x40 && b <= 0x7E) {
                a.finish(seq_);
                params_ = a;
                seq_.final = b;
                state_ = ParserState::ground;
                ++p;
                if (!a.overflow)
                    handler.csiDispatch(seq_);
                return p;
            }
            break;
        }
        params_ = a;
        if (sawParam)
            state_ = ParserState::csiParam;
        if (p < end)
            step(*p++, handler);
        return p;
    }

#if defined(__SSE2__)
    // A CSI sequence after its introducer whose parameters (an optional private marker, then digits
    // and separators, each parameter at most three digits, all within 64 bytes) and final byte lie
    // in the buffer: dispatched at once. Returns the bytes used, 0 to leave the sequence to the
    // state machine (intermediates, controls, long numbers, too many parameters, too little input).
    // SGR and cursor positioning, most of what full-screen programs send, go to the handler's own
    // entry points when it has them.
    template<ParserHandler Handler>
    [[gnu::always_inline]] std::size_t shortCsi(const std::uint8_t* p, const std::uint8_t* end, Handler& handler)
    {
        // Sixteen bytes of parameters and the four a parameter may be read as, which reach three
        // past the final byte.
        if (end - p < 20)
            return 0;
        // Most sequences: no marker (which stops the window at once and is no final byte), no
        // colon (which does the same), short numbers, within sixteen bytes.
        const detail::ShortClasses c = detail::shortClasses(p);
        const auto stop = static_cast<std::uint32_t>(__builtin_ctz(~(c.digits | c.semicolons))); // 16: all are
        const std::uint8_t final = p[stop & 15];
        const std::uint32_t before = (1u << stop) - 1;
        const std::uint32_t separators = c.semicolons & before;
        if (stop >= 16 || static_cast<std::uint8_t>(final - 0x40) >= 0x3F || detail::longNumber(c.digits & before))
            return longCsi(p, end, detail::withColons(p, c), handler);
        if constexpr (hasShortEntries<Handler>) {
            if ((separators & (separators - 1)) == 0) {
                // One or two numbers, read straight from the bytes.
                const std::uint32_t split = separators ? static_cast<std::uint32_t>(__builtin_ctz(separators)) : stop;
                if (final == 'H' || final == 'f') {
                    const std::uint32_t rest = separators ? stop - split - 1 : 0;
                    handler.cursorPosition(detail::digitsValueOrZero(p, split), detail::digitsValueOrZero(p + split + 1, rest));
                    return stop + 1;
                }
                if (final == 'm' && separators == 0) {
                    handler.sgr(detail::digitsValueOrZero(p, stop));
                    return stop + 1;
                }
            }
        }
        if constexpr (hasShortEntries<Handler>) {
            if (final == 'm')
                return shortSgr(p, separators, stop, handler);
        }
        alignas(16) std::uint16_t values[24];
        values[0] = 0;
        detail::windowNumbers(p, values);
        shortCsiDispatch(values, 0, separators, 0, stop, final, handler);
        return stop + 1;
    }

    // SGR with several numbers within sixteen bytes, for shortCsi: kept out of the ground loop,
    // where the handler's SGR entry (which may be inlined) would crowd the common paths.
    template<ParserHandler Handler>
    [[gnu::noinline]] std::size_t shortSgr(const std::uint8_t* p, std::uint32_t separators, std::uint32_t stop, Handler& handler)
    {
        alignas(16) std::uint16_t values[24];
        values[0] = 0;
        detail::windowNumbers(p, values);
        handler.sgr(detail::ShortParams(values, separators | (std::uint64_t{1} << stop)));
        return stop + 1;
    }

    // The rest of shortCsi: a private marker, colons, or more than sixteen bytes; first: the
    // classes of the first sixteen bytes.
    template<ParserHandler Handler>
    std::size_t longCsi(const std::uint8_t* p, const std::uint8_t* end, detail::ByteClasses first, Handler& handler)
    {
        const std::uint8_t* q = p;
        std::uint8_t marker = 0;
        if (*q >= 0x3C && *q <= 0x3F) {
            marker = *q++;
            if (end - q < 20)
                return 0;
            first = detail::byteClasses(q);
        }
        // Where the parameters stop, from sixteen bytes at a time.
        std::uint64_t params = first.params;
        std::uint64_t separators = first.separators;
        std::uint64_t colons = first.colons;
        std::uint32_t offset = 0;
        while (first.params == 0xFFFF) {
            offset += 16;
            if (offset == 64 || end - q < static_cast<std::ptrdiff_t>(offset + 20))
                return 0;
            first = detail::byteClasses(q + offset);
            params |= std::uint64_t{first.params} << offset;
            separators |= std::uint64_t{first.separators} << offset;
            colons |= std::uint64_t{first.colons} << offset;
        }
        const auto stop = static_cast<std::uint32_t>(__builtin_ctzll(~params));
        const std::uint64_t before = (std::uint64_t{1} << stop) - 1;
        separators &= before;
        colons &= before;
        const std::uint8_t final = q[stop];
        if (final < 0x40 || final > 0x7E || detail::longNumber(params & before & ~separators))
            return 0;
        // More parameters than allowed: only possible with empty ones, which take no bytes.
        if (stop >= limits::maxParams && detail::hasEmptyParameter(separators, stop)
            && detail::bitCount(separators) + 1 > limits::maxParams)
            return 0;
        // values[e]: the value of the parameter that ends before q[e].
        alignas(16) std::uint16_t values[72];
        values[0] = 0;
        for (std::uint32_t at = 0; at <= offset; at += 16)
            detail::windowNumbers(q + at, values + at);
        shortCsiDispatch(values, marker, separators, colons, stop, final, handler);
        return static_cast<std::size_t>(q - p) + stop + 1;
    }

    template<class Handler>
    static constexpr bool hasShortEntries = requires(Handler& handler) {
        handler.sgr(detail::ShortParams(nullptr, 0));
        handler.sgr(std::uint32_t{});
        handler.cursorPosition(std::uint32_t{}, std::uint32_t{});
    };

    // Dispatches a sequence shortCsi read: the values of its parameters in values (as
    // windowNumbers left them), the final byte at stop.
    template<ParserHandler Handler>
    [[gnu::always_inline]] void shortCsiDispatch(const std::uint16_t* values, std::uint8_t marker, std::uint64_t separators,
        std::uint64_t colons, std::uint32_t stop, std::uint8_t final, Handler& handler)
    {
        const std::uint64_t ends = separators | (std::uint64_t{1} << stop);
        if constexpr (hasShortEntries<Handler>) {
            if ((colons | marker) == 0) {
                if (final == 'm') {
                    handler.sgr(detail::ShortParams(values, ends));
                    return;
                }
                if ((final == 'H' || final == 'f') && (separators & (separators - 1)) == 0) {
                    const std::uint32_t split = separators ? static_cast<std::uint32_t>(__builtin_ctzll(separators)) : stop;
                    handler.cursorPosition(values[split], separators ? values[stop] : 0);
                    return;
                }
            }
        }
        const std::uint32_t count = stop == 0 ? 0 : detail::bitCount(separators) + 1;
        std::uint32_t emptyMask = 0;
        std::uint32_t colonMask = 0;
        std::uint64_t rest = ends;
        std::uint32_t start = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto e = static_cast<std::uint32_t>(__builtin_ctzll(rest));
            rest &= rest - 1;
            seq_.params[i] = values[e];
            emptyMask |= std::uint32_t{e == start} << i;
            colonMask |= static_cast<std::uint32_t>(start > 0 && ((colons >> (start - 1)) & 1)) << i;
            start = e + 1;
        }
        seq_.paramCount = static_cast<std::uint8_t>(count);
        seq_.colonMask = colonMask;
        seq_.emptyMask = emptyMask;
        seq_.intermediates[0] = marker;
        seq_.intermediateCount = marker ? 1 : 0;
        seq_.final = final;
        handler.csiDispatch(seq_);
    }
#endif

    static constexpr std::size_t utf8RunLength = 64;

    static bool decodeComplete(const std::uint8_t* p, std::size_t need, char32_t& cp)
    {
        if (need == 2) {
            if ((p[1] & 0xC0) != 0x80)
                return false;
            cp = (char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
            return true;
        }
        if (need == 3) {
            if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                return false;
            cp = (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
            return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        }
        if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
            return false;
        cp = (char32_t{p[0] & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) | (char32_t{p[2] & 0x3Fu} << 6) | (p[3] & 0x3Fu);
        return cp >= 0x10000 && cp <= 0x10FFFF;
    }

    template<ParserHandler Handler>
    ByteOutcome utf8Byte(std::uint8_t byte, Handler& handler, bool& reprocess);
    void clearSequence()
    {
        seq_.intermediateCount = 0;
        seq_.final = 0;
        params_ = {};
    }
    void collect(std::uint8_t byte)
    {
        if (seq_.intermediateCount < limits::maxIntermediates)
            seq_.intermediates[seq_.intermediateCount++] = byte;
        else
            params_.overflow = true;
    }
    void param(std::uint8_t byte)
    {
        if (byte == ';' || byte == ':')
            params_.separator(seq_, byte == ':');
        else
            params_.append(byte - '0', 10);
    }

    ParserState state_ = ParserState::ground;
    // Kept apart from state_ so the two are not read as one word right after separate stores.
    std::uint32_t unusedPadding_ = 0;
    std::uint8_t utf8Remaining_ = 0;
    std::uint8_t utf8Length_ = 0;
    char32_t utf8Codepoint_ = 0;
    char32_t utf8Min_ = 0;
    bool stringOverflow_ = false;
    std::uint8_t stringKind_ = 0; // for sosPmApcString: the introducer ('X', '^', '_')
    Sequence seq_;
    detail::ParamAccumulator params_;
    std::string string_; // OSC / DCS / APC payload
};

template<ParserHandler Handler>
ByteOutcome Parser::utf8Byte(std::uint8_t byte, Handler& handler, bool& reprocess)
{
    reprocess = false;
    if (utf8Remaining_ > 0) {
        if ((byte & 0xC0) == 0x80) {
            utf8Codepoint_ = (utf8Codepoint_ << 6) | (byte & 0x3F);
            if (--utf8Remaining_ > 0)
                return ByteOutcome::pending;
            char32_t cp = utf8Codepoint_;
            if (cp < utf8Min_ || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                cp = 0xFFFD;
            handler.printCodepoint(cp);
            return ByteOutcome::committing;
        }
        // An interrupted character prints as U+FFFD; the byte is then taken on its own.
        utf8Remaining_ = 0;
        handler.printCodepoint(0xFFFD);
        reprocess = true;
        return ByteOutcome::committing;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        utf8Remaining_ = 1;
        utf8Codepoint_ = byte & 0x1F;
        utf8Min_ = 0x80;
        return ByteOutcome::pending;
    }
    if (byte >= 0xE0 && byte <= 0xEF) {
        utf8Remaining_ = 2;
        utf8Codepoint_ = byte & 0x0F;
        utf8Min_ = 0x800;
        return ByteOutcome::pending;
    }
    if (byte >= 0xF0 && byte <= 0xF4) {
        utf8Remaining_ = 3;
        utf8Codepoint_ = byte & 0x07;
        utf8Min_ = 0x10000;
        return ByteOutcome::pending;
    }
    // 0xA0..0xBF stray continuation, 0xC0, 0xC1, 0xF5..0xFF: invalid.
    handler.printCodepoint(0xFFFD);
    return ByteOutcome::committing;
}

template<ParserHandler Handler>
StepResult Parser::step(std::uint8_t byte, Handler& handler)
{
    using detail::Action;
    StepResult result;
    if (state_ == ParserState::ground) {
        if (utf8Remaining_ > 0 || byte >= 0xA0) {
            bool reprocess = false;
            const auto outcome = utf8Byte(byte, handler, reprocess);
            if (!reprocess) {
                result.outcome = outcome;
                return result;
            }
            // fall through with the byte on its own
            const auto again = step(byte, handler);
            result.c1Final = again.c1Final;
            return result; // committing: the U+FFFD was printed
        }
        if (byte >= 0x20 && byte < 0x7F) {
            handler.printAscii(&byte, 1);
            return result;
        }
    }

    const ParserState from = state_;
    const auto t = detail::transitionTable.entries[static_cast<int>(from)][byte];
    const bool stateChange = t.next != from;

    // Leaving a string state: dispatch what it collected (BEL handled by oscEnd below).
    if (stateChange && t.action != Action::oscEnd && t.action != Action::dispatchToGround) {
        const bool cancelled = byte == 0x18 || byte == 0x1A;
        if (from == ParserState::oscString && !cancelled) {
            if (!stringOverflow_)
                handler.oscDispatch(std::string_view(string_), false);
        } else if (from == ParserState::dcsPassthrough && !cancelled) {
            if (!stringOverflow_)
                handler.dcsDispatch(seq_, std::string_view(string_));
        } else if (from == ParserState::sosPmApcString && !cancelled) {
            if (stringKind_ == '_' && !stringOverflow_)
                handler.apcDispatch(std::string_view(string_));
        }
    }

    switch (t.action) {
    case Action::none:
        break;
    case Action::ignore:
        result.outcome = stateChange ? ByteOutcome::committing : ByteOutcome::ignored;
        break;
    case Action::print:
        handler.printAscii(&byte, 1);
        break;
    case Action::execute:
        handler.execute(byte);
        result.outcome = (from == ParserState::ground || stateChange) ? ByteOutcome::committing : ByteOutcome::ignored;
        break;
    case Action::collect:
        collect(byte);
        result.outcome = ByteOutcome::pending;
        break;
    case Action::param:
        param(byte);
        result.outcome = ByteOutcome::pending;
        break;
    case Action::escDispatch:
        seq_.final = byte;
        if (!params_.overflow)
            handler.escDispatch(seq_);
        break;
    case Action::csiDispatch:
        params_.finish(seq_);
        seq_.final = byte;
        if (!params_.overflow)
            handler.csiDispatch(seq_);
        break;
    case Action::dispatchToGround:
        // Final byte of a DCS header: the data follows.
        params_.finish(seq_);
        seq_.final = byte;
        string_.clear();
        stringOverflow_ = params_.overflow;
        result.outcome = ByteOutcome::pending;
        break;
    case Action::put:
    case Action::oscPut:
    case Action::apcPut: {
        const std::size_t bound = t.action == Action::oscPut ? limits::maxOscBytes
            : t.action == Action::put                        ? limits::maxDcsBytes
                                                             : limits::maxApcBytes;
        if (t.action == Action::apcPut && stringKind_ != '_') {
            // SOS and PM strings are consumed and dropped.
        } else if (string_.size() < bound) {
            string_.push_back(static_cast<char>(byte));
        } else {
            stringOverflow_ = true;
        }
        result.outcome = ByteOutcome::pending;
        break;
    }
    case Action::oscEnd:
        if (!stringOverflow_)
            handler.oscDispatch(std::string_view(string_), true);
        break;
    }

    if (stateChange) {
        state_ = t.next;
        switch (t.next) {
        case ParserState::escape:
        case ParserState::csiEntry:
        case ParserState::dcsEntry:
            clearSequence();
            if (t.action == Action::none)
                result.outcome = ByteOutcome::pending;
            break;
        case ParserState::oscString:
            string_.clear();
            stringOverflow_ = false;
            result.outcome = ByteOutcome::pending;
            break;
        case ParserState::sosPmApcString:
            string_.clear();
            stringOverflow_ = false;
            stringKind_ = from == ParserState::escape ? byte : static_cast<std::uint8_t>(byte - 0x40);
            result.outcome = ByteOutcome::pending;
            break;
        case ParserState::csiIgnore:
        case ParserState::dcsIgnore:
        case ParserState::dcsParam:
        case ParserState::dcsIntermediate:
        case ParserState::csiParam:
        case ParserState::csiIntermediate:
        case ParserState::escapeIntermediate:
        case ParserState::dcsPassthrough:
            result.outcome = ByteOutcome::pending;
            break;
        default:
            break;
        }
        if (byte >= 0x80 && byte <= 0x9F && from != ParserState::oscString && from != ParserState::dcsPassthrough
            && from != ParserState::sosPmApcString) {
            switch (byte) {
            case 0x90: result.c1Final = 'P'; break;
            case 0x98: result.c1Final = 'X'; break;
            case 0x9B: result.c1Final = '['; break;
            case 0x9D: result.c1Final = ']'; break;
            case 0x9E: result.c1Final = '^'; break;
            case 0x9F: result.c1Final = '_'; break;
            default: break;
            }
        }
    } else if (t.action == Action::none) {
        result.outcome = ByteOutcome::ignored;
    }
    return result;
}

} // namespace vt
