/*
 * Draws the app's own text into the terminal and tells where the prompt stands. Such text has its
 * controls replaced and goes through writeToTerminal, which changes the screen without sending the
 * shell anything. promptRow finds the row just above a block's input mark; freezeNativePrompt
 * writes a finished prompt there for good, while promptPlacement reports the live one to each
 * frame. The rest checks the command line for typed text and lets callers wait for the first
 * prompt.
 */
#include "Vexo/Session/Session.h"

#include "Platform/Text/Text.h"

#include "engine/Unicode/Width.h"

#include <asio/redirect_error.hpp>

namespace korvel {

namespace {

// Text written into the terminal must not carry controls of its own (C0, DEL, C1), so output that
// reached a directory name or a notice cannot inject escape sequences.
std::string replacingControls(std::string_view input)
{
    // Repair comes first because the loop relies on valid UTF-8, where a C1 control is C2 followed
    // by 80 to 9F. So C2 9B turns into one U+FFFD, while C2 A9 passes through unchanged.
    auto text = text::repairingUtf8(input);
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            result += "\uFFFD";
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80
                   && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            result += "\uFFFD";
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

bool isBlank(std::string_view text)
{
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return false;
        }
    }
    return true;
}

} // namespace

// Cuts between grapheme clusters, never inside one. A cluster counts as 2 cells or else 1, even if
// its measured width is 0. With 5 columns and three wide characters, two fit (4 cells) and the
// third would make 6, so it is left out.
std::string Session::fitted(std::string_view text, int columns)
{
    std::string result;
    int width = 0;
    for (auto cluster : text::graphemes(text)) {
        int characterWidth = vt::graphemeWidth(cluster) == 2 ? 2 : 1;
        if (width + characterWidth > columns) {
            break;
        }
        width += characterWidth;
        result += cluster;
    }
    return result;
}

void Session::writeToTerminal(std::string_view bytes)
{
    terminal_->write(bytes);
}

// Gives a screen row, not a viewport row. There is none when the input mark is gone or sits on row
// 0, which has no row above it.
std::optional<int64_t> Session::promptRow(int blockID) const
{
    auto marks = blockMarks_.find(blockID);
    if (marks == blockMarks_.end()) {
        return std::nullopt;
    }
    auto row = screenRow(marks->second.input);
    if (!row || *row == 0) {
        return std::nullopt;
    }
    return *row - 1;
}

void Session::freezeNativePrompt()
{
    if (!blockToFreeze_) {
        return;
    }
    // The request is cleared before the checks below, so each one gets a single attempt: an early
    // return drops it instead of retrying after the next write.
    int id = *std::exchange(blockToFreeze_, std::nullopt);
    // A mark cut across two reads leaves its chunk unsplit; the chunk may end inside another
    // sequence, which written bytes of our own would corrupt.
    if (!terminal_->atBoundary()) {
        return;
    }
    const Block* block = blockLog_.block(id);
    if (!block || !block->directory) {
        return;
    }
    auto row = promptRow(id);
    if (!row) {
        return;
    }
    // A row that already shows text is left as it is.
    if (auto existing = text(*row, *row); existing && !isBlank(*existing)) {
        return;
    }
    auto bar = terminal_->scrollbar();
    // Cursor addressing reaches only the active area, the last bar.length rows. With total 120 and
    // length 24, screen row 100 is active row 4; row 90 gives -6, already in the scrollback, and
    // cannot be written.
    int64_t activeRow = *row - int64_t(bar.total - bar.length);
    if (activeRow < 0) {
        return;
    }
    // The stored prompt is used only if it belongs to the block's directory; otherwise the
    // directory alone is shown.
    NativePrompt prompt{*block->directory, std::nullopt};
    if (nativePrompt_ && nativePrompt_->directory == std::filesystem::path(*block->directory)) {
        prompt = *nativePrompt_;
    }
    auto line = fitted(replacingControls(prompt.text(home_)), terminal_->columns());
    // ESC 7 and ESC 8 save and restore the cursor and its style around the write, so the shell's
    // output carries on where it was. Rows are 1-based here, hence the + 1. The literals are split
    // because \x1b7 would be read as one longer hex escape.
    std::string bytes = "\x1b" "7\x1b[" + std::to_string(activeRow + 1) + ";1H\x1b[0;90m" + line + "\x1b[0m\x1b" "8";
    writeToTerminal(bytes);
}

