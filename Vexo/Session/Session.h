#pragma once

#include "Platform/Runtime/Actor.h"
#include "Platform/Runtime/Stream.h"
#include "Vexo/Configuration/TerminalPalette.h"
#include "Vexo/Git/NativePrompt.h"
#include "Vexo/Session/BlockLog.h"
#include "Vexo/Session/BlockMarks.h"
#include "Vexo/Session/DetectedURL.h"
#include "Vexo/Session/FrameBuilder.h"
#include "Vexo/Session/KeyEncoder.h"
#include "Vexo/Session/KeyPress.h"
#include "Vexo/Session/LinkDetection.h"
#include "Vexo/Session/MouseInput.h"
#include "Vexo/Session/PointerEvent.h"
#include "Vexo/Session/ShellChannel.h"
#include "Vexo/Session/ShellEvent.h"
#include "Vexo/Session/TerminalFrame.h"

#include "engine/Terminal.h"

#include <asio/steady_timer.hpp>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace korvel {

// The terminal core of one tab: the engine terminal, the byte channel to its shell, the encoders
// and the command blocks. An actor: everything it holds is touched on its strand only, the engine's
// callbacks included (they run inside the session's own writes to the terminal).
class Session : public Actor, public std::enable_shared_from_this<Session> {
public:
    struct ScreenChange {
        // Made of the first output read after typed input was written, which most likely holds
        // its echo: the view draws it at once rather than at the pace of a flood around it.
        bool answersInput = false;
    };
    struct Paste {
        std::string text;
        bool operator==(const Paste&) const = default;
    };
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    // Queued input, handled strictly in the order it was sent.
    using Input = std::variant<KeyPress, Paste, PointerEvent, Text>;
    using Clock = std::function<Timestamp()>;

    enum class JumpDirection { next, previous };

    struct Options {
        std::shared_ptr<ShellChannel> channel;
        uint16_t columns = 80;
        uint16_t rows = 24;
        TerminalPalette palette;
        int64_t scrollbackLimit = 10000;
        std::string home;
        // A terminal served elsewhere: the session starts from it (the terminal takes its size).
        std::vector<uint8_t> snapshot;
        Clock clock = [] { return std::chrono::system_clock::now(); };
    };

    // Creates the session and starts its input loop, and its output loop when there is a channel.
    // Throws SessionError(creatingTerminal).
    static std::shared_ptr<Session> make(Options options, asio::any_io_executor executor = poolExecutor());
    ~Session() override;

    // Readable from any thread.
    std::shared_ptr<Stream<ScreenChange>> screenChanges() const { return screenChanges_; }
    std::shared_ptr<Stream<ShellEvent>> events() const { return events_; }
    // Any thread; ignored once the session was closed.
    void send(Input input);
    // While a tab connects again, what is typed for it (keys, pastes, text) is kept here, up to
    // heldInputLimit bytes, instead of reaching a connection that is gone; the pointer still
    // scrolls and selects the last screen.
    void holdInput();
    // Ends the holding and gives what was kept, in the order it was sent.
    std::vector<Input> takeHeldInput();
    static constexpr size_t heldInputLimit = 8 * 1024 * 1024;

    // Actor operations: they run on the session's strand and resume the caller on its own executor.
    asio::awaitable<void> close();
    // Closes `session`, holding it until the close is done (for a task its owner lets go of).
    static asio::awaitable<void> closeHeld(std::shared_ptr<Session> session);
    asio::awaitable<std::optional<TerminalFrame>> frame(bool everyRow);
    asio::awaitable<void> setPalette(TerminalPalette palette);
    asio::awaitable<void> resize(uint16_t columns, uint16_t rows, uint32_t cellWidth, uint32_t cellHeight);
    asio::awaitable<void> redrawEveryRow();
    asio::awaitable<void> setNativePrompt(std::optional<NativePrompt> prompt);
    asio::awaitable<void> runCommand(std::string command);
    // Refused (false, nothing typed) for a name that is not a valid shell variable name.
    asio::awaitable<bool> setVariable(std::string name, std::string value);
    asio::awaitable<bool> unsetVariable(std::string name);
    // Returns once the shell printed its first prompt, or its output ended.
    asio::awaitable<void> firstPrompt();
    asio::awaitable<void> writeNotice(std::string text);
    asio::awaitable<bool> hasCommandLineText();
    asio::awaitable<std::optional<std::string>> historyFile();

