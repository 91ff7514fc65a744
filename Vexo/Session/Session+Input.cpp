#include "Vexo/Session/Session.h"

#include "Vexo/Files/ShellQuoting.h"
#include "Resources/Localized.h"

#include "engine/Input/PasteEncoding.h"
#include "engine/Selection/Selection.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace korvel {

namespace {

constexpr std::string_view clearLineSequence = "\x1b[99;99~";

std::span<const uint8_t> asBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool isShellName(std::string_view name)
{
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

} // namespace

void Session::writeToChannel(std::span<const uint8_t> bytes)
{
    if (channel_ && !hasOutputEnded_ && !bytes.empty()) {
        channel_->write(bytes);
    }
}

// A key that the terminal's line discipline turns into a signal must not wait behind input the
// program is not reading: Ctrl-C is how the user stops it.
void Session::writeKey(std::span<const uint8_t> bytes)
{
    auto settings = channel_ && !hasOutputEnded_ && bytes.size() == 1 ? channel_->terminalSettings() : std::nullopt;
    if (settings && settings->raisesSignals && bytes[0] != 0) {
        const std::pair<uint8_t, int> signals[] = {
            {settings->interrupt, SIGINT}, {settings->quit, SIGQUIT}, {settings->suspend, SIGTSTP}};
        for (auto [character, signal] : signals) {
            if (character == bytes[0]) {
                channel_->writeSignalCharacter(character, signal, settings->flushesOnSignal);
                return;
            }
        }
    }
    writeToChannel(bytes);
}

// A paste is sent whole or not at all: a cut one would lose its closing bracket and leave the
// program in paste mode.
void Session::writePaste(std::span<const uint8_t> bytes)
{
    if (!channel_ || hasOutputEnded_ || bytes.empty() || channel_->writeWhole(bytes)) {
        return;
    }
    auto mebibytes = (double(bytes.size()) / (1024.0 * 1024.0));
    char size[32];
    std::snprintf(size, sizeof size, "%.1f", mebibytes);
    showNotice(localizedFormat("session.pasteRefused %@", std::string(size)));
}

std::vector<uint8_t> Session::pasteBytes(std::string_view text) const
{
    auto bracketed = terminal_->get(vt::Data::modeState, vt::ModeQuery{2004, false});
    bool isBracketed = std::holds_alternative<bool>(bracketed) && std::get<bool>(bracketed);
    std::vector<uint8_t> out(text.size() + vt::pasteBracketBytes);
    auto result = vt::encodePaste(text, isBracketed, out);
    if (!result.ok()) {
        return {};
    }
    out.resize(result.length);
    return out;
}

void Session::handle(const Input& input)
{
    if (auto key = std::get_if<KeyPress>(&input)) {
        auto bytes = keyEncoder_.encode(*key, *terminal_);
        // Only a key that reaches the program brings the view back down: the release of a command's
        // key (Shift let go first after Ctrl+Shift+Up) must not undo the jump it made.
        if (!bytes.empty()) {
            terminal_->scrollViewport(vt::ScrollRequest::bottom);
            writeKey(bytes);
            noteTypedInput();
        }
    } else if (auto paste = std::get_if<Paste>(&input)) {
        terminal_->scrollViewport(vt::ScrollRequest::bottom);
        writePaste(pasteBytes(paste->text));
        noteTypedInput();
    } else if (auto pointer = std::get_if<PointerEvent>(&input)) {
        handlePointer(*pointer);
    } else if (auto text = std::get_if<Text>(&input)) {
        terminal_->scrollViewport(vt::ScrollRequest::bottom);
        writeToChannel(asBytes(text->text));
        noteTypedInput();
    }
}

// Pointer reports are left out: a program tracking the mouse answers every motion, and those
// answers keep the pace of other output.
void Session::noteTypedInput()
{
    if (channel_ && !hasOutputEnded_) {
        inputWrittenAt_ = std::chrono::steady_clock::now();
    }
}

void Session::handlePointer(const PointerEvent& event)
{
    uint64_t width = uint64_t(terminal_->columns()) * cellWidth_;
    uint64_t height = uint64_t(terminal_->rows()) * cellHeight_;
    vt::MouseEncoderSize size;
    size.screenWidth = uint32_t(std::min<uint64_t>(width, UINT32_MAX));
    size.screenHeight = uint32_t(std::min<uint64_t>(height, UINT32_MAX));
    size.cellWidth = cellWidth_;
    size.cellHeight = cellHeight_;
    std::vector<uint8_t> bytes;
    // A program gone with the shell tracks the mouse no more: the wheel scrolls the last screen.
    if (terminal_->mouseTracking() && !hasOutputEnded_ && !(event.modifiers & 1)) {
        bytes = mouseInput_.encode(event, *terminal_, size);
    } else if (auto scroll = std::get_if<PointerEvent::Scroll>(&event.kind)) {
        // The alternate screen has no scrollback: with alternate scroll on, a program that does not
        // track the mouse (a pager) gets the wheel as cursor keys, one per row.
        auto modes = terminal_->inputModes();
        if (modes.alternateScreen && modes.mouseAlternateScroll && !hasOutputEnded_ && !(event.modifiers & 1)) {
            std::string_view key = scroll->rows < 0 ? (modes.cursorKeysApplication ? "\x1bOA" : "\x1b[A")
                                                    : (modes.cursorKeysApplication ? "\x1bOB" : "\x1b[B");
            for (int i = 0; i < std::abs(scroll->rows); ++i) {
                bytes.insert(bytes.end(), key.begin(), key.end());
            }
        } else {
            terminal_->scrollViewport(vt::ScrollRequest::delta, scroll->rows);
        }
    } else if (std::holds_alternative<PointerEvent::Press>(event.kind) && event.button == 1) {
        mouseInput_.selectOnClick(event, *terminal_);
    } else if (auto drag = std::get_if<PointerEvent::Drag>(&event.kind); drag && drag->selects && event.button == 1 && mouseInput_.anchor) {
        // A pointer dragged past the grid's edge (over the scroller, out of the window) holds the
        // end on the last column or row, so the selection runs to the row's end.
        auto bar = terminal_->scrollbar();
        const int lastColumn = std::max(int(terminal_->columns()) - 1, 0);
        const int64_t lastRow = std::max<int64_t>(int64_t(terminal_->rows()) - 1, 0);
        const int64_t row = std::clamp<int64_t>(event.row, 0, lastRow) + int64_t(bar.offset);
        vt::Point end{vt::PointSpace::screen, vt::Column(uint16_t(std::clamp(event.column, 0, lastColumn))),
                      vt::Row(uint32_t(std::min<int64_t>(row, UINT32_MAX)))};
        auto startRef = terminal_->gridRef(*mouseInput_.anchor);
        auto endRef = terminal_->gridRef(end);
        if (startRef && endRef) {
            vt::applySelectionOption(*terminal_, vt::Selection{*startRef, *endRef, false});
        }
    }
    writeToChannel(bytes);
    needsEveryRow_ = true;
    signalScreenChange();
}

asio::awaitable<void> Session::runCommand(std::string command)
{
    auto queue = [this, command] {
        if (closed_) {
            return;
        }
        send(Text{isIntegrated() ? std::string(clearLineSequence) : std::string("\x15")});
        send(Paste{command});
        send(Text{"\r"});
    };
    co_await call(queue);
}

asio::awaitable<bool> Session::setVariable(std::string name, std::string value)
{
    auto queue = [this, name, value] {
        if (!isShellName(name)) {
            return false;
        }
        send(Text{std::string(clearLineSequence)});
        send(Paste{exportCommand(name, value)});
        send(Text{"\r"});
        return true;
    };
    co_return co_await call(queue);
}

asio::awaitable<bool> Session::unsetVariable(std::string name)
{
    auto queue = [this, name] {
        if (!isShellName(name)) {
            return false;
        }
        send(Text{std::string(clearLineSequence)});
        send(Paste{"unset " + name});
        send(Text{"\r"});
        return true;
    };
    co_return co_await call(queue);
}

} // namespace korvel
