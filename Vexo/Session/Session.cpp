#include "Vexo/Session/Session.h"

#include "Platform/Log/Logger.h"
#include "Vexo/Session/SessionError.h"
#include "engine/Snapshot/Snapshot.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

namespace korvel {

namespace {

Logger log{"Session"};

vt::Rgb bytes(const ThemeColor& color)
{
    auto channel = [](double value) { return uint8_t(std::clamp(value, 0.0, 1.0) * 255.0); };
    return {channel(color.red), channel(color.green), channel(color.blue)};
}

} // namespace

std::shared_ptr<Session> Session::make(Options options, asio::any_io_executor executor)
{
    std::shared_ptr<Session> session(new Session(options, std::move(executor)));
    session->start();
    return session;
}

Session::Session(Options& options, asio::any_io_executor executor) : Actor(std::move(executor))
{
    terminal_ = makeTerminal(options);
    channel_ = std::move(options.channel);
    if (channel_) {
        channel_->attach(strand());
    }
    clock_ = std::move(options.clock);
    home_ = std::move(options.home);
    applyPalette(options.palette);
    setPromptMarkColor(options.palette);
    terminal_->set(vt::Option::scrollbackLimit, uint64_t(std::max<int64_t>(options.scrollbackLimit, 0)));
    screenChanges_ = Stream<ScreenChange>::make();
    events_ = Stream<ShellEvent>::make();
    input_ = Stream<Input>::make();
    installCallbacks();
}

// A terminal served elsewhere starts from its snapshot. One that cannot be decoded is an error the
// creator sees: an empty terminal in its place would pass lost output off as a fresh shell.
std::unique_ptr<vt::Terminal> Session::makeTerminal(const Options& options)
{
    if (options.snapshot.empty())
        return std::make_unique<vt::Terminal>(options.columns, options.rows);
    vt::SnapshotDecoder::Options limits;
    limits.scrollbackLimit = uint64_t(std::max<int64_t>(options.scrollbackLimit, 0));
    vt::SnapshotDecoder decoder(options.snapshot, limits);
    auto terminal = decoder.decode();
    if (!terminal) {
        log.error("The terminal's snapshot ({} bytes) cannot be decoded: {}", options.snapshot.size(),
            vt::snapshotErrorName(decoder.error()));
        throw SessionError(SessionErrorCode::creatingTerminal, vt::snapshotResultCode(decoder.error()));
    }
    return terminal;
}

Session::~Session()
{
    // Ends the input loop, which holds the session only while it handles an input.
    input_->finish();
    // No tracked reference outlives the terminal.
    blockMarks_.clear();
    search_.reset();
    terminal_.reset();
}

void Session::start()
{
    auto self = shared_from_this();
    asio::co_spawn(strand(), inputLoop(weak_from_this(), input_), asio::detached);
    if (!channel_) {
        hasPrompted_ = true;
        return;
    }
    asio::co_spawn(strand(), [self]() -> asio::awaitable<void> { co_await self->outputLoop(); }, asio::detached);
}

void Session::markPrompted()
{
    if (hasPrompted_) {
        return;
    }
    hasPrompted_ = true;
    if (promptWait_) {
        promptWait_->cancel();
    }
    // A frame goes out even when the screen did not change.
    needsEveryRow_ = true;
    signalScreenChange();
}

std::optional<std::string> Session::shellName() const
{
    return channel_ ? channel_->shellName() : std::nullopt;
}

bool Session::isLocal() const
{
    return channel_ && channel_->isLocal();
}

void Session::send(Input input)
{
    if (holdsInput_.load() && !std::holds_alternative<PointerEvent>(input)) {
        std::lock_guard lock(heldInputMutex_);
        if (holdsInput_.load()) {
            size_t size = sizeof(Input);
            if (auto paste = std::get_if<Paste>(&input)) {
                size += paste->text.size();
            } else if (auto text = std::get_if<Text>(&input)) {
                size += text->text.size();
            }
            if (heldInputSize_ + size <= heldInputLimit) {
                heldInputSize_ += size;
                heldInput_.push_back(std::move(input));
            }
            return;
        }
    }
    input_->yield(std::move(input));
}

void Session::holdInput()
{
    std::lock_guard lock(heldInputMutex_);
    holdsInput_ = true;
}

std::vector<Session::Input> Session::takeHeldInput()
{
    std::lock_guard lock(heldInputMutex_);
    holdsInput_ = false;
    heldInputSize_ = 0;
    return std::exchange(heldInput_, {});
}

// Input outlives the shell: a tab kept open on its last screen still scrolls, selects and copies
// through it. It does not keep the session: the session goes with its last owner.
asio::awaitable<void> Session::inputLoop(std::weak_ptr<Session> weak, std::shared_ptr<Stream<Input>> input)
{
    while (auto next = co_await input->next()) {
        auto self = weak.lock();
        if (!self) {
            break;
        }
        self->handle(*next);
    }
}

asio::awaitable<void> Session::outputLoop()
{
    // Any shell, integrated or not, that shows nothing for this long still counts as started:
    // the launch completes (menus, remote tabs) on its first frame.
    promptWait_ = std::make_unique<asio::steady_timer>(strand(), promptWaitLimit);
    promptWait_->async_wait([weak = weak_from_this()](const std::error_code& error) {
        if (auto self = weak.lock(); self && !error) {
            self->markPrompted();
        }
    });
    auto output = channel_->output();
    while (auto chunk = co_await output->next()) {
        // Output read after typed input was written is told as the input's answer, once, even to a
        // view that already knows of a change.
        const bool answersInput = inputWrittenAt_ && chunk->readAt() >= *inputWrittenAt_;
        if (answersInput) {
            inputWrittenAt_.reset();
            changeSignalled_ = true;
        }
        process(chunk->span(), clock_());
        if (answersInput) {
            screenChanges_->yield(ScreenChange{true});
        }
        updatePasswordState();
        schedulePasswordRecheck();
        // While the reader stays ahead next() never suspends: frames, input and every other
        // operation waiting for the strand go before the next chunk.
        co_await asio::post(strand(), asio::use_awaitable);
    }
    outputEnded();
}

// Only bytes for the gone shell are dropped from here on; the input loop goes on.
void Session::outputEnded()
{
    hasOutputEnded_ = true;
    releaseFirstPromptWaiters();
    markPrompted();
    if (isLocal()) {
        screenChanges_->finish();
        events_->finish();
    }
}

void Session::schedulePasswordRecheck()
{
    if (!isLocal()) {
        return;
    }
    lastOutput_ = std::chrono::steady_clock::now();
    // Armed once per burst of output, not once per chunk: re-arming a timer for every read of a
    // flood costs a cancellation and a wake-up of the timer thread each time.
    if (!passwordRecheckArmed_) {
        armPasswordRecheck();
    }
}

void Session::armPasswordRecheck()
{
    if (!passwordRecheck_) {
        passwordRecheck_ = std::make_unique<asio::steady_timer>(strand());
    }
    passwordRecheckArmed_ = true;
    passwordRecheck_->expires_at(lastOutput_ + passwordRecheckDelay);
    passwordRecheck_->async_wait([weak = weak_from_this()](const std::error_code& error) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->passwordRecheckArmed_ = false;
        if (error) {
            return;
        }
        if (std::chrono::steady_clock::now() < self->lastOutput_ + passwordRecheckDelay) {
            self->armPasswordRecheck(); // more output came: look once it has been quiet
            return;
        }
        self->updatePasswordState();
    });
}

