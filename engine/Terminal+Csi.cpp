// C0 controls, ESC and CSI sequences.

#include "engine/DebugLog.h"
#include "engine/Sgr.h"
#include "engine/TerminalCore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <string>

namespace vt {

namespace {

using sgrTables::applyAttribute;
using sgrTables::AttributeChange;
using sgrTables::attributeChanges;
using sgrTables::channel;
using sgrTables::isExtendedColor;
using sgrTables::StyleWords;

constexpr std::uint32_t key(std::uint8_t marker, std::uint8_t intermediate, std::uint8_t final)
{
    return (std::uint32_t{marker} << 16) | (std::uint32_t{intermediate} << 8) | final;
}

} // namespace

void TerminalCore::execute(std::uint8_t control)
{
    switch (control) {
    case 0x07: // BEL
        if (owner.callbacks.bell)
            owner.callbacks.bell(owner);
        break;
    case 0x08: // BS
        backspace();
        break;
    case 0x09: // HT
        horizontalTab(1);
        break;
    case 0x0A: // LF
    case 0x0B: // VT
    case 0x0C: // FF
        linefeed();
        break;
    case 0x0D: // CR
        carriageReturn();
        break;
    case 0x0E: // SO – invoke G1 into GL
        screen().charsets.gl = 1;
        break;
    case 0x0F: // SI – invoke G0 into GL
        screen().charsets.gl = 0;
        break;
    case 0x84: // IND
        index();
        break;
    case 0x85: // NEL
        index();
        carriageReturn();
        break;
    case 0x88: // HTS
        tabStops[screen().cursor.x] = true;
        break;
    case 0x8D: // RI
        reverseIndex();
        break;
    case 0x8E: // SS2
        screen().charsets.singleShift = 2;
        break;
    case 0x8F: // SS3
        screen().charsets.singleShift = 3;
        break;
    default:
        break;
    }
}

void TerminalCore::escDispatch(const Sequence& seq)
{
    lastCellValid = false;
    Screen& s = screen();
    const std::uint8_t inter = seq.intermediateCount ? seq.intermediates[0] : 0;
    if (inter == '(' || inter == ')' || inter == '*' || inter == '+') {
        // SCS – designate a 94-character set into G0..G3.
        const std::size_t slot = static_cast<std::size_t>(inter - '(');
        Charset charset = Charset::ascii;
        switch (seq.final) {
        case '0': charset = Charset::decSpecialGraphics; break;
        case 'A': charset = Charset::british; break;
        case 'B': charset = Charset::ascii; break;
        default:
            if (seq.intermediateCount > 1)
                return;
            charset = Charset::ascii;
            break;
        }
        s.charsets.designations[slot] = charset;
        return;
    }
    if (inter == '#') {
        if (seq.final == '8') // DECALN – screen alignment test
            decaln();
        return;
    }
    if (inter == '%') // DOCS – we always decode UTF-8
        return;
    if (inter != 0)
        return;
    switch (seq.final) {
    case '7': // DECSC – save cursor
        saveCursor();
        break;
    case '8': // DECRC – restore cursor
        restoreCursor();
        break;
    case 'D': // IND – index
        index();
        break;
    case 'E': // NEL – next line
        index();
        carriageReturn();
        break;
    case 'H': // HTS – set tab stop
        tabStops[s.cursor.x] = true;
        break;
    case 'M': // RI – reverse index
        reverseIndex();
        break;
    case 'N': // SS2 – single shift 2
        s.charsets.singleShift = 2;
        break;
    case 'O': // SS3 – single shift 3
        s.charsets.singleShift = 3;
        break;
    case 'n': // LS2
        s.charsets.gl = 2;
        break;
    case 'o': // LS3
        s.charsets.gl = 3;
        break;
    case '~': // LS1R
        s.charsets.gr = 1;
        break;
    case '}': // LS2R
        s.charsets.gr = 2;
        break;
    case '|': // LS3R
        s.charsets.gr = 3;
        break;
    case '=': // DECKPAM – keypad application mode
        keypadApplication = true;
        break;
    case '>': // DECKPNM – keypad numeric mode
        keypadApplication = false;
        break;
    case 'c': // RIS – full reset
        fullReset();
        break;
    case 'V': // SPA – start protected area
        s.cursor.protectedText = true;
        s.protectionMode = 1;
        break;
    case 'W': // EPA – end protected area
        s.cursor.protectedText = false;
        break;
    case '6': // DECBI – back index: at the left margin the region's columns shift right
        if (s.cursor.x == leftMargin()) {
            if (s.cursor.y >= scrollTop && s.cursor.y <= scrollBottom)
                shiftColumns(leftMargin(), 1, true);
        } else if (s.cursor.x > 0) {
            --s.cursor.x;
        }
        break;
    case '9': // DECFI – forward index: at the right margin the region's columns shift left
        if (s.cursor.x == rightMargin())
            shiftColumns(leftMargin(), 1, false);
        else if (s.cursor.x < columns - 1)
            ++s.cursor.x;
        break;
    case '\\': // ST – string terminator; the string it ends is already dispatched
        break;
    default:
        logUnhandled("ESC", seq);
        break;
    }
}

void TerminalCore::setMode(std::uint16_t number, bool ansi, bool value)
{
    const auto mode = modeFor(number, ansi);
    if (!mode)
        return;
    switch (*mode) {
    case Mode::altScreenLegacy:
        switchScreen(value, false, false);
        break;
    case Mode::altScreen:
        switchScreen(value, value, false);
        break;
    case Mode::altScreenSaveCursorClear:
        switchScreen(value, value, true);
        break;
    case Mode::saveCursor:
        if (value)
            saveCursor();
        else
            restoreCursor();
        break;
    case Mode::origin:
        modes.set(Mode::origin, value);
        setCursorOrigin(0, 0);
        return;
    case Mode::leftRightMargins:
        if (!value) {
            scrollLeft = 0;
            scrollRight = static_cast<std::uint16_t>(columns - 1);
        }
        break;
    case Mode::column132:
        // Only with mode 40 allowed; the window keeps its size, the screen is cleared as xterm does.
        if (!modes.get(Mode::enable132))
            return;
        modes.set(Mode::column132, value);
        scrollTop = 0;
        scrollBottom = static_cast<std::uint16_t>(rows - 1);
        scrollLeft = 0;
        scrollRight = static_cast<std::uint16_t>(columns - 1);
        if (!modes.get(Mode::noClearOn132))
            eraseDisplay(2, false);
        setCursor(0, 0);
        return;
    case Mode::reverseColors:
        fullDirty = true;
        break;
    case Mode::mouseX10:
    case Mode::mouseNormal:
    case Mode::mouseButton:
    case Mode::mouseAny:
        // One event mode at a time.
        modes.set(Mode::mouseX10, false);
        modes.set(Mode::mouseNormal, false);
        modes.set(Mode::mouseButton, false);
        modes.set(Mode::mouseAny, false);
        break;
    case Mode::mouseUtf8:
    case Mode::mouseSgr:
    case Mode::mouseUrxvt:
    case Mode::mouseSgrPixels:
        modes.set(Mode::mouseUtf8, false);
        modes.set(Mode::mouseSgr, false);
        modes.set(Mode::mouseUrxvt, false);
        modes.set(Mode::mouseSgrPixels, false);
        break;
    case Mode::keypadKeys:
        keypadApplication = value;
        break;
    default:
        break;
    }
    modes.set(*mode, value);
}

void TerminalCore::csiDispatch(const Sequence& seq)
{
    Screen& s = screen();
    auto& c = s.cursor;
    const int p0 = seq.param(0, 1);
    lastCellValid = false;
    // Positioning and colours are most of what full-screen programs send: they are decided before
    // the table of everything else.
    if (seq.intermediateCount == 0) {
        if (seq.final == 'H' || seq.final == 'f') { // CUP, HVP – cursor position
            setCursorOrigin(seq.param(1, 1) - 1, p0 - 1);
            return;
        }
        if (seq.final == 'm') { // SGR – select graphic rendition
            selectGraphicRendition(seq);
            return;
        }
    }
    switch (seq.key()) {
    case key(0, 0, '@'): // ICH – insert characters
        insertChars(p0);
        break;
    case key(0, ' ', '@'): // SL – scroll left
        shiftColumns(leftMargin(), p0, false);
        break;
    case key(0, ' ', 'A'): // SR – scroll right
        shiftColumns(leftMargin(), p0, true);
        break;
    case key(0, 0, 'A'): // CUU – cursor up
    case key(0, 0, 'k'): { // VPB
        const int top = c.y >= scrollTop ? scrollTop : 0;
        setCursor(c.x, std::max(top, c.y - p0));
        break;
    }
    case key(0, 0, 'B'): // CUD – cursor down
    case key(0, 0, 'e'): { // VPR
        const int bottom = c.y <= scrollBottom ? scrollBottom : rows - 1;
        setCursor(c.x, std::min(bottom, c.y + p0));
        break;
    }
    case key(0, 0, 'C'): // CUF – cursor forward
    case key(0, 0, 'a'): { // HPR
        const int right = c.x <= rightMargin() ? rightMargin() : columns - 1;
        setCursor(std::min(right, c.x + p0), c.y);
        break;
    }
    case key(0, 0, 'D'): { // CUB – cursor back
        const int left = c.x >= leftMargin() ? leftMargin() : 0;
        setCursor(std::max(left, c.x - p0), c.y);
        break;
    }
    case key(0, 0, 'E'): // CNL – cursor next line
        setCursor(c.x, std::min<int>(c.y <= scrollBottom ? scrollBottom : rows - 1, c.y + p0));
        carriageReturn();
        break;
    case key(0, 0, 'F'): // CPL – cursor previous line
        setCursor(c.x, std::max<int>(c.y >= scrollTop ? scrollTop : 0, c.y - p0));
        carriageReturn();
        break;
    case key(0, 0, 'G'): // CHA – cursor horizontal absolute
    case key(0, 0, '`'): // HPA
        setCursorOrigin(p0 - 1, modes.get(Mode::origin) ? c.y - scrollTop : c.y);
        break;
    case key(0, 0, 'I'): // CHT – cursor forward tabulation
        horizontalTab(p0);
        break;
    case key(0, 0, 'J'): // ED – erase in display
        eraseDisplay(seq.paramOrZero(0), false);
        break;
    case key('?', 0, 'J'): // DECSED – selective erase in display
        eraseDisplay(seq.paramOrZero(0), true);
        break;
    case key(0, 0, 'K'): // EL – erase in line
        eraseLine(seq.paramOrZero(0), false);
        break;
    case key('?', 0, 'K'): // DECSEL – selective erase in line
        eraseLine(seq.paramOrZero(0), true);
        break;
    case key(0, 0, 'L'): // IL – insert lines
        insertLines(p0);
        break;
    case key(0, 0, 'M'): // DL – delete lines
        deleteLines(p0);
        break;
    case key(0, 0, 'P'): // DCH – delete characters
        deleteChars(p0);
        break;
    case key(0, 0, 'S'): // SU – scroll up
        scrollUp(static_cast<std::size_t>(p0));
        break;
    case key(0, 0, 'T'): // SD – scroll down
        if (seq.paramCount <= 1)
            scrollDown(static_cast<std::size_t>(p0));
        break;
    case key(0, 0, 'X'): // ECH – erase characters
        eraseChars(p0);
        break;
    case key(0, 0, 'Z'): // CBT – cursor backward tabulation
        backTab(p0);
        break;
    case key(0, 0, 'b'): // REP – repeat the preceding character
        repeatPrevious(std::min<int>(p0, limits::maxRepeat));
        break;
    case key(0, 0, 'c'): // DA1 – primary device attributes
        if (seq.paramOrZero(0) == 0)
            writeBack("\x1b[?62;22c");
        break;
    case key('>', 0, 'c'): // DA2 – secondary device attributes
        if (seq.paramOrZero(0) == 0)
            writeBack("\x1b[>1;10;0c");
        break;
    case key('=', 0, 'c'): // DA3 – tertiary device attributes
        writeBack("\x1bP!|00000000\x1b\\");
        break;
    case key(0, 0, 'd'): // VPA – line position absolute
        setCursorOrigin(modes.get(Mode::origin) ? c.x - leftMargin() : c.x, p0 - 1);
        break;
    case key(0, 0, 'g'): // TBC – tab clear
        if (seq.paramOrZero(0) == 0)
            tabStops[c.x] = false;
        else if (seq.paramOrZero(0) == 3)
            std::fill(tabStops.begin(), tabStops.end(), false);
        break;
    case key(0, 0, 'h'): // SM – set mode
    case key(0, 0, 'l'): // RM – reset mode
        for (std::size_t i = 0; i < seq.paramCount; ++i)
            setMode(seq.params[i], true, seq.final == 'h');
        break;
    case key('?', 0, 'h'): // DECSET
    case key('?', 0, 'l'): // DECRST
        for (std::size_t i = 0; i < seq.paramCount; ++i)
            setMode(seq.params[i], false, seq.final == 'h');
        break;
    case key('>', 0, 'm'): // XTMODKEYS – modifyOtherKeys
        if (seq.paramOrZero(0) == 4)
            modifyOtherKeys2 = seq.paramCount > 1 && seq.paramOrZero(1) == 2;
        else if (seq.paramCount == 0)
            modifyOtherKeys2 = false;
        break;
    case key('>', 0, 'n'): // XTMODKEYS reset
        if (seq.paramOrZero(0) == 4)
            modifyOtherKeys2 = false;
        break;
    case key(0, 0, 'n'): // DSR – device status report
    case key('?', 0, 'n'):
        deviceStatusReport(seq);
        break;
    case key(0, '$', 'p'): // DECRQM – request ANSI mode
    case key('?', '$', 'p'): // DECRQM – request DEC private mode
        requestMode(seq);
        break;
    case key(0, '!', 'p'): // DECSTR – soft terminal reset
        softReset();
        break;
    case key('>', 0, 'q'): // XTVERSION
        writeBack("\x1bP>|Korvel 0.1\x1b\\");
        break;
    case key(0, ' ', 'q'): { // DECSCUSR – set cursor style
        const int style = seq.paramOrZero(0);
        if (style > 6)
            break;
        cursorStyleDefault = style == 0;
        switch (style) {
        case 0:
            cursorShape = defaultCursorShape;
            cursorBlink = defaultCursorBlink != 1;
            break;
        case 1: cursorShape = CursorShape::block; cursorBlink = true; break;
        case 2: cursorShape = CursorShape::block; cursorBlink = false; break;
        case 3: cursorShape = CursorShape::underline; cursorBlink = true; break;
        case 4: cursorShape = CursorShape::underline; cursorBlink = false; break;
        case 5: cursorShape = CursorShape::bar; cursorBlink = true; break;
        case 6: cursorShape = CursorShape::bar; cursorBlink = false; break;
        }
        modes.set(Mode::cursorBlinking, cursorBlink);
        break;
    }
    case key(0, '"', 'q'): // DECSCA – select character protection attribute
        s.cursor.protectedText = seq.paramOrZero(0) == 1;
        if (s.cursor.protectedText)
            s.protectionMode = 2;
        break;
    case key(0, 0, 'r'): { // DECSTBM – set top and bottom margins
        const int top = seq.param(0, 1);
        const int bottom = seq.param(1, rows);
        if (top < bottom && bottom <= rows) {
            scrollTop = static_cast<std::uint16_t>(top - 1);
            scrollBottom = static_cast<std::uint16_t>(bottom - 1);
            setCursorOrigin(0, 0);
        } else if (seq.paramCount == 0) {
            scrollTop = 0;
            scrollBottom = static_cast<std::uint16_t>(rows - 1);
            setCursorOrigin(0, 0);
        }
        break;
    }
    case key('?', 0, 'r'): // XTRESTORE – restore DEC private modes
        for (std::size_t i = 0; i < seq.paramCount; ++i) {
            if (auto m = modeFor(seq.params[i], false))
                setMode(seq.params[i], false, savedModes.get(*m));
        }
        break;
    case key(0, 0, 's'): // SCOSC, or DECSLRM with left/right margins on
        if (modes.get(Mode::leftRightMargins)) {
            const int left = seq.param(0, 1);
            const int right = seq.param(1, columns);
            if (left < right && right <= columns) {
                scrollLeft = static_cast<std::uint16_t>(left - 1);
                scrollRight = static_cast<std::uint16_t>(right - 1);
                setCursorOrigin(0, 0);
            }
        } else if (seq.paramCount == 0) {
            saveCursor();
        }
        break;
    case key('?', 0, 's'): // XTSAVE – save DEC private modes
        for (std::size_t i = 0; i < seq.paramCount; ++i) {
            if (auto m = modeFor(seq.params[i], false))
                savedModes.set(*m, modes.get(*m));
        }
        break;
    case key(0, 0, 't'): // XTWINOPS – window operations
        windowOps(seq);
        break;
    case key(0, 0, 'u'): // SCORC – restore cursor
        if (seq.paramCount == 0)
            restoreCursor();
        break;
    case key('?', 0, 'u'): { // kitty keyboard: query flags
        writeBack("\x1b[?" + std::to_string(s.kitty.current()) + "u");
        break;
    }
    case key('>', 0, 'u'): // kitty keyboard: push flags
        s.kitty.push(static_cast<std::uint8_t>(seq.paramOrZero(0)));
        break;
    case key('<', 0, 'u'): // kitty keyboard: pop flags
        s.kitty.pop(seq.param(0, 1));
        break;
    case key('=', 0, 'u'): // kitty keyboard: set flags
        s.kitty.set(static_cast<std::uint8_t>(seq.paramOrZero(0)), static_cast<std::uint8_t>(seq.param(1, 1)));
        break;
    case key(0, '\'', '}'): // DECIC – insert columns
    case key(0, '\'', '~'): // DECDC – delete columns
        if (cursorInScrollArea())
            shiftColumns(c.x, p0, seq.final == '}');
        break;
    default:
        logUnhandled("CSI", seq);
        break;
    }
}

void TerminalCore::deviceStatusReport(const Sequence& seq)
{
    const auto& c = screen().cursor;
    const bool dec = seq.marker() == '?';
    switch (seq.paramOrZero(0)) {
    case 5: // operating status
        if (!dec)
            writeBack("\x1b[0n");
        break;
    case 6: { // CPR – cursor position report, relative to the origin in origin mode
        int x = c.x + 1;
        int y = c.y + 1;
        if (modes.get(Mode::origin)) {
            // A cursor restored above or left of the margins reports the origin, never a
            // number below 1.
            x = std::max(x - leftMargin(), 1);
            y = std::max(y - scrollTop, 1);
        }
        char buffer[48];
        if (dec)
            std::snprintf(buffer, sizeof buffer, "\x1b[?%d;%d;1R", y, x);
        else
            std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dR", y, x);
        writeBack(buffer);
        break;
    }
    default:
        break;
    }
}

void TerminalCore::requestMode(const Sequence& seq)
{
    const bool ansi = seq.marker() != '?';
    const std::uint16_t number = seq.paramOrZero(0);
    int value = 0; // not recognised
    if (const auto mode = modeFor(number, ansi)) {
        value = modes.get(*mode) ? 1 : 2;
        if (*mode == Mode::keypadKeys)
            value = keypadApplication ? 1 : 2;
    }
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, ansi ? "\x1b[%u;%d$y" : "\x1b[?%u;%d$y", unsigned{number}, value);
    writeBack(buffer);
}

