/*
 * Shows a tray icon while the session callback lists at least one session, with a menu for ending
 * each of them. update() compares that list with the icon's presence and makes or drops the icon;
 * it has to be called after sessions start or end, as nothing here watches for that. The menu's
 * contents come from rebuild(), which asks the callback afresh, and its entries carry only a
 * session's id, which endSession() looks up in the list of that moment.
 */
#include "Vexo/App/HiddenSessionsMenu.h"

#include "Platform/Log/Logger.h"
#include "Platform/Qt/TrayIcon.h"
#include "Platform/Runtime/Executors.h"
#include "Resources/Localized.h"
#include "Vexo/Remote/HiddenSession.h"
#include "Vexo/Session/ShellProcess.h"

#include <QDateTime>
#include <QLocale>

#include <csignal>

#include <unistd.h>

namespace korvel {

namespace {
const Logger log{"HiddenSessionsMenu"};
}

HiddenSessionsMenu::Listing HiddenSessionsMenu::Listing::of(const std::shared_ptr<HiddenSession>& session)
{
    Listing listing;
    listing.id = session->id();
    listing.macName = session->macName();
    listing.startDate = session->startDate();
    listing.processID = session->shell()->processID();
    listing.controller = session->shell()->controller();
    // Held weakly, so that a listing does not keep its session alive; once the session is gone,
    // the call does nothing.
    std::weak_ptr<HiddenSession> weak = session;
    listing.finishInput = [weak] {
        if (auto live = weak.lock())
            live->finishInput();
    };
    return listing;
}

HiddenSessionsMenu::HiddenSessionsMenu(std::function<std::vector<Listing>()> sessions)
    : signalProcess([](int32_t pid, int signal) { return ::kill(pid, signal); }), sessions_(std::move(sessions))
{
    makeStatusItem = [] { return std::make_unique<qt::TrayIcon>(); };
}

HiddenSessionsMenu::~HiddenSessionsMenu() = default;

void HiddenSessionsMenu::update()
{
    assertOnMain();
    const bool empty = sessions_().empty();
    // Icon and list already agree: going from two sessions to one with the icon up compares false
    // with false and returns.
    if (empty == !statusItem_)
        return;
    if (empty) {
        statusItem_.reset();
        return;
    }
    statusItem_ = makeStatusItem ? makeStatusItem() : nullptr;
    if (!statusItem_)
        return;
    if (!qt::TrayIcon::isSystemTrayAvailable())
        log.notice("No system tray: the hidden sessions have no menu until one appears");
    statusItem_->setSymbol("terminal", localized("hiddenSessions.menu.title"));
    statusItem_->setMenu([this] { return rebuild(); });
    statusItem_->show();
}

std::vector<ui::MenuItem> HiddenSessionsMenu::rebuild() const
{
    std::vector<ui::MenuItem> items;
    items.emplace_back(localized("hiddenSessions.menu.title"), nullptr, false);
    for (const auto& session : sessions_()) {
        ui::MenuItem item(macName(session.macName));
        item.subtitle = localizedFormat("hiddenSessions.menu.detail ", foregroundProgram(session.controller),
                                        timeText(session.startDate));
        // Copied, because the listing belongs to a temporary list that is gone by the time the
        // entry is chosen.
        const UUID id = session.id;
        item.submenu.emplace_back(localized("hiddenSessions.menu.end"), [this, id] { endSession(id); });
        items.push_back(std::move(item));
    }
    return items;
}

void HiddenSessionsMenu::endSession(const UUID& id) const
{
    assertOnMain();
    // Looked up again: a session that ended while the menu was open may have had its process id
    // taken by another process.
    for (const auto& session : sessions_()) {
        if (session.id != id)
            continue;
        if (session.finishInput)
            session.finishInput();
        // Never init, and never a process group (0 or a negative id).
        if (session.processID > 1)
            signalProcess(session.processID, SIGHUP);
        return;
    }
}

std::string HiddenSessionsMenu::macName(std::string_view name)
{
    return name.empty() ? localized("hiddenSessions.unnamedMac") : std::string(name);
}

std::string HiddenSessionsMenu::foregroundProgramOf(int32_t controller)
{
    if (controller < 0)
        return {};
    // The id of a process group is that of the process leading it, so it serves for the name
    // lookup. A failed call gives -1, which ends in an empty name.
    const pid_t group = ::tcgetpgrp(controller);
    if (group < 1)
        return {};
    return ShellProcess::processName(group).value_or(std::string());
}

std::string HiddenSessionsMenu::shortTimeText(double startDate)
{
    // Seconds since the epoch, fractions included, become milliseconds: 1.5 gives 1500. The result
    // is in local time.
    const auto time = QDateTime::fromMSecsSinceEpoch(qint64(startDate * 1000)).time();
    return QLocale::system().toString(time, QLocale::ShortFormat).toStdString();
}

} // namespace korvel
