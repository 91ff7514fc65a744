/*
 * Follows logind's PrepareForSleep signal on the system bus and runs the callback when a sleep
 * ends. Qt drives the bus: a read notifier calls process(), which dispatches messages to
 * onPrepareForSleep, which passes the flag to prepareForSleep().
 */
#include "VexoDockTile/SleepWatch.h"

#include "Platform/Log/Logger.h"

#include <QSocketNotifier>
#include <systemd/sd-bus.h>

namespace korvel {
namespace {

const Logger log{"DockTile"};

int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    // sd-bus stores a "b" argument as an int, so a bool here would be overrun.
    int starting = 0;
    if (sd_bus_message_read(message, "b", &starting) >= 0)
        static_cast<SleepWatch*>(userdata)->prepareForSleep(starting != 0);
    return 0;
}

} // namespace

SleepWatch::SleepWatch(std::function<void()> onWake) : onWake_(std::move(onWake))
{
    if (sd_bus_open_system(&bus_) < 0) {
        bus_ = nullptr;
        log.info("No system bus; wake-ups are not followed");
        return;
    }
    if (sd_bus_match_signal(bus_, &slot_, "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "PrepareForSleep", onPrepareForSleep, this) < 0) {
        log.info("Could not follow wake-ups on the system bus");
        return;
    }
    notifier_ = new QSocketNotifier(sd_bus_get_fd(bus_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { process(); });
    // Messages that sd-bus queued during the setup do not make the descriptor readable again, so
    // they are drained here.
    process();
}

SleepWatch::~SleepWatch()
{
    sd_bus_slot_unref(slot_);
    if (bus_)
        sd_bus_flush_close_unref(bus_);
}

void SleepWatch::process()
{
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
}

void SleepWatch::prepareForSleep(bool starting)
{
    if (!starting)
        onWake_();
}

} // namespace korvel
