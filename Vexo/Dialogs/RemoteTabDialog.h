#pragma once

#include "Vexo/Remote/RemoteMessage.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The form that names the machine of a new remote tab: a destination typed or picked from the
// recent ones, progress while connecting (with the pairing code the other machine shows), and the
// last failure with ssh's own words. It keeps only its field's text and focus. Reads the theme
// from the environment.
struct RemoteTabDialog {
    std::vector<std::string> recentHosts;
    bool isOpening = false;
    std::optional<std::string> failure;
    std::optional<std::string> sshMessage;
    std::optional<std::string> pairingCode;
    std::function<void(std::string)> onOpen;
    std::function<void()> onCancel;

    ui::View view() const;
};

// The hidden sessions a machine keeps: attach a new tab to one, end one, start a new one, or cancel.
struct HiddenSessionPicker {
    std::string hostName;
    std::vector<HiddenSessionEntry> entries;
    bool isOpening = false;
    std::function<void(UUID)> onAttach;
    std::function<void()> onNewSession;
    std::function<void(UUID)> onEnd;
    std::function<void()> onCancel;

    ui::View view() const;
};

} // namespace korvel