void TerminalCore::windowOps(const Sequence& seq)
{
    char buffer[64];
    switch (seq.paramOrZero(0)) {
    case 14: // text area size in pixels
        std::snprintf(buffer, sizeof buffer, "\x1b[4;%u;%ut", unsigned{rows} * cellHeight, unsigned{columns} * cellWidth);
        writeBack(buffer);
        break;
    case 16: // cell size in pixels
        std::snprintf(buffer, sizeof buffer, "\x1b[6;%u;%ut", cellHeight, cellWidth);
        writeBack(buffer);
        break;
    case 18: // text area size in characters
        std::snprintf(buffer, sizeof buffer, "\x1b[8;%u;%ut", unsigned{rows}, unsigned{columns});
        writeBack(buffer);
        break;
    case 22: // push title
        if (titleStack.size() < 10)
            titleStack.push_back(title);
        break;
    case 23: // pop title
        if (!titleStack.empty()) {
            title = titleStack.back();
            titleStack.pop_back();
            if (owner.callbacks.titleChanged)
                owner.callbacks.titleChanged(owner);
        }
        break;
    default:
        break;
    }
}

void TerminalCore::selectGraphicRendition(const Sequence& seq)
{
    Style& st = screen().cursor.style;
    const Style before = st;
    const std::size_t count = seq.paramCount == 0 ? 1 : seq.paramCount;
    auto channelAt = [&](std::size_t j) { return channel(seq.params[j]); };
    // Reads an extended colour (38 / 48 / 58) at i; returns the index of its last parameter.
    auto extendedColor = [&](std::size_t i, Color& out) -> std::size_t {
        if (i + 1 >= seq.paramCount)
            return i;
        const int kind = seq.params[i + 1];
        if (seq.isSub(i + 1)) {
            // Colon form: 38:5:n, 38:2:r:g:b or 38:2:<colour space>:r:g:b.
            std::size_t subs = 0;
            while (i + 1 + subs < seq.paramCount && seq.isSub(i + 1 + subs))
                ++subs;
            if (kind == 5 && subs >= 2)
                out = Color::fromPalette(channelAt(i + 2));
            else if (kind == 2 && subs >= 5)
                out = Color::fromRgb({channelAt(i + 3), channelAt(i + 4), channelAt(i + 5)});
            else if (kind == 2 && subs == 4)
                out = Color::fromRgb({channelAt(i + 2), channelAt(i + 3), channelAt(i + 4)});
            return i + subs;
        }
        if (kind == 5) {
            if (i + 2 < seq.paramCount) {
                out = Color::fromPalette(channelAt(i + 2));
                return i + 2;
            }
            return i + 1;
        }
        if (kind == 2) {
            if (i + 4 < seq.paramCount) {
                out = Color::fromRgb({channelAt(i + 2), channelAt(i + 3), channelAt(i + 4)});
                return i + 4;
            }
            return seq.paramCount - 1;
        }
        return i + 1;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const int p = i < seq.paramCount ? seq.params[i] : 0;
        switch (p) {
        case 4:
            if (seq.isSub(i + 1)) {
                const int kind = seq.params[i + 1];
                st.underline = static_cast<std::uint8_t>(kind <= 5 ? kind : 1);
                ++i;
                while (seq.isSub(i + 1))
                    ++i;
            } else {
                st.underline = static_cast<std::uint8_t>(Underline::single);
            }
            break;
        case 38: i = extendedColor(i, st.foreground); break;
        case 48: i = extendedColor(i, st.background); break;
        case 58: i = extendedColor(i, st.underlineColor); break;
        default:
            // Unknown attributes and their sub-parameters are skipped.
            if (!applyAttribute(st, static_cast<std::uint32_t>(p))) {
                while (seq.isSub(i + 1))
                    ++i;
            }
            break;
        }
    }
    if (!(st == before))
        penChanged();
}

} // namespace vt

#if defined(__SSE2__)
namespace vt {

// SGR with one number (or none, which resets).
void TerminalCore::sgr(std::uint32_t p)
{
    lastCellValid = false;
    if (p >= attributeChanges.size() || isExtendedColor(p))
        return; // a colour without its parameters is dropped
    Style& pen = screen().cursor.style;
    const auto before = std::bit_cast<StyleWords>(pen);
    const AttributeChange& change = attributeChanges[p];
    const std::uint64_t low = (before[0] & change.keep[0]) | change.set[0];
    const std::uint64_t high = (before[1] & change.keep[1]) | change.set[1];
    if (low == before[0] && high == before[1])
        return;
    setPen(low, high);
    if ((before[0] | before[1]) == 0) {
        // The default pen with one attribute: its id may be known already.
        Screen& s = screen();
        s.penAttribute = static_cast<std::uint8_t>(p);
        const Screen::AttributeStyle& known = s.attributeStyles[p];
        if (known.id != 0) {
            s.stylePen = penVersion_;
            s.styleSerial = known.serial;
            s.styleGeneration = known.generation;
            s.styleId = known.id;
            s.styleAnyPage = false;
        }
    }
}

} // namespace vt
#endif
