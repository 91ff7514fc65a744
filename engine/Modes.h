#pragma once

// Terminal modes (ANSI and DEC private), the kitty keyboard flag stack, and the input modes the
// key, mouse and paste encoders read from a terminal.

#include "engine/EngineCodes.h"
#include "engine/Limits.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vt {

// Every mode the engine knows, in its frozen bit order (bit i of a mode word is entry i).
enum class Mode : std::uint8_t {
    // ANSI modes
    keyboardAction,    // KAM 2
    insert,            // IRM 4
    sendReceive,       // SRM 12
    linefeed,          // LNM 20
    // DEC private modes
    cursorKeys,        // DECCKM 1
    column132,         // DECCOLM 3
    slowScroll,        // DECSCLM 4
    reverseColors,     // DECSCNM 5
    origin,            // DECOM 6
    wraparound,        // DECAWM 7
    autorepeat,        // DECARM 8
    mouseX10,          // 9
    cursorBlinking,    // 12
    cursorVisible,     // DECTCEM 25
    enable132,         // 40
    reverseWrap,       // 45
    altScreenLegacy,   // 47
    keypadKeys,        // DECNKM 66
    backarrowSendsBs,  // DECBKM 67
    leftRightMargins,  // DECLRMM 69
    sixelScrolling,    // DECSDM 80
    noClearOn132,      // DECNCSM 95
    mouseNormal,       // 1000
    mouseButton,       // 1002
    mouseAny,          // 1003
    focusEvents,       // 1004
    mouseUtf8,         // 1005
    mouseSgr,          // 1006
    mouseAlternateScroll, // 1007
    mouseUrxvt,        // 1015
    mouseSgrPixels,    // 1016
    numLockKeypad,     // 1035
    altEscPrefix,      // 1036
    altSendsEscape,    // 1039
    reverseWrapExtended, // 1045
    altScreen,         // 1047
    saveCursor,        // 1048
    altScreenSaveCursorClear, // 1049
    bracketedPaste,    // 2004
    synchronizedOutput, // 2026
    graphemeCluster,   // 2027
    reportColorScheme, // 2031
    inBandSizeReports, // 2048
};

inline constexpr std::size_t modeCount = 43;

struct ModeInfo {
    std::uint16_t number;
    bool ansi;
    bool defaultValue;
};

// Indexed by Mode.
inline constexpr std::array<ModeInfo, modeCount> modeTable = {{
    {2, true, false}, {4, true, false}, {12, true, true}, {20, true, false},
    {1, false, false}, {3, false, false}, {4, false, false}, {5, false, false},
    {6, false, false}, {7, false, true}, {8, false, true}, {9, false, false},
    {12, false, false}, {25, false, true}, {40, false, false}, {45, false, false},
    {47, false, false}, {66, false, false}, {67, false, false}, {69, false, false},
    {80, false, false}, {95, false, false}, {1000, false, false}, {1002, false, false},
    {1003, false, false}, {1004, false, false}, {1005, false, false}, {1006, false, false},
    {1007, false, true}, {1015, false, false}, {1016, false, false}, {1035, false, true},
    {1036, false, true}, {1039, false, false}, {1045, false, false}, {1047, false, false},
    {1048, false, false}, {1049, false, false}, {2004, false, false}, {2026, false, false},
    {2027, false, true}, {2031, false, false}, {2048, false, false},
}};

// The mode for a number, when the engine knows it.
constexpr std::optional<Mode> modeFor(std::uint16_t number, bool ansi)
{
    for (std::size_t i = 0; i < modeCount; ++i) {
        if (modeTable[i].number == number && modeTable[i].ansi == ansi)
            return static_cast<Mode>(i);
    }
    return std::nullopt;
}

// A packed set of mode values: bit i is Mode i; only the low 43 bits are used.
class ModeSet {
public:
    static constexpr ModeSet defaults()
    {
        ModeSet set;
        for (std::size_t i = 0; i < modeCount; ++i) {
            if (modeTable[i].defaultValue)
                set.bits_ |= std::uint64_t{1} << i;
        }
        return set;
    }
    constexpr bool get(Mode mode) const { return (bits_ >> static_cast<unsigned>(mode)) & 1; }
    constexpr void set(Mode mode, bool value)
    {
        const auto bit = std::uint64_t{1} << static_cast<unsigned>(mode);
        bits_ = value ? (bits_ | bit) : (bits_ & ~bit);
    }
    constexpr std::uint64_t bits() const { return bits_; }
    constexpr void setBits(std::uint64_t bits) { bits_ = bits & ((std::uint64_t{1} << modeCount) - 1); }
    constexpr bool operator==(const ModeSet&) const = default;

private:
    std::uint64_t bits_ = 0;
};

// The kitty keyboard protocol's flag stack, one stack per screen: eight levels of 5-bit flags.
class KittyFlagStack {
public:
    std::uint8_t current() const { return entries_[index_]; }
    // CSI = flags ; mode u – 1 set, 2 add (or), 3 remove (and not).
    void set(std::uint8_t flags, std::uint8_t mode)
    {
        flags &= kittyFlag::all;
        auto& top = entries_[index_];
        switch (mode) {
        case 2: top |= flags; break;
        case 3: top &= static_cast<std::uint8_t>(~flags); break;
        default: top = flags; break;
        }
    }
    // CSI > flags u – a full stack drops its oldest entry.
    void push(std::uint8_t flags)
    {
        index_ = static_cast<std::uint8_t>((index_ + 1) % limits::kittyFlagStackDepth);
        entries_[index_] = flags & kittyFlag::all;
    }
    // CSI < n u – popping past the bottom resets every level.
    void pop(std::size_t count)
    {
        if (count >= limits::kittyFlagStackDepth) {
            entries_.fill(0);
            index_ = 0;
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            entries_[index_] = 0;
            index_ = static_cast<std::uint8_t>((index_ + limits::kittyFlagStackDepth - 1) % limits::kittyFlagStackDepth);
        }
    }
    void reset()
    {
        entries_.fill(0);
        index_ = 0;
    }
    std::uint8_t index() const { return index_; }
    const std::array<std::uint8_t, limits::kittyFlagStackDepth>& entries() const { return entries_; }
    void restore(const std::array<std::uint8_t, limits::kittyFlagStackDepth>& entries, std::uint8_t index)
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries_[i] = entries[i] & kittyFlag::all;
        index_ = static_cast<std::uint8_t>(index % limits::kittyFlagStackDepth);
    }

private:
    std::array<std::uint8_t, limits::kittyFlagStackDepth> entries_{};
    std::uint8_t index_ = 0;
};

// What the key, mouse and paste encoders need to know about a terminal, read in one go with
// Terminal::inputModes().
struct InputModes {
    bool cursorKeysApplication = false;  // DECCKM
    bool keypadApplication = false;      // DECKPAM / DECNKM
    bool backarrowSendsBackspace = false; // DECBKM
    bool altEscPrefix = true;            // 1036
    bool altSendsEscape = false;         // 1039
    bool numLockKeypad = true;           // 1035
    bool bracketedPaste = false;         // 2004
    bool focusEvents = false;            // 1004
    bool modifyOtherKeys2 = false;       // CSI > 4 ; 2 m
    std::uint8_t kittyFlags = 0;         // top of the active screen's kitty flag stack
    MouseEvents mouseEvents = MouseEvents::none;
    MouseFormat mouseFormat = MouseFormat::x10;
    bool mouseAlternateScroll = true;    // 1007
    bool alternateScreen = false;        // the alternate screen is shown
    bool linefeedMode = false;           // LNM: Enter sends CR LF
};

} // namespace vt
