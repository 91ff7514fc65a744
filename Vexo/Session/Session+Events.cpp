#include "Vexo/Session/Session.h"

#include "Vexo/Session/LinkDetection.h"

#include "Platform/Text/Text.h"

namespace korvel {

namespace {

std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return std::nullopt;
        }
        result += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return result;
}

std::string validOrEmpty(std::string_view text)
{
    return text::isValidUtf8(text) ? std::string(text) : std::string();
}

} // namespace

bool Session::isIntegrated() const
{
    return isLocal() && channel_->isIntegrated();
}

void Session::installCallbacks()
{
    terminal_->userData = this;
    terminal_->callbacks.writeBack = [this](vt::Terminal&, std::span<const uint8_t> bytes) {
        if (channel_ && !bytes.empty()) {
            channel_->writeReply(bytes);
        }
    };
    terminal_->callbacks.semanticPrompt = [this](vt::Terminal&, const vt::SemanticPrompt& mark) {
        onSemanticPrompt(mark);
    };
    terminal_->callbacks.displayErased = [this](vt::Terminal&, vt::Point first, vt::Point last) {
        onDisplayErased(first, last);
    };
    terminal_->callbacks.workingDirectoryChanged = [this](vt::Terminal&) { onWorkingDirectory(); };
    terminal_->callbacks.desktopNotification = [this](vt::Terminal&, const vt::Notification& note) {
        onNotification(note);
    };
    terminal_->callbacks.bell = [this](vt::Terminal&) {
        if (lastBell_ && writeTime_ >= *lastBell_ && writeTime_ - *lastBell_ < bellInterval) {
            return;
        }
        lastBell_ = writeTime_;
        events_->yield(ShellEvent::BellRang{writeTime_});
    };
    terminal_->callbacks.titleChanged = [this](vt::Terminal&) { hasNewTitle_ = true; };
}

// Whether a mark's options hold this shell's secret (k=<nonce>).
bool Session::carriesNonce(std::string_view options) const
{
    if (!isLocal() || channel_->integrationNonce().empty()) {
        return false;
    }
    auto nonce = channel_->integrationNonce();
    while (!options.empty()) {
        auto end = options.find(';');
        auto item = options.substr(0, end);
        if (item.size() == nonce.size() + 2 && item.starts_with("k=")) {
            unsigned char difference = 0;
            for (size_t i = 0; i < nonce.size(); ++i) {
                difference |= static_cast<unsigned char>(item[i + 2] ^ nonce[i]);
            }
            if (difference == 0) {
                return true;
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        options.remove_prefix(end + 1);
    }
    return false;
}

void Session::onSemanticPrompt(const vt::SemanticPrompt& mark)
{
    bool trusted = carriesNonce(mark.options);
    // An integrated shell signs its marks; anything else is a program's output pretending.
    if (isIntegrated() && !trusted) {
        return;
    }
    switch (mark.kind) {
    case 1:
        if (mark.promptKind == 0) {
            record(ShellEvent::PromptStarted{});
        }
        break;
    case 2: record(ShellEvent::InputStarted{}); break;
    case 3:
        // Command text is typed back into shells later ("Run again", history): only a signed mark gives it.
        record(ShellEvent::CommandStarted{trusted ? validOrEmpty(mark.command) : std::string()});
        break;
    case 4:
        record(ShellEvent::CommandEnded{mark.hasExitCode ? std::optional<int>(mark.exitCode) : std::nullopt});
        break;
    default: break;
    }
}

void Session::onWorkingDirectory()
{
    // An OSC 7 report names a folder by a file URL, which counts only on this machine.
    if (auto directory = localFilePath(terminal_->workingDirectory())) {
        record(ShellEvent::DirectoryChanged{*directory});
    }
}

void Session::onNotification(const vt::Notification& note)
{
    auto title = validOrEmpty(note.title);
    auto body = validOrEmpty(note.body);
    if (title.empty() && body.empty()) {
        return;
    }
    handleNotification(title, std::move(body));
}

void Session::handleNotification(const std::string& title, std::string body)
{
    if (title != "korvel-history-file" && title != "korvel-environment" && title != "korvel-environment-end") {
        events_->yield(ShellEvent::NotificationRequested{title, body});
        return;
    }
    // Only an integrated shell on this machine can sign its reports: a remote tab's, whoever
    // printed them, are never taken.
    if (blockLog_.runningBlock() || !isIntegrated()) {
        return;
    }
    // Reports of an integrated shell carry its secret before the payload.
    auto separator = body.find(';');
    if (separator == std::string::npos || !carriesNonce("k=" + body.substr(0, separator))) {
        return;
    }
    body.erase(0, separator + 1);
    if (title == "korvel-history-file") {
        historyFile_ = body.empty() ? std::nullopt : percentDecoded(body);
        if (historyFile_ && !text::isValidUtf8(*historyFile_)) {
            historyFile_.reset();
        }
    } else if (title == "korvel-environment") {
        environmentReport_ += body;
    } else {
        environmentReport_ += body;
        events_->yield(ShellEvent::EnvironmentReported{std::exchange(environmentReport_, {})});
    }
}

void Session::reportTitleChange()
{
    if (!hasNewTitle_) {
        return;
    }
    hasNewTitle_ = false;
    events_->yield(ShellEvent::TitleChanged{validOrEmpty(terminal_->title())});
}

std::optional<vt::TrackedRef> Session::trackCursor()
{
    auto ref = terminal_->track(terminal_->cursor());
    if (!ref.hasValue()) {
        return std::nullopt;
    }
    return ref;
}

void Session::record(const ShellEvent& event)
{
    auto changes = blockLog_.apply(event, writeTime_);
    for (const auto& change : changes) {
        switch (change.kind) {
        case BlockLog::Change::Kind::opened: {
            blockMarks_.erase(change.id);
            BlockMarks marks;
            marks.start = trackCursor();
            blockMarks_.emplace(change.id, std::move(marks));
            break;
        }
        case BlockLog::Change::Kind::commandStarted:
            if (auto marks = blockMarks_.find(change.id); marks != blockMarks_.end()) {
                marks->second.output = trackCursor();
            }
            blockToFreeze_ = change.id;
            break;
        case BlockLog::Change::Kind::ended:
            if (auto marks = blockMarks_.find(change.id); marks != blockMarks_.end() && !marks->second.erased) {
                marks->second.end = trackCursor();
            }
            break;
        case BlockLog::Change::Kind::discarded: blockMarks_.erase(change.id); break;
        }
    }
    if (event.is<ShellEvent::PromptStarted>()) {
        releaseFirstPromptWaiters();
    }
    if (event.is<ShellEvent::InputStarted>()) {
        markPrompted();
    }
    if (event.is<ShellEvent::InputStarted>() && blockLog_.prompt) {
        if (auto marks = blockMarks_.find(*blockLog_.prompt); marks != blockMarks_.end()) {
            marks->second.input = trackCursor();
        }
    }
    events_->yield(event);
    for (const auto& change : changes) {
        if (change.kind == BlockLog::Change::Kind::ended) {
            if (const auto* block = blockLog_.block(change.id)) {
                events_->yield(ShellEvent::BlockEnded{*block});
            }
        }
    }
}

} // namespace korvel