void Session::updatePasswordState()
{
    bool reading = false;
    if (auto settings = channel_ ? channel_->terminalSettings() : std::nullopt) {
        reading = !settings->echo && settings->canonical;
    }
    if (reading != isReadingPassword_) {
        isReadingPassword_ = reading;
        needsEveryRow_ = true;
        signalScreenChange();
    }
}

void Session::process(std::span<const uint8_t> chunk, Timestamp time)
{
    writeTime_ = time;
    bytesSinceFrame_ += int64_t(chunk.size());
    size_t from = 0;
    while (from < chunk.size()) {
        auto split = splitPoint(chunk, from);
        size_t end = split.value_or(chunk.size());
        terminal_->write(chunk.subspan(from, end - from));
        freezeNativePrompt();
        from = end;
    }
    reportTitleChange();
    if (!isIntegrated()) {
        markPrompted();
    }
    signalScreenChange();
}

std::optional<size_t> Session::splitPoint(std::span<const uint8_t> chunk, size_t from)
{
    static constexpr uint8_t mark[] = {0x1B, 0x5D, 0x31, 0x33, 0x33, 0x3B, 0x43};
    std::string_view text(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    auto at = text.find(std::string_view(reinterpret_cast<const char*>(mark), sizeof mark), from);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    auto terminator = text.find_first_of(std::string_view("\x07\x1B", 2), at + sizeof mark);
    if (terminator == std::string_view::npos) {
        return std::nullopt;
    }
    if (text[terminator] == '\x07') {
        return terminator + 1;
    }
    if (terminator + 1 < text.size()) {
        return terminator + 2;
    }
    return std::nullopt;
}

// One signal until the next frame is built: a view that heard of a change asks for a frame anyway,
// and a flood of output then wakes the main thread once a frame instead of once a read.
void Session::signalScreenChange()
{
    if (changeSignalled_) {
        return;
    }
    changeSignalled_ = true;
    screenChanges_->yield(ScreenChange{});
}

void Session::applyPalette(const TerminalPalette& palette)
{
    terminal_->set(vt::Option::backgroundColor, bytes(palette.background));
    terminal_->set(vt::Option::foregroundColor, bytes(palette.foreground));
    terminal_->set(vt::Option::cursorColor, bytes(palette.cursor));
    vt::Palette table{};
    auto current = terminal_->get(vt::Data::colorPalette);
    if (auto* entries = std::get_if<vt::Palette>(&current)) {
        table = *entries;
    }
    for (size_t i = 0; i < palette.ansi.size() && i < table.size(); ++i) {
        table[i] = bytes(palette.ansi[i]);
    }
    terminal_->set(vt::Option::colorPalette, table);
}

void Session::setPromptMarkColor(const TerminalPalette& palette)
{
    if (palette.promptMark) {
        const auto& c = *palette.promptMark;
        frameBuilder_.promptMark = FrameColor{float(c.red), float(c.green), float(c.blue), float(c.opacity)};
    } else {
        frameBuilder_.promptMark.reset();
    }
}

asio::awaitable<void> Session::setPalette(TerminalPalette palette)
{
    auto apply = [this, palette] {
        applyPalette(palette);
        setPromptMarkColor(palette);
        needsEveryRow_ = true;
        signalScreenChange();
    };
    co_await call(apply);
}

asio::awaitable<void> Session::resize(uint16_t columns, uint16_t rows, uint32_t cellWidth, uint32_t cellHeight)
{
    co_await call([this, columns, rows, cellWidth, cellHeight] {
        cellWidth_ = std::max<uint32_t>(cellWidth, 1);
        cellHeight_ = std::max<uint32_t>(cellHeight, 1);
        terminal_->resize(vt::ColumnCount(columns), vt::RowCount(rows), cellWidth_, cellHeight_);
        if (channel_ && !hasOutputEnded_) {
            channel_->resize(columns, rows);
        }
        signalScreenChange();
    });
}

asio::awaitable<void> Session::redrawEveryRow()
{
    co_await call([this] {
        needsEveryRow_ = true;
        signalScreenChange();
    });
}

asio::awaitable<void> Session::setNativePrompt(std::optional<NativePrompt> prompt)
{
    auto store = [this, prompt] { nativePrompt_ = prompt; };
    co_await call(store);
}

asio::awaitable<std::optional<std::string>> Session::historyFile()
{
    co_return co_await call([this] { return historyFile_; });
}

asio::awaitable<std::optional<TerminalFrame>> Session::frame(bool everyRow)
{
    co_return co_await call([this, everyRow] { return buildFrame(everyRow); });
}

std::optional<TerminalFrame> Session::buildFrame(bool everyRow)
{
    changeSignalled_ = false;
    auto frame = frameBuilder_.build(*terminal_, everyRow || needsEveryRow_);
    needsEveryRow_ = false;
    if (!frame) {
        return std::nullopt;
    }
    const auto& bar = frame->scrollbar;
    frame->blocks = blockPlacements(bar.total, bar.offset, bar.length);
    frame->prompt = promptPlacement(bar.offset, bar.length);
    frame->isCommandRunning = blockLog_.runningBlock().has_value();
    frame->isReadingPassword = isReadingPassword_;
    if (search_) {
        frame->search = currentSearchResult();
    }
    frame->searchMatches = searchMatchPlacements(frame->columns, frame->rows);
    frame->bytesRead = bytesSinceFrame_;
    frame->hasPrompted = hasPrompted_;
    bytesSinceFrame_ = 0;
    return frame;
}

asio::awaitable<void> Session::closeHeld(std::shared_ptr<Session> session)
{
    // Named: g++ 12 destroys temporaries inside a co_await expression twice.
    auto closing = session->close();
    co_await std::move(closing);
}

asio::awaitable<void> Session::close()
{
    co_await call([this] {
        if (closed_) {
            return;
        }
        closed_ = true;
        input_->finish();
        if (channel_) {
            channel_->close();
        }
        if (!isLocal()) {
            screenChanges_->finish();
            events_->finish();
        }
    });
}

} // namespace korvel
