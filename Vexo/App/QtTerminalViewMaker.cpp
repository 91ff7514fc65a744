/*
 * Puts a TerminalView widget behind the adapter's interface and makes such adapters for new tabs.
 * The adapter's methods forward to the widget while view_ is set, and otherwise do nothing or
 * return a fallback. The maker may build a view early just to measure its cells, then hands that
 * same view out when one is wanted with an equal theme.
 */
#include "Vexo/App/QtTerminalViewMaker.h"

#include "Vexo/TerminalView/TerminalView.h"

namespace korvel {

QtTerminalViewAdapter::QtTerminalViewAdapter(const Theme& theme) : view_(new TerminalView(theme)) {}

QtTerminalViewAdapter::~QtTerminalViewAdapter()
{
    // Hidden at once because deleteLater destroys the widget only later, from the event loop; that
    // also lets the adapter go during one of the widget's own callbacks.
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
}

void QtTerminalViewAdapter::setCallbacks(TerminalViewCallbacks callbacks)
{
    if (!view_)
        return;
    // These callbacks are replaced together, so one left empty in the argument clears the earlier
    // one. onFirstFrame is set separately and stays as it was.
    view_->onSessionEnd = std::move(callbacks.onSessionEnd);
    view_->onFrame = std::move(callbacks.onFrame);
    view_->onInspectPath = std::move(callbacks.onInspectPath);
    view_->onFollowPath = std::move(callbacks.onFollowPath);
    view_->pathMenuItems = std::move(callbacks.pathMenuItems);
    view_->onFind = std::move(callbacks.onFind);
}

void QtTerminalViewAdapter::setOnFirstFrame(std::function<void()> onFirstFrame)
{
    if (view_)
        view_->onFirstFrame = std::move(onFirstFrame);
}

void QtTerminalViewAdapter::attachSession(std::shared_ptr<Session> session)
{
    if (view_)
        view_->attachSession(std::move(session));
}

std::shared_ptr<Session> QtTerminalViewAdapter::session() const
{
    return view_ ? view_->session() : nullptr;
}

void QtTerminalViewAdapter::applyTheme(const Theme& theme)
{
    if (view_)
        view_->applyTheme(theme);
}

bool QtTerminalViewAdapter::recordsStatistics() const
{
    return view_ && view_->recordsStatistics;
}

void QtTerminalViewAdapter::setRecordsStatistics(bool records)
{
    if (view_)
        view_->recordsStatistics = records;
}

const FrameStatistics& QtTerminalViewAdapter::statistics() const
{
    // The result is a reference, so the fallback has to be a member that outlives the call, not a
    // temporary.
    return view_ ? view_->statistics : emptyStatistics_;
}

void QtTerminalViewAdapter::setStatistics(FrameStatistics statistics)
{
    if (view_)
        view_->statistics = std::move(statistics);
}

void QtTerminalViewAdapter::setAnimates(bool animates)
{
    if (!view_)
        return;
    view_->flare.isEnabled = animates;
    // The view's own clock stands still; a flare timed by it would never end, and the view would
    // draw its frames for ever.
    view_->flare.now = [] { return EffectsClock::now(); };
    view_->blink.isEnabled = animates;
}

std::optional<NativePrompt> QtTerminalViewAdapter::nativePrompt() const
{
    return view_ ? view_->nativePrompt() : std::nullopt;
}

void QtTerminalViewAdapter::setNativePrompt(std::optional<NativePrompt> prompt)
{
    if (view_)
        view_->setNativePrompt(std::move(prompt));
}

void QtTerminalViewAdapter::requestDraw()
{
    if (!view_)
        return;
    view_->needsDraw = true;
    view_->markChanged();
}

std::optional<SearchResult> QtTerminalViewAdapter::searchResult() const
{
    return view_ ? view_->searchResult() : std::nullopt;
}

bool QtTerminalViewAdapter::hasPrompted() const
{
    // A missing view counts as prompted, so a caller waiting for the prompt is not held up by a
    // view that is gone.
    return !view_ || view_->hasPrompted();
}

std::optional<std::pair<uint16_t, uint16_t>> QtTerminalViewAdapter::grid() const
{
    // A view that was never laid out has no grid worth telling a remote shell.
    if (!view_ || view_->width() <= 0 || view_->height() <= 0) return std::nullopt;
    return view_->grid;
}

std::shared_ptr<TerminalViewing> QtTerminalViewMaker::makeTerminalView(const Theme& theme)
{
    std::shared_ptr<QtTerminalViewAdapter> view;
    if (prepared_ && prepared_->widget() && prepared_->widget()->theme() == theme)
        view = std::move(prepared_);
    else
        view = std::make_shared<QtTerminalViewAdapter>(theme);
    // Already empty if the view was taken; otherwise this releases one that was prepared under a
    // different theme.
    prepared_.reset();
    // Only weak references are kept, so the list does not hold closed views alive; pruning at each
    // making keeps their expired entries from piling up.
    std::erase_if(made_, [](const auto& weak) { return weak.expired(); });
    made_.push_back(view);
    return view;
}

std::optional<std::array<float, 2>> QtTerminalViewMaker::cellPixels(const Theme& theme)
{
    // A live view with the same terminal font already has the cell size, which spares building a
    // widget; other differences in the theme do not matter here.
    for (const auto& weak : made_) {
        auto view = weak.lock();
        TerminalView* widget = view ? view->widget() : nullptr;
        if (widget && widget->theme().terminalFont == theme.terminalFont)
            return widget->renderer().atlas().cellSize();
    }
    // The whole theme is compared, since makeTerminalView hands this view out only on an equal
    // theme. For a first tab, this builds the view, makeTerminalView takes it, and the next
    // measurement finds it through made_.
    if (!prepared_ || !prepared_->widget() || prepared_->widget()->theme() != theme)
        prepared_ = std::make_shared<QtTerminalViewAdapter>(theme);
    if (!prepared_->widget())
        return std::nullopt;
    return prepared_->widget()->renderer().atlas().cellSize();
}

} // namespace korvel
