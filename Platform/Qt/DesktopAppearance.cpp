#include "Platform/Qt/DesktopAppearance.h"

#include <QSocketNotifier>
#include <systemd/sd-bus.h>

#include "Platform/Log/Logger.h"

namespace korvel::qt {

namespace {
korvel::Logger log{"DesktopAppearance"};
constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";

// Reads a setting's value: the portal wraps it in one or two variants.
void readValue(sd_bus_message* m, std::optional<unsigned>& number, std::optional<bool>& flag) {
    for (int depth = 0; depth < 2; ++depth) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v') break;
        if (sd_bus_message_enter_container(m, 'v', contents) < 0) return;
    }
    char type = 0;
    if (sd_bus_message_peek_type(m, &type, nullptr) <= 0) return;
    if (type == 'u') {
        uint32_t v = 0;
        if (sd_bus_message_read_basic(m, 'u', &v) >= 0) number = v;
    } else if (type == 'b') {
        int v = 0;
        if (sd_bus_message_read_basic(m, 'b', &v) >= 0) flag = v != 0;
    }
}

int onSettingChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* group = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(m, "ss", &group, &key) < 0) return 0;
    std::optional<unsigned> number;
    std::optional<bool> flag;
    readValue(m, number, flag);
    static_cast<DesktopAppearance*>(userdata)->apply(group, key, number, flag);
    return 0;
}
}  // namespace

DesktopAppearance& DesktopAppearance::shared() {
    static DesktopAppearance* instance = new DesktopAppearance();  // lives as long as the application
    return *instance;
}

DesktopAppearance::DesktopAppearance() { connectPortal(); }

DesktopAppearance::~DesktopAppearance() {
    if (bus_) sd_bus_flush_close_unref(bus_);
}

ui::ColorScheme DesktopAppearance::schemeFromPortal(std::optional<unsigned> value) {
    return value == 1u ? ui::ColorScheme::dark : ui::ColorScheme::light;
}

void DesktopAppearance::connectPortal() {
    if (sd_bus_open_user(&bus_) < 0) {
        bus_ = nullptr;
        log.info("No session bus; using the light appearance");
        return;
    }
    sd_bus_set_method_call_timeout(bus_, 1'000'000);
    auto read = [&](const char* group, const char* key) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus_, portalService, portalPath, settingsInterface, "Read", &error, &reply, "ss", group, key) >= 0) {
            std::optional<unsigned> number;
            std::optional<bool> flag;
            readValue(reply, number, flag);
            apply(group, key, number, flag);
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    };
    read("org.freedesktop.appearance", "color-scheme");
    read("org.gnome.desktop.interface", "enable-animations");
    if (sd_bus_match_signal(bus_, nullptr, portalService, portalPath, settingsInterface, "SettingChanged", onSettingChanged, this) < 0)
        return;
    notifier_ = new QSocketNotifier(sd_bus_get_fd(bus_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
    });
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
}

void DesktopAppearance::apply(const std::string& group, const std::string& key, std::optional<unsigned> number, std::optional<bool> flag) {
    bool changed = false;
    if (group == "org.freedesktop.appearance" && key == "color-scheme") {
        auto scheme = schemeFromPortal(number);
        changed = scheme != scheme_;
        scheme_ = scheme;
    } else if (group == "org.gnome.desktop.interface" && key == "enable-animations" && flag) {
        changed = reducesMotion_ != !*flag;
        reducesMotion_ = !*flag;
    }
    if (!changed) return;
    auto observers = observers_;
    for (auto& [owner, fn] : observers)
        if (owner) fn();
}

void DesktopAppearance::onChange(QObject* owner, std::function<void()> fn) {
    std::erase_if(observers_, [](const auto& o) { return !o.first; });
    observers_.emplace_back(owner, std::move(fn));
}

}  // namespace korvel::qt
