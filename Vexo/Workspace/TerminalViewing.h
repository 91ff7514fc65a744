#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Git/NativePrompt.h"
#include "Vexo/Session/Session.h"
#include "Vexo/Session/TerminalFrame.h"
#include "Vexo/TerminalView/FrameStatistics.h"
#include "Vexo/TerminalView/PathMenuItem.h"

#include <asio/awaitable.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace korvel {

// The callbacks a terminal view makes into its window model; all on the main thread.
struct TerminalViewCallbacks {
    std::function<void()> onSessionEnd;
    std::function<void()> onFrame;
    std::function<void(const std::string& fileURL)> onInspectPath;
    std::function<void(const std::string& fileURL)> onFollowPath;
    std::function<asio::awaitable<std::vector<PathMenuItem>>(std::string fileURL)> pathMenuItems;
    std::function<void()> onFind;
};

// What the window model needs of a tab's terminal view. The application meets it with the Qt
// TerminalView; the model itself never touches the toolkit, so it runs without a display.
class TerminalViewing {
public:
    virtual ~TerminalViewing() = default;

    virtual void setCallbacks(TerminalViewCallbacks callbacks) = 0;
    virtual void setOnFirstFrame(std::function<void()> onFirstFrame) = 0;
    // The view owns the session from now on.
    virtual void attachSession(std::shared_ptr<Session> session) = 0;
    virtual std::shared_ptr<Session> session() const = 0;
    virtual void applyTheme(const Theme& theme) = 0;

    virtual bool recordsStatistics() const = 0;
    virtual void setRecordsStatistics(bool records) = 0;
    virtual const FrameStatistics& statistics() const = 0;
    virtual void setStatistics(FrameStatistics statistics) = 0;

    // Cursor blinking and the prompt flare, both on or both off.
    virtual void setAnimates(bool animates) = 0;

    virtual std::optional<NativePrompt> nativePrompt() const = 0;
    virtual void setNativePrompt(std::optional<NativePrompt> prompt) = 0;
    // needsDraw and a change mark: the next frame is drawn.
    virtual void requestDraw() = 0;

    // The find summary of the latest frame.
    virtual std::optional<SearchResult> searchResult() const = 0;

    // The view has its shell's start-up screen to draw (TerminalFrame::hasPrompted).
    virtual bool hasPrompted() const { return true; }

    // The columns and rows the view shows once it has a size; none before it has laid out.
    virtual std::optional<std::pair<uint16_t, uint16_t>> grid() const { return std::nullopt; }
};

// Makes the terminal view of a new tab.
class TerminalViewMaking {
public:
    virtual ~TerminalViewMaking() = default;
    virtual std::shared_ptr<TerminalViewing> makeTerminalView(const Theme& theme) = 0;
    // The size in pixels of a terminal cell in the theme's font, as the views made for the theme
    // draw it; none when the maker cannot tell.
    virtual std::optional<std::array<float, 2>> cellPixels(const Theme& theme) { (void)theme; return std::nullopt; }
};

} // namespace korvel
