#pragma once

#include "Vexo/Workspace/TerminalViewing.h"

#include "Vexo/TerminalView/TerminalView.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace korvel {


// The window model's terminal views, met by the Qt TerminalView. The adapter owns its widget: the
// widget goes when the model drops the view, whoever its parent is by then.
class QtTerminalViewAdapter : public TerminalViewing {
public:
    explicit QtTerminalViewAdapter(const Theme& theme);
    ~QtTerminalViewAdapter() override;

    TerminalView* widget() const { return view_; }

    void setCallbacks(TerminalViewCallbacks callbacks) override;
    void setOnFirstFrame(std::function<void()> onFirstFrame) override;
    void attachSession(std::shared_ptr<Session> session) override;
    std::shared_ptr<Session> session() const override;
    void applyTheme(const Theme& theme) override;
    bool recordsStatistics() const override;
    void setRecordsStatistics(bool records) override;
    const FrameStatistics& statistics() const override;
    void setStatistics(FrameStatistics statistics) override;
    void setAnimates(bool animates) override;
    std::optional<NativePrompt> nativePrompt() const override;
    void setNativePrompt(std::optional<NativePrompt> prompt) override;
    void requestDraw() override;
    std::optional<SearchResult> searchResult() const override;
    std::optional<std::pair<uint16_t, uint16_t>> grid() const override;
    bool hasPrompted() const override;

private:
    QPointer<TerminalView> view_;
    FrameStatistics emptyStatistics_;
};

class QtTerminalViewMaker : public TerminalViewMaking {
public:
    std::shared_ptr<TerminalViewing> makeTerminalView(const Theme& theme) override;
    // Read from a view made for the same font; without one, a view is made now and handed out as
    // the next view for that theme, so its renderer is built once.
    std::optional<std::array<float, 2>> cellPixels(const Theme& theme) override;

private:
    std::shared_ptr<QtTerminalViewAdapter> prepared_;
    std::vector<std::weak_ptr<QtTerminalViewAdapter>> made_;
};

} // namespace korvel
