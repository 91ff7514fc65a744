#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;
struct sd_bus;
struct sd_bus_slot;

namespace korvel {

// Reports wake-ups: logind's PrepareForSleep(false) on the system bus. Without a system bus or
// logind there are no reports.
class SleepWatch : public QObject {
public:
    explicit SleepWatch(std::function<void()> onWake);
    ~SleepWatch() override;

    // Handles the signal's argument: false is the end of a sleep.
    void prepareForSleep(bool starting);

private:
    void process();

    std::function<void()> onWake_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace korvel
