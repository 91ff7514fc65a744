#pragma once

// Physical keys, numbered as the engine numbers them: the W3C UI Events key codes in the order of
// that standard's sections (writing system keys, functional keys, control pad, arrow pad, numpad,
// function section, media keys). The numbers are part of the engine interface: never renumber.

#include <cstdint>

namespace vt {

enum class Key : std::uint16_t {
    unidentified = 0,

    // Writing system keys.
    backquote = 1,
    backslash = 2,
    bracketLeft = 3,
    bracketRight = 4,
    comma = 5,
    digit0 = 6,
    digit1 = 7,
    digit2 = 8,
    digit3 = 9,
    digit4 = 10,
    digit5 = 11,
    digit6 = 12,
    digit7 = 13,
    digit8 = 14,
    digit9 = 15,
    equal = 16,
    intlBackslash = 17,
    intlRo = 18,
    intlYen = 19,
    keyA = 20,
    keyB = 21,
    keyC = 22,
    keyD = 23,
    keyE = 24,
    keyF = 25,
    keyG = 26,
    keyH = 27,
    keyI = 28,
    keyJ = 29,
    keyK = 30,
    keyL = 31,
    keyM = 32,
    keyN = 33,
    keyO = 34,
    keyP = 35,
    keyQ = 36,
    keyR = 37,
    keyS = 38,
    keyT = 39,
    keyU = 40,
    keyV = 41,
    keyW = 42,
    keyX = 43,
    keyY = 44,
    keyZ = 45,
    minus = 46,
    period = 47,
    quote = 48,
    semicolon = 49,
    slash = 50,

    // Functional keys.
    altLeft = 51,
    altRight = 52,
    backspace = 53,
    capsLock = 54,
    contextMenu = 55,
    controlLeft = 56,
    controlRight = 57,
    enter = 58,
    metaLeft = 59,
    metaRight = 60,
    shiftLeft = 61,
    shiftRight = 62,
    space = 63,
    tab = 64,
    convert = 65,
    kanaMode = 66,
    nonConvert = 67,

    // Control pad.
    del = 68, // "Delete"
    end = 69,
    help = 70,
    home = 71,
    insert = 72,
    pageDown = 73,
    pageUp = 74,

    // Arrow pad.
    arrowDown = 75,
    arrowLeft = 76,
    arrowRight = 77,
    arrowUp = 78,

    // Numpad.
    numLock = 79,
    numpad0 = 80,
    numpad1 = 81,
    numpad2 = 82,
    numpad3 = 83,
    numpad4 = 84,
    numpad5 = 85,
    numpad6 = 86,
    numpad7 = 87,
    numpad8 = 88,
    numpad9 = 89,
    numpadAdd = 90,
    numpadBackspace = 91,
    numpadClear = 92,
    numpadClearEntry = 93,
    numpadComma = 94,
    numpadDecimal = 95,
    numpadDivide = 96,
    numpadEnter = 97,
    numpadEqual = 98,
    numpadMemoryAdd = 99,
    numpadMemoryClear = 100,
    numpadMemoryRecall = 101,
    numpadMemoryStore = 102,
    numpadMemorySubtract = 103,
    numpadMultiply = 104,
    numpadParenLeft = 105,
    numpadParenRight = 106,
    numpadSubtract = 107,
    // The keypad's second meanings with Num Lock off, and its separator key.
    numpadSeparator = 108,
    numpadUp = 109,
    numpadDown = 110,
    numpadRight = 111,
    numpadLeft = 112,
    numpadBegin = 113,
    numpadHome = 114,
    numpadEnd = 115,
    numpadInsert = 116,
    numpadDelete = 117,
    numpadPageUp = 118,
    numpadPageDown = 119,

    // Function section.
    escape = 120,
    f1 = 121,
    f2 = 122,
    f3 = 123,
    f4 = 124,
    f5 = 125,
    f6 = 126,
    f7 = 127,
    f8 = 128,
    f9 = 129,
    f10 = 130,
    f11 = 131,
    f12 = 132,
    f13 = 133,
    f14 = 134,
    f15 = 135,
    f16 = 136,
    f17 = 137,
    f18 = 138,
    f19 = 139,
    f20 = 140,
    f21 = 141,
    f22 = 142,
    f23 = 143,
    f24 = 144,
    f25 = 145,
    fn = 146,
    fnLock = 147,
    printScreen = 148,
    scrollLock = 149,
    pause = 150,

    // Media keys.
    browserBack = 151,
    browserFavorites = 152,
    browserForward = 153,
    browserHome = 154,
    browserRefresh = 155,
    browserSearch = 156,
    browserStop = 157,
    eject = 158,
    launchApp1 = 159,
    launchApp2 = 160,
    launchMail = 161,
    mediaPlayPause = 162,
    mediaSelect = 163,
    mediaStop = 164,
    mediaTrackNext = 165,
    mediaTrackPrevious = 166,
    power = 167,
    sleep = 168,
    audioVolumeDown = 169,
    audioVolumeMute = 170,
    audioVolumeUp = 171,
    wakeUp = 172,
};

inline constexpr std::uint16_t keyCount = 173;

// Key event actions.
enum class KeyAction : std::uint8_t { release = 0, press = 1, repeat = 2 };

// Modifier bits of key and mouse events. Super is the platform's command key.
namespace mods {
inline constexpr std::uint16_t shift = 1;
inline constexpr std::uint16_t control = 2;
inline constexpr std::uint16_t alt = 4;
inline constexpr std::uint16_t super = 8;
inline constexpr std::uint16_t capsLock = 16;
inline constexpr std::uint16_t all = 0x1F;
} // namespace mods

} // namespace vt