// offset and length describe the visible part of the screen: with offset 96 and length 24, a
// prompt on screen row 100 is placed at row 4, and one on row 90 is not placed.
std::optional<TerminalFrame::PromptPlacement> Session::promptPlacement(int64_t offset, int64_t length) const
{
    if (terminal_->isAlternateScreen() || !blockLog_.prompt || !blockLog_.directory) {
        return std::nullopt;
    }
    auto row = promptRow(*blockLog_.prompt);
    if (!row) {
        return std::nullopt;
    }
    int64_t viewportRow = *row - offset;
    if (viewportRow < 0 || viewportRow >= length) {
        return std::nullopt;
    }
    TerminalFrame::PromptPlacement placement;
    placement.id = *blockLog_.prompt;
    placement.row = viewportRow;
    placement.directory = *blockLog_.directory;
    if (!blockLog_.blocks.empty()) {
        placement.lastBlock = blockLog_.blocks.back();
    }
    return placement;
}

// Reads only the row that holds the input mark; without a prompt or a mark that still resolves,
// the answer is false.
bool Session::commandLineHasText() const
{
    if (!blockLog_.prompt) {
        return false;
    }
    auto marks = blockMarks_.find(*blockLog_.prompt);
    if (marks == blockMarks_.end() || !marks->second.input) {
        return false;
    }
    auto point = marks->second.input->point(vt::PointSpace::screen);
    if (!point) {
        return false;
    }
    auto line = text(point->row, point->row);
    if (!line) {
        return false;
    }
    // Skip the first `column` characters (the prompt before the input).
    auto characters = text::graphemes(*line);
    for (size_t i = point->column; i < characters.size(); ++i) {
        if (!isBlank(characters[i])) {
            return true;
        }
    }
    return false;
}

asio::awaitable<bool> Session::hasCommandLineText()
{
    co_return co_await call([this] { return commandLineHasText(); });
}

asio::awaitable<void> Session::writeNotice(std::string notice)
{
    auto write = [this, notice] { showNotice(notice); };
    co_await call(write);
}

// The leading line break keeps the notice off the line the cursor is on. Called directly by code
// already handling session state, and through writeNotice by others.
void Session::showNotice(std::string_view notice)
{
    writeToTerminal("\r\n\x1b[2m" + replacingControls(notice) + "\x1b[0m\r\n");
    needsEveryRow_ = true;
    signalScreenChange();
}

asio::awaitable<void> Session::firstPrompt()
{
    co_await call([this]() -> asio::awaitable<void> {
        if (!firstPromptWaiters_) {
            co_return;
        }
        // The timer never runs out by itself; it only serves as something
        // releaseFirstPromptWaiters can wake. The list and this coroutine share it, so it survives
        // the list being reset.
        auto timer = std::make_shared<asio::steady_timer>(strand(), asio::steady_timer::time_point::max());
        firstPromptWaiters_->push_back(timer);
        std::error_code ignored;
        // Moving the expiry aborts a wait in progress, which reports an error; redirect_error
        // keeps that from being thrown at the waiter.
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    });
}

void Session::releaseFirstPromptWaiters()
{
    if (!firstPromptWaiters_) {
        return;
    }
    for (auto& timer : *firstPromptWaiters_) {
        // Expired rather than cancelled: a waiter that has not started waiting yet returns at once too.
        timer->expires_at(asio::steady_timer::time_point::min());
    }
    // With the list gone, later calls to firstPrompt return at once.
    firstPromptWaiters_.reset();
}

} // namespace korvel