    // Links (viewport column and row).
    asio::awaitable<std::optional<DetectedURL>> link(int column, int row);
    asio::awaitable<std::optional<DetectedURL>> detectLink(int column, int row);

    // Search and text.
    asio::awaitable<std::optional<SearchResult>> search(std::string query);
    asio::awaitable<std::optional<SearchResult>> selectNextMatch();
    asio::awaitable<std::optional<SearchResult>> selectPreviousMatch();
    // Throws SessionError(formatting).
    asio::awaitable<std::string> plainText();
    asio::awaitable<std::optional<std::string>> selectionText(std::optional<vt::Selection> selection);

    // Blocks.
    asio::awaitable<std::optional<std::string>> outputText(int blockID);
    asio::awaitable<std::optional<int>> jump(JumpDirection direction);
    asio::awaitable<std::vector<Block>> blocks();
    asio::awaitable<std::optional<std::string>> directoryAtRow(int64_t row);

    // Runs f with the terminal on the session's strand (for views that read it, and for tests).
    template<class F>
    auto withTerminal(F f) { return call([this, f] { return f(*terminal_); }); }

    // Bells closer together than this give one bell event.
    static constexpr std::chrono::milliseconds bellInterval{100};

    // "zsh" for a local shell; none for other channels.
    std::optional<std::string> shellName() const;
    const std::shared_ptr<ShellChannel>& channel() const { return channel_; }

    // Used by the operations above, on the strand.
    void process(std::span<const uint8_t> chunk, Timestamp time);
    static std::optional<size_t> splitPoint(std::span<const uint8_t> chunk, size_t from);
    // The text cut to the column count, wide characters counting two columns.
    static std::string fitted(std::string_view text, int columns);

private:
    Session(Options& options, asio::any_io_executor executor);
    static std::unique_ptr<vt::Terminal> makeTerminal(const Options& options);
    void start();
    static asio::awaitable<void> inputLoop(std::weak_ptr<Session> weak, std::shared_ptr<Stream<Input>> input);
    asio::awaitable<void> outputLoop();
    void outputEnded();
    void markPrompted();

    void applyPalette(const TerminalPalette& palette);
    void setPromptMarkColor(const TerminalPalette& palette);
    void signalScreenChange();
    std::optional<TerminalFrame> buildFrame(bool everyRow);
    void updatePasswordState();
    void schedulePasswordRecheck();
    void armPasswordRecheck();

    // Engine callbacks and events.
    void installCallbacks();
    bool carriesNonce(std::string_view options) const;
    void onSemanticPrompt(const vt::SemanticPrompt& mark);
    void onDisplayErased(vt::Point first, vt::Point last);
    void revealSelectedMatch();
    void onWorkingDirectory();
    void onNotification(const vt::Notification& note);
    void handleNotification(const std::string& title, std::string body);
    void reportTitleChange();
    void record(const ShellEvent& event);
    std::optional<vt::TrackedRef> trackCursor();

    // Prompt.
    void freezeNativePrompt();
    std::optional<int64_t> promptRow(int blockID) const;
    std::optional<TerminalFrame::PromptPlacement> promptPlacement(int64_t offset, int64_t length) const;
    bool commandLineHasText() const;
    void releaseFirstPromptWaiters();
    void writeToTerminal(std::string_view bytes);
    void showNotice(std::string_view text);

    // Input.
    void handle(const Input& input);
    void writeToChannel(std::span<const uint8_t> bytes);
    void writeKey(std::span<const uint8_t> bytes);
    void writePaste(std::span<const uint8_t> bytes);
    void noteTypedInput();
    std::vector<uint8_t> pasteBytes(std::string_view text) const;
    void handlePointer(const PointerEvent& event);
    bool isIntegrated() const;
    bool isLocal() const;

