#include "Vexo/Session/LinkDetection.h"
#include "Vexo/TerminalView/LinkPolicy.h"
#include "Vexo/TerminalView/TerminalView.h"

#include "Platform/Log/Logger.h"
#include "Resources/Localized.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

namespace korvel {

namespace {

const Logger log{"TerminalView"};

// The link keys: Ctrl plays the macOS Command key (open or follow), Alt its Control key (inspect).
bool isOpenKey(uint16_t modifiers) { return modifiers & vt::mods::control; }
bool isInspectKey(uint16_t modifiers) { return modifiers & vt::mods::alt; }

} // namespace

void TerminalView::updateHover(uint16_t modifiers, QPointF point)
{
    ++hoverGeneration_;
    lastHover_ = std::pair(modifiers, point);
    const bool open = isOpenKey(modifiers);
    const bool inspect = isInspectKey(modifiers);
    if (!(open || inspect) || !session_ || !rect().contains(point.toPoint())) {
        setHoveredURL(std::nullopt);
        return;
    }
    auto [column, row] = cellAt(point);
    if (open && hoveredURL_ && hoveredURL_->first == row && column >= hoveredURL_->second.columns.first &&
        column < hoveredURL_->second.columns.second) {
        return;
    }
    const uint64_t generation = hoverGeneration_;
    std::weak_ptr<int> alive = alive_;
    auto session = session_;
    spawn([this, alive, session, generation, open, column, row]() -> asio::awaitable<void> {
        std::optional<DetectedURL> found;
        if (open) {
            found = co_await session->detectLink(column, row);
        } else {
            found = co_await session->link(column, row);
        }
        if (alive.expired() || generation != hoverGeneration_) {
            co_return;
        }
        if (found) {
            setHoveredURL(std::pair<int, DetectedURL>(row, *found));
        } else {
            setHoveredURL(std::nullopt);
        }
    });
}

std::vector<TerminalRenderer::Decoration> TerminalView::hoverDecorations() const
{
    if (!hoveredURL_) {
        return {};
    }
    auto [cellWidth, cellHeight] = cellPointSize();
    const auto& [row, url] = *hoveredURL_;
    double x = contentInsets_.left + cellWidth * url.columns.first;
    double y = contentInsets_.top + cellHeight * (row + 1) - 2;
    double width = cellWidth * (url.columns.second - url.columns.first);
    const float scale = static_cast<float>(this->scale());
    TerminalRenderer::Decoration underline;
    underline.origin = {static_cast<float>(x - contentInsets_.left) * scale, static_cast<float>(y - contentInsets_.top) * scale};
    underline.size = {static_cast<float>(width) * scale, 1.0f * scale};
    const auto& color = theme_.terminalText;
    underline.color = {float(color.red), float(color.green), float(color.blue), float(color.opacity)};
    underline.cornerRadius = 0;
    return {underline};
}

bool TerminalView::openHoveredLink(uint16_t modifiers, QPointF point)
{
    const bool open = isOpenKey(modifiers);
    const bool inspect = isInspectKey(modifiers);
    if (!(open || inspect) || !hoveredURL_) {
        return false;
    }
    auto [column, row] = cellAt(point);
    const auto& [linkRow, link] = *hoveredURL_;
    if (row != linkRow || column < link.columns.first || column >= link.columns.second) {
        return false;
    }
    const std::string url = link.url;
    if (open) {
        if (link.isFile()) {
            if (onFollowPath) {
                onFollowPath(url);
            }
        } else if (isFileURL(url)) {
            log.notice("A link was not opened: it names a file on another machine: {}", url);
        } else if (isOpenableLink(url)) {
            if (linkOpener) {
                linkOpener->open(url);
            }
        } else {
            log.notice("A link was not opened: its kind is not one that opens on a click: {}", url);
        }
        return true;
    }
    if (link.isFile()) {
        if (onInspectPath) {
            onInspectPath(url);
        }
        return true;
    }
    return false;
}

void TerminalView::showContextMenu(QPointF point)
{
    ++menuGeneration_;
    if (!session_) {
        return;
    }
    auto [column, row] = cellAt(point);
    const uint64_t generation = menuGeneration_;
    std::weak_ptr<int> alive = alive_;
    auto session = session_;
    auto items = pathMenuItems;
    spawn([this, alive, session, items, generation, column, row]() -> asio::awaitable<void> {
        bool tracks = co_await session->withTerminal([](vt::Terminal& terminal) { return terminal.mouseTracking(); });
        if (tracks) {
            co_return;
        }
        std::vector<PathMenuItem> pathItems;
        auto link = co_await session->link(column, row);
        if (link && link->isFile() && items) {
            std::string url = link->url;
            auto lookup = items(url);
            pathItems = co_await std::move(lookup);
        }
        auto selection = co_await session->selectionText(std::nullopt);
        if (alive.expired() || generation != menuGeneration_) {
            co_return;
        }
        std::vector<ContextMenuEntry> entries;
        for (const auto& item : pathItems) {
            if (item.startsSection) {
                entries.push_back(ContextMenuEntry{{}, true, true, {}});
            }
            entries.push_back({item.title, false, item.isEnabled, item.action});
        }
        if (!pathItems.empty()) {
            entries.push_back(ContextMenuEntry{{}, true, true, {}});
        }
        const bool canCopy = selection && !selection->empty();
        const bool canPaste = !QGuiApplication::clipboard()->text(QClipboard::Clipboard).isEmpty();
        entries.push_back({localized("terminalMenu.copy"), false, canCopy, [this] { copy(); }});
        entries.push_back({localized("terminalMenu.paste"), false, canPaste, [this] { paste(); }});
        entries.push_back({localized("terminalMenu.selectAll"), false, true, [this] { selectAll(); }});
        entries.push_back(ContextMenuEntry{{}, true, true, {}});
        entries.push_back({localized("terminalMenu.find"), false, true, [this] { find(); }});
        lastContextMenu_ = entries;

        if (menu_) {
            menu_->close();
            menu_->deleteLater();
        }
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        static const QKeySequence shortcuts[] = {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
                                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), QKeySequence(),
                                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)};
        const size_t standard = entries.size() - 5;
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            if (entry.isSeparator) {
                menu->addSeparator();
                continue;
            }
            auto* action = menu->addAction(QString::fromStdString(entry.title));
            action->setEnabled(entry.isEnabled);
            if (i >= standard) {
                action->setShortcut(shortcuts[i - standard]);
                action->setShortcutVisibleInContextMenu(true);
            }
            auto run = entry.action;
            QObject::connect(action, &QAction::triggered, menu, [run] {
                if (run) {
                    run();
                }
            });
        }
        menu_ = menu;
        // Shown on the next turn of the event loop, at the pointer.
        QPointer<QMenu> shown = menu;
        QTimer::singleShot(0, this, [shown] {
            if (shown) {
                shown->popup(QCursor::pos());
            }
        });
    });
}

void TerminalView::find()
{
    if (onFind) {
        onFind();
    }
}

} // namespace korvel
