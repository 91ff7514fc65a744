// OSC, DCS and APC strings.

#include "engine/DebugLog.h"
#include "engine/TerminalCore.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace vt {

namespace {

// Acts on complete control strings from the running program. Three dispatchers pick a handler by
// number, final byte or first letter; the handlers cut the payload with splitFirst, change
// terminal or screen state, then answer through writeBack or tell the owner through a callback.
// Fields are views into the payload, and a malformed one is skipped or ends its command without an
// error to the caller. Colours share parseXColor for input and colorReply for output. Prompt marks
// also set pins and row bits that resizing reads later.
std::optional<int> parseInt(std::string_view text)
{
    int value = 0;
    if (text.empty())
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Without the separator the whole text comes first and the second part is empty, so "a" and "a;"
// give the same result. The second part is shorter than any non-empty input, which is what ends
// the loops that feed it back in.
std::pair<std::string_view, std::string_view> splitFirst(std::string_view text, char separator)
{
    const auto at = text.find(separator);
    if (at == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

// Cut to at most `limit` bytes without splitting a UTF-8 character.
std::string_view cutUtf8(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // text[end] is the first byte to be dropped; while it is a continuation byte the cut would
    // fall inside a character. With limit 4, "abc" plus a three-byte character steps back from 4
    // to 3 and leaves "abc".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hex, otherwise the percent sign is kept as plain text:
        // "%41" gives "A", while "%4" and "%zz" stay as they are. Decoded bytes are not scanned
        // again, so "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() + 0 && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string colorReply(const char* prefix, Rgb rgb, bool bel)
{
    char buffer[64];
    // Each 8-bit channel is written twice to make the 16-bit form, so 0x80 becomes 8080 and 0xFF
    // becomes ffff. The terminator repeats the kind the request used. The longest prefix,
    // "4;255;", makes 28 characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "\x1b]%srgb:%02x%02x/%02x%02x/%02x%02x%s", prefix, rgb.r, rgb.r, rgb.g, rgb.g, rgb.b,
        rgb.b, bel ? "\x07" : "\x1b\\");
    return buffer;
}

} // namespace

std::optional<Rgb> parseXColor(std::string_view text)
{
    // Scales one to four hex digits to 8 bits by the largest value that many digits can hold.
    // Adding half of max rounds to nearest: "f" gives 255, "8" gives (8 * 255 + 7) / 15 = 136, and
    // "8000" gives 128. An empty channel is refused, which also covers a missing one.
    auto scaled = [](std::string_view hex) -> std::optional<std::uint8_t> {
        if (hex.empty() || hex.size() > 4)
            return std::nullopt;
        unsigned value = 0;
        for (char c : hex) {
            const int v = hexValue(c);
            if (v < 0)
                return std::nullopt;
            value = value * 16 + static_cast<unsigned>(v);
        }
        const unsigned max = (1u << (4 * hex.size())) - 1;
        return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
    };
    if (text.starts_with("rgb:")) {
        text.remove_prefix(4);
        const auto [r, rest] = splitFirst(text, '/');
        const auto [g, b] = splitFirst(rest, '/');
        // Channels are scaled separately, so their lengths may differ: "rgb:f/80/ffff" is 255,
        // 128, 255.
        auto rr = scaled(r), gg = scaled(g), bb = scaled(b);
        if (!rr || !gg || !bb || b.find('/') != std::string_view::npos)
            return std::nullopt;
        return Rgb{*rr, *gg, *bb};
    }
    if (text.starts_with("#")) {
        text.remove_prefix(1);
        // Three equal channels of one to four digits leave only lengths 3, 6, 9 and 12.
        if (text.empty() || text.size() % 3 != 0 || text.size() > 12)
            return std::nullopt;
        const std::size_t n = text.size() / 3;
        auto rr = scaled(text.substr(0, n)), gg = scaled(text.substr(n, n)), bb = scaled(text.substr(2 * n, n));
        if (!rr || !gg || !bb)
            return std::nullopt;
        return Rgb{*rr, *gg, *bb};
    }
    return std::nullopt;
}

void TerminalCore::oscDispatch(std::string_view payload, bool bel)
{
    // Cleared before anything is parsed, so even an ignored or malformed string resets it; the DCS
    // and APC dispatchers do the same.
    lastCellValid = false;
    const auto [command, rest] = splitFirst(payload, ';');
    const auto number = parseInt(command);
    if (!number) {
        logUnhandled("OSC", command);
        return;
    }
    switch (*number) {
    case 0: // icon name and window title
    case 2: // window title
        // Only the first semicolon was split off, so "0;a;b" sets the title "a;b". The title is
        // stored before the callback runs, so the owner can already read the new one there.
        title.assign(cutUtf8(rest, limits::maxTitleBytes));
        if (owner.callbacks.titleChanged)
            owner.callbacks.titleChanged(owner);
        break;
    case 4: // set or query palette entries
        oscPalette(rest, bel);
        break;
    case 7: // current working directory
        workingDirectory.assign(cutUtf8(rest, limits::maxOscBytes));
        if (owner.callbacks.workingDirectoryChanged)
            owner.callbacks.workingDirectoryChanged(owner);
        break;
    case 8: // hyperlink
        oscHyperlink(rest);
        break;
    case 9: // desktop notification (iTerm2 form); 9;4 is a progress report, not a notification
        // Only a first field of exactly 4 is a progress report; a text such as "42 files" is still
        // shown.
        if (rest.starts_with("4;") || rest == "4")
            break;
        oscNotification(9, rest);
        break;
    case 10: // default foreground
    case 11: // default background
    case 12: // cursor colour
        oscColor(*number, rest, bel);
        break;
    case 22: { // pointer shape
        // A name that is not in the table leaves the current shape as it was.
        for (std::size_t i = 0; i < pointerShapeNames.size(); ++i) {
            if (pointerShapeNames[i] == rest)
                pointerShape = static_cast<std::uint8_t>(i);
        }
        break;
    }
    case 104: // reset palette entries
        oscResetPalette(rest);
        break;
    case 110:
        // Undoes what oscColor stored in the override; 111 and 112 do the same for the background
        // and the cursor.
        foreground.override.reset();
        fullDirty = true;
        break;
    case 111:
        background.override.reset();
        fullDirty = true;
        break;
    case 112:
        cursorColor.override.reset();
        fullDirty = true;
        break;
    case 133: // semantic prompt
        oscSemanticPrompt(rest);
        break;
    case 777: // notification (rxvt form): 777;notify;title;body
        oscNotification(777, rest);
        break;
    default:
        // OSC 52 (clipboard) and others: the embedding application offers no role for them.
        logUnhandled("OSC", command);
        break;
    }
}

void TerminalCore::oscPalette(std::string_view rest, bool bel)
{
    while (!rest.empty()) {
        const auto [indexText, afterIndex] = splitFirst(rest, ';');
        const auto [colorText, next] = splitFirst(afterIndex, ';');
        // Moves past the whole pair before the index is checked, so a bad index skips its colour
        // too and the loop still ends. In "300;#fff;1;#000" only entry 1 changes.
        rest = next;
        const auto index = parseInt(indexText);
        if (!index || *index < 0 || *index > 255)
            continue;
        if (colorText == "?") {
            const std::string prefix = "4;" + std::to_string(*index) + ";";
            writeBack(colorReply(prefix.c_str(), currentPalette[static_cast<std::size_t>(*index)], bel));
        } else if (auto rgb = parseXColor(colorText)) {
            currentPalette[static_cast<std::size_t>(*index)] = *rgb;
            // One bit per entry marks colours set by the program: index 10 is bit 2 of byte 1.
            // oscResetPalette clears the bit when it restores the default.
            paletteMask[static_cast<std::size_t>(*index) / 8] |= static_cast<std::uint8_t>(1u << (*index % 8));
            fullDirty = true;
        }
    }
}

void TerminalCore::oscResetPalette(std::string_view rest)
{
    // No list means all entries; with a list, only the valid indexes in it go back to their
    // defaults.
    if (rest.empty()) {
        currentPalette = defaultPalette;
        paletteMask.fill(0);
    }
    while (!rest.empty()) {
        const auto [indexText, next] = splitFirst(rest, ';');
        rest = next;
        if (auto index = parseInt(indexText); index && *index >= 0 && *index <= 255) {
            const auto i = static_cast<std::size_t>(*index);
            currentPalette[i] = defaultPalette[i];
            paletteMask[i / 8] &= static_cast<std::uint8_t>(~(1u << (i % 8)));
        }
    }
    fullDirty = true;
}

void TerminalCore::oscColor(int which, std::string_view rest, bool bel)
{
    // OSC 10;fg;bg;cursor sets consecutive colours.
    int target = which;
    // The target advances even when a field is empty or unreadable, so "10;;#000" leaves the
    // foreground alone and sets the background. Fields past the cursor colour are ignored.
    while (!rest.empty() && target <= 12) {
        const auto [colorText, next] = splitFirst(rest, ';');
        rest = next;
        DynamicColor& color = target == 10 ? foreground : (target == 11 ? background : cursorColor);
        if (colorText == "?") {
            // A query is answered even when no colour is known: black for the background, white
            // for the foreground. A cursor without its own colour reports the foreground's.
            Rgb value = color.value().value_or(target == 11 ? Rgb{0, 0, 0} : Rgb{0xFF, 0xFF, 0xFF});
            if (target == 12 && !color.value())
                value = foreground.value().value_or(Rgb{0xFF, 0xFF, 0xFF});
            const std::string prefix = std::to_string(target) + ";";
            writeBack(colorReply(prefix.c_str(), value, bel));
        } else if (auto rgb = parseXColor(colorText)) {
            color.override = *rgb;
            fullDirty = true;
        }
        ++target;
    }
}

void TerminalCore::oscHyperlink(std::string_view rest)
{
    Screen& s = screen();
    const auto [params, uri] = splitFirst(rest, ';');
    linkChanged();
    // An empty URI closes the link. One that is too long is not cut but also ends the current
    // link, so the text that follows does not keep the previous target.
    if (uri.empty() || uri.size() > limits::maxHyperlinkUriBytes) {
        s.hyperlink = CurrentHyperlink{};
        return;
    }
    std::string_view id;
    std::string_view list = params;
    while (!list.empty()) {
        const auto [item, next] = splitFirst(list, ':');
        list = next;
        if (item.starts_with("id="))
            id = item.substr(3);
    }
    s.hyperlink.active = true;
    s.hyperlink.uri.assign(uri);
    // With no usable id, each opening takes a new number, so two links to the same URI remain
    // distinct. An id that is too long counts as none.
    if (!id.empty() && id.size() <= limits::maxHyperlinkIdBytes) {
        s.hyperlink.explicitId = true;
        s.hyperlink.id.assign(id);
        s.hyperlink.implicitNumber = 0;
    } else {
        s.hyperlink.explicitId = false;
        s.hyperlink.id.clear();
        s.hyperlink.implicitNumber = s.nextImplicitId++;
    }
}

void TerminalCore::oscSemanticPrompt(std::string_view rest)
{
    Screen& s = screen();
    const auto [kindText, options] = splitFirst(rest, ';');
    if (kindText.size() != 1)
        return;
    SemanticPrompt mark;
    mark.options = options;
    std::string command;
    // The equals sign must follow the name directly, so "cmdline" does not match "cmdline_url=".
    // The first match wins, and a name without a value counts as absent.
    auto option = [&](std::string_view name) -> std::optional<std::string_view> {
        std::string_view list = options;
        while (!list.empty()) {
            const auto [item, next] = splitFirst(list, ';');
            list = next;
            if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=')
                return item.substr(name.size() + 1);
        }
        return std::nullopt;
    };
    switch (kindText[0]) {
    case 'A': // prompt start
    case 'N': // prompt start on a fresh line
    case 'P': { // prompt start without a fresh line (kitty)
        if (kindText[0] != 'P' && s.cursor.x != 0) {
            // Fresh line: the prompt never starts after leftover output.
            carriageReturn();
            linefeed();
        }
        mark.kind = 1;
        // Must come after the fresh line, because it pins the row the cursor stands on at that
        // moment.
        markPromptRow(promptTopPin);
        const auto k = option("k").value_or("i");
        mark.promptKind = k == "c" ? 1 : k == "r" ? 2 : k == "s" ? 3 : 0;
        s.cursor.semantic = SemanticContent::prompt;
        auto& word = activeRow(s.cursor.y).word();
        // Replaces only the semantic bits, 2 for a continuation prompt and 1 for the other kinds,
        // so flags such as the row's wrap bit survive.
        word = (word & ~row::semanticMask)
            | (std::uint64_t{mark.promptKind == 1 ? 2u : 1u} << row::semanticShift);
        break;
    }
    case 'B': // input start
        mark.kind = 2;
        markPromptRow(inputStartPin);
        s.cursor.semantic = SemanticContent::input;
        break;
    case 'C': // command executed
        mark.kind = 3;
        // The line is no longer being edited, so both pins go and a later resize stops holding the
        // cursor at its distance from the prompt.
        dropPromptTop();
        // The percent-encoded form is preferred: options are split at semicolons, and only that
        // form can carry one, as %3B.
        if (auto text = option("cmdline_url"))
            command = percentDecoded(*text);
        else if (auto raw = option("cmdline"))
            command.assign(*raw);
        mark.command = command;
        s.cursor.semantic = SemanticContent::output;
        break;
    case 'D': { // command finished
        mark.kind = 4;
        dropPromptTop();
        const auto [code, more] = splitFirst(options, ';');
        // "D;1;x=y" gives exit code 1 and options "x=y". When the first field is not a number, the
        // options stay whole and no exit code is reported.
        if (auto value = parseInt(code)) {
            mark.options = more;
            mark.hasExitCode = true;
            mark.exitCode = *value;
        }
        s.cursor.semantic = SemanticContent::output;
        break;
    }
    case 'L': // fresh line
        if (s.cursor.x != 0) {
            carriageReturn();
            linefeed();
        }
        // Only moves the cursor, so the owner gets no mark.
        return;
    default:
        return;
    }
    if (owner.callbacks.semanticPrompt)
        owner.callbacks.semanticPrompt(owner, mark);
}

void TerminalCore::oscNotification(int number, std::string_view rest)
{
    Notification note;
    if (number == 9) {
        note.body = rest;
    } else {
        // Title and body follow the verb, and only the title ends at a semicolon: "notify;a;b;c"
        // has the title "a" and the body "b;c".
        const auto [verb, more] = splitFirst(rest, ';');
        if (verb != "notify")
            return;
        const auto [titleText, body] = splitFirst(more, ';');
        note.title = titleText;
        note.body = body;
    }
    if (owner.callbacks.desktopNotification)
        owner.callbacks.desktopNotification(owner, note);
}

void TerminalCore::dcsDispatch(const Sequence& seq, std::string_view data)
{
    lastCellValid = false;
    if (seq.final == 'q' && seq.intermediate() == '$') { // DECRQSS – request status string
        requestStatusString(data);
        return;
    }
    if (seq.final == 'q' && seq.marker() == 0 && seq.intermediate() == '+') { // XTGETTCAP
        requestTermcap(data);
        return;
    }
}

// XTGETTCAP – request termcap/terminfo strings. The reply names a capability only when the request
// spelled a known one in hex; whatever else the output held never goes back to the program.
void TerminalCore::requestTermcap(std::string_view request)
{
    static constexpr std::pair<std::string_view, std::string_view> known[] = {
        {"TN", "xterm-256color"}, {"name", "xterm-256color"}, {"Co", "256"}, {"colors", "256"},
    };
    auto hex = [](std::string_view text) {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string out;
        for (const unsigned char c : text) {
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
        return out;
    };
    while (!request.empty()) {
        const auto [item, next] = splitFirst(request, ';');
        request = next;
        std::string name;
        // Stops at a bad digit, an unpaired last digit or 16 bytes. The length comparison below
        // then rejects the partial name: "544e5" decodes to "TN", but 5 is not 2 * 2.
        for (std::size_t i = 0; i + 1 < item.size() && name.size() < 16; i += 2) {
            const int high = hexValue(item[i]);
            const int low = hexValue(item[i + 1]);
            if (high < 0 || low < 0)
                break;
            name += static_cast<char>(high * 16 + low);
        }
        const auto* entry = std::find_if(std::begin(known), std::end(known), [&](const auto& e) { return e.first == name; });
        if (item.size() != 2 * name.size() || entry == std::end(known)) {
            // As xterm, the first name it cannot answer ends the request.
            writeBack("\x1bP0+r\x1b\\");
            return;
        }
        // One reply per name, encoded from the table and not copied from the request: "436f" is
        // answered with "436F=323536", which is Co=256.
        writeBack("\x1bP1+r" + hex(entry->first) + "=" + hex(entry->second) + "\x1b\\");
    }
}

void TerminalCore::requestStatusString(std::string_view request)
{
    std::string body;
    if (request == "m") {
        const Style& st = screen().cursor.style;
        // Starts with a reset so that the reply describes the full style when replayed; bold with
        // palette colour 1 gives "0;1;31m".
        body = "0";
        if (st.has(styleFlag::bold)) body += ";1";
        if (st.has(styleFlag::faint)) body += ";2";
        if (st.has(styleFlag::italic)) body += ";3";
        if (st.underline) body += ";4";
        if (st.has(styleFlag::blink)) body += ";5";
        if (st.has(styleFlag::inverse)) body += ";7";
        if (st.has(styleFlag::invisible)) body += ";8";
        if (st.has(styleFlag::strikethrough)) body += ";9";
        // Indexes 0 to 7 use the short codes, higher ones the extended form, so foreground 9
        // becomes "38;5;9". Other kinds add nothing, since the leading 0 already means the default
        // colour.
        auto color = [&](const Color& c, int base, int extended) {
            if (c.kind == Color::Kind::palette) {
                if (c.a < 8)
                    body += ";" + std::to_string(base + c.a);
                else
                    body += ";" + std::to_string(extended) + ";5;" + std::to_string(c.a);
            } else if (c.kind == Color::Kind::rgb) {
                body += ";" + std::to_string(extended) + ";2;" + std::to_string(c.a) + ";" + std::to_string(c.b) + ";"
                    + std::to_string(c.c);
            }
        };
        color(st.foreground, 30, 38);
        color(st.background, 40, 48);
        body += "m";
    } else if (request == "r") {
        // Stored rows count from 0 and the reply from 1, with both ends included: a full 24-row
        // screen reports "1;24r".
        body = std::to_string(scrollTop + 1) + ";" + std::to_string(scrollBottom + 1) + "r";
    } else if (request == "s") {
        body = std::to_string(leftMargin() + 1) + ";" + std::to_string(rightMargin() + 1) + "s";
    } else if (request == " q") {
        int code = 1;
        switch (cursorShape) {
        case CursorShape::block:
        // Odd codes blink and the even code after each is steady. The hollow block has no code of
        // its own and reports as a block.
        case CursorShape::blockHollow: code = cursorBlink ? 1 : 2; break;
        case CursorShape::underline: code = cursorBlink ? 3 : 4; break;
        case CursorShape::bar: code = cursorBlink ? 5 : 6; break;
        }
        body = std::to_string(code) + " q";
    } else if (request == "\"q") {
        body = screen().cursor.protectedText ? "1\"q" : "0\"q";
    } else {
        // Status 0 tells the program the setting is not known, so it need not wait for a reply;
        // answered requests carry status 1.
        writeBack("\x1bP0$r\x1b\\");
        return;
    }
    writeBack("\x1bP1$r" + body + "\x1b\\");
}

void TerminalCore::apcDispatch(std::string_view data)
{
    lastCellValid = false;
    // The empty check must precede the read of the first byte. The leading G is passed on with the
    // rest.
    if (!data.empty() && data[0] == 'G')
        kittyGraphics(data);
}

} // namespace vt
