#include "Vexo/TerminalView/KeyMapping.h"

#include <array>
#include <utility>

namespace korvel {

namespace {

using vt::Key;

// evdev code → engine key (linux/input-event-codes.h names in the comments).
constexpr auto evdevTable = std::to_array<std::pair<uint16_t, Key>>({
    {1, Key::escape},          {2, Key::digit1},         {3, Key::digit2},        {4, Key::digit3},
    {5, Key::digit4},          {6, Key::digit5},         {7, Key::digit6},        {8, Key::digit7},
    {9, Key::digit8},          {10, Key::digit9},        {11, Key::digit0},       {12, Key::minus},
    {13, Key::equal},          {14, Key::backspace},     {15, Key::tab},          {16, Key::keyQ},
    {17, Key::keyW},           {18, Key::keyE},          {19, Key::keyR},         {20, Key::keyT},
    {21, Key::keyY},           {22, Key::keyU},          {23, Key::keyI},         {24, Key::keyO},
    {25, Key::keyP},           {26, Key::bracketLeft},   {27, Key::bracketRight}, {28, Key::enter},
    {29, Key::controlLeft},    {30, Key::keyA},          {31, Key::keyS},         {32, Key::keyD},
    {33, Key::keyF},           {34, Key::keyG},          {35, Key::keyH},         {36, Key::keyJ},
    {37, Key::keyK},           {38, Key::keyL},          {39, Key::semicolon},    {40, Key::quote},
    {41, Key::backquote},      {42, Key::shiftLeft},     {43, Key::backslash},    {44, Key::keyZ},
    {45, Key::keyX},           {46, Key::keyC},          {47, Key::keyV},         {48, Key::keyB},
    {49, Key::keyN},           {50, Key::keyM},          {51, Key::comma},        {52, Key::period},
    {53, Key::slash},          {54, Key::shiftRight},    {55, Key::numpadMultiply}, {56, Key::altLeft},
    {57, Key::space},          {58, Key::capsLock},      {59, Key::f1},           {60, Key::f2},
    {61, Key::f3},             {62, Key::f4},            {63, Key::f5},           {64, Key::f6},
    {65, Key::f7},             {66, Key::f8},            {67, Key::f9},           {68, Key::f10},
    {69, Key::numLock},        {70, Key::scrollLock},    {71, Key::numpad7},      {72, Key::numpad8},
    {73, Key::numpad9},        {74, Key::numpadSubtract}, {75, Key::numpad4},     {76, Key::numpad5},
    {77, Key::numpad6},        {78, Key::numpadAdd},     {79, Key::numpad1},      {80, Key::numpad2},
    {81, Key::numpad3},        {82, Key::numpad0},       {83, Key::numpadDecimal}, {86, Key::intlBackslash},
    {87, Key::f11},            {88, Key::f12},           {89, Key::intlRo},       {92, Key::convert},
    {93, Key::kanaMode},       {94, Key::nonConvert},    {95, Key::numpadComma},  {96, Key::numpadEnter},
    {97, Key::controlRight},   {98, Key::numpadDivide},  {99, Key::printScreen},  {100, Key::altRight},
    {102, Key::home},          {103, Key::arrowUp},      {104, Key::pageUp},      {105, Key::arrowLeft},
    {106, Key::arrowRight},    {107, Key::end},          {108, Key::arrowDown},   {109, Key::pageDown},
    {110, Key::insert},        {111, Key::del},          {113, Key::audioVolumeMute}, {114, Key::audioVolumeDown},
    {115, Key::audioVolumeUp}, {116, Key::power},        {117, Key::numpadEqual}, {119, Key::pause},
    {121, Key::numpadComma},   {124, Key::intlYen},      {125, Key::metaLeft},    {126, Key::metaRight},
    {127, Key::contextMenu},   {138, Key::help},         {140, Key::launchApp2},  {142, Key::sleep},
    {143, Key::wakeUp},        {155, Key::launchMail},   {156, Key::browserFavorites}, {158, Key::browserBack},
    {159, Key::browserForward}, {161, Key::eject},       {163, Key::mediaTrackNext}, {164, Key::mediaPlayPause},
    {165, Key::mediaTrackPrevious}, {166, Key::mediaStop}, {172, Key::browserHome}, {173, Key::browserRefresh},
    {179, Key::numpadParenLeft}, {180, Key::numpadParenRight}, {183, Key::f13},   {184, Key::f14},
    {185, Key::f15},           {186, Key::f16},          {187, Key::f17},         {188, Key::f18},
    {189, Key::f19},           {190, Key::f20},          {191, Key::f21},         {192, Key::f22},
    {193, Key::f23},           {194, Key::f24},          {217, Key::browserSearch}, {226, Key::mediaSelect},
    {128, Key::browserStop},   {157, Key::launchApp1},
});

bool hasControlCharacter(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    // C1 controls (U+0080...U+009F) are two bytes: C2 80...C2 9F.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

} // namespace

vt::Key keyForEvdevCode(uint32_t code)
{
    static const auto table = [] {
        std::array<Key, 256> keys{};
        keys.fill(Key::unidentified);
        for (const auto& [evdev, key] : evdevTable) {
            keys[evdev] = key;
        }
        return keys;
    }();
    return code < table.size() ? table[code] : Key::unidentified;
}

KeyPress keyPress(const KeyEventFacts& facts, const std::optional<std::string>& text)
{
    KeyPress press;
    press.action = facts.action;
    press.key = static_cast<uint16_t>(keyForEvdevCode(facts.evdevCode));
    press.modifiers = facts.modifiers;
    if (text && !text->empty()) {
        press.text = *text;
    } else if (!facts.characters.empty()) {
        press.text = facts.characters;
    }
    if (press.text && hasControlCharacter(*press.text)) {
        press.text.reset();
    }
    press.consumedModifiers = (press.modifiers & vt::mods::shift) && press.text ? vt::mods::shift : 0;
    press.unshiftedCodepoint = facts.unshiftedCodepoint < 0x20 || facts.unshiftedCodepoint == 0x7F ? 0
                                                                                                    : facts.unshiftedCodepoint;
    return press;
}

} // namespace korvel