    // Links.
    RowText rowText(int64_t row) const;
    std::optional<DetectedURL> linkAt(int column, int row) const;
    std::optional<DetectedURL> urlAt(int column, int row) const;
    bool isForegroundRemote() const;

    // Search and text.
    std::optional<SearchResult> currentSearchResult();
    std::vector<TerminalFrame::SearchMatchPlacement> searchMatchPlacements(int columns, int rows) const;
    std::optional<std::string> selectionTextOnStrand(const std::optional<vt::Selection>& selection) const;
    std::optional<std::string> text(int64_t fromRow, int64_t toRow) const;

    // Blocks.
    std::vector<TerminalFrame::BlockPlacement> blockPlacements(int64_t total, int64_t offset, int64_t length);
    void pruneBlocks();
    std::optional<int64_t> screenRow(const std::optional<vt::TrackedRef>& ref) const;
    std::optional<int64_t> endRow(int blockID) const;
    std::optional<std::string> outputTextOnStrand(int blockID) const;
    std::optional<std::string> directory(int64_t viewportRow) const;
    std::optional<std::optional<std::string>> blockDirectory(int64_t screenRow) const;
    std::optional<int> jumpOnStrand(JumpDirection direction);

    std::shared_ptr<Stream<ScreenChange>> screenChanges_;
    std::shared_ptr<Stream<ShellEvent>> events_;
    std::shared_ptr<Stream<Input>> input_;
    std::atomic<bool> holdsInput_ = false;
    std::mutex heldInputMutex_;
    std::vector<Input> heldInput_;
    size_t heldInputSize_ = 0;
    FrameBuilder frameBuilder_;
    KeyEncoder keyEncoder_;
    MouseInput mouseInput_;
    bool needsEveryRow_ = false;
    // A screen change was signalled and no frame was built since: the view already knows.
    bool changeSignalled_ = false;
    // When typed input was last written, until output read after it has been processed.
    std::optional<std::chrono::steady_clock::time_point> inputWrittenAt_;
    uint32_t cellWidth_ = 1;
    uint32_t cellHeight_ = 1;
    std::shared_ptr<ShellChannel> channel_;
    bool hasNewTitle_ = false;
    // When the last bell event went out: a program that rings without pause gives one per interval.
    std::optional<Timestamp> lastBell_;
    std::unique_ptr<vt::Terminal> terminal_;
    BlockLog blockLog_;
    std::map<int, BlockMarks> blockMarks_;
    std::optional<std::pair<int, int64_t>> jumpTarget_;
    int64_t bytesSinceFrame_ = 0;
    Timestamp writeTime_{};
    Clock clock_;
    std::string home_;
    std::optional<NativePrompt> nativePrompt_;
    std::optional<int> blockToFreeze_;
    bool isReadingPassword_ = false;
    // A program that turns echo off after its last output (read -s without a prompt) is seen by a
    // look shortly after the output stops.
    std::unique_ptr<asio::steady_timer> passwordRecheck_;
    bool passwordRecheckArmed_ = false;
    std::chrono::steady_clock::time_point lastOutput_{};
    static constexpr std::chrono::milliseconds passwordRecheckDelay{150};
    struct SearchState;
    std::shared_ptr<SearchState> search_;
    std::optional<std::list<std::shared_ptr<asio::steady_timer>>> firstPromptWaiters_{std::in_place};
    bool hasPrompted_ = false;
    // A shell whose prompt never comes (a start-up file that drops the hooks, a plain shell that
    // prints nothing) still counts as started after this long.
    std::unique_ptr<asio::steady_timer> promptWait_;
    static constexpr std::chrono::seconds promptWaitLimit{3};
    std::string environmentReport_;
    std::optional<std::string> historyFile_;
    bool closed_ = false;
    // The shell or its connection is gone; the terminal stays for reading.
    bool hasOutputEnded_ = false;
};

} // namespace korvel
