#pragma once
// The desktop's light/dark preference and reduced-motion setting, read from the XDG desktop
// portal's settings (light, and motion allowed, when there is no portal) and followed live.
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

#include "Platform/UI/View.h"

class QSocketNotifier;
struct sd_bus;

namespace korvel::qt {

class DesktopAppearance : public QObject {
public:
    static DesktopAppearance& shared();
    ~DesktopAppearance() override;
    ui::ColorScheme colorScheme() const { return scheme_; }
    bool reducesMotion() const { return reducesMotion_; }
    // Calls `fn` on a change for as long as `owner` lives.
    void onChange(QObject* owner, std::function<void()> fn);

    // The portal's color-scheme value: 1 prefers dark; 0 (no preference), 2 (light) or nothing is light.
    static ui::ColorScheme schemeFromPortal(std::optional<unsigned> value);
    // Applies a setting as the portal reports it (also used by the change signal).
    void apply(const std::string& group, const std::string& key, std::optional<unsigned> number, std::optional<bool> flag);

private:
    DesktopAppearance();
    void connectPortal();
    ui::ColorScheme scheme_ = ui::ColorScheme::light;
    bool reducesMotion_ = false;
    sd_bus* bus_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> observers_;
};

}  // namespace korvel::qt
