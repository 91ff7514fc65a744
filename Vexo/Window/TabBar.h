#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Platform/Runtime/UUID.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The drag type a tab carries: only a drag holding it can move a tab, so text dragged in from
// elsewhere never reorders the strip. Its data is the tab's id.
inline constexpr std::string_view tabDragType = "application/x-korvel-tab";

// The tab strip along the top of a window. It owns nothing: it calls its closures on the user's
// actions and shows the renaming field while `renaming` is set.
struct TabBar {
    struct Item {
        UUID id;
        std::string title;
        std::optional<std::string> detail;
        bool hasFailedCommand = false;
        bool isFile = false;
        std::optional<std::string> profile;
        bool hasDirectory = false;
        bool operator==(const Item&) const = default;
    };
    struct NewTabMenu {
        std::vector<std::string> profiles;
        std::optional<std::string> currentProfile;
        std::function<void()> onNewHomeTab;
        std::function<void(const std::string&)> onNewProfileTab;
    };
    struct TabMenu {
        std::function<void(const UUID&)> onNewTabWithProfile;
        std::function<void(const UUID&)> onCopyDirectory;
        std::function<void(const UUID&)> onCloseOthers;
        std::function<void(const UUID&)> onCloseToTheRight;
    };
    struct Renaming {
        UUID id;
        std::function<void(const UUID&, const std::string&)> onCommit;
        std::function<void()> onCancel;
    };
    struct WindowControls {
        std::function<void()> onMinimize;
        std::function<void()> onZoom;
        std::function<void()> onClose;
    };

    std::vector<Item> items;
    std::optional<UUID> selection;
    std::function<void(const UUID&)> onSelect;
    std::function<void()> onNewTab;
    NewTabMenu newTabMenu;
    std::function<void(const UUID&, const UUID&)> onMove;
    std::function<void(const UUID&)> onRename;
    std::function<void(const UUID&)> onClose;
    TabMenu tabMenu;
    std::optional<Renaming> renaming;
    bool isFullScreen = false;
    bool showsTrafficLights = false;
    WindowControls windowControls;

    // The tab a drop onto `target` moves, when the payload carries a tab of `items` other than
    // the target itself.
    std::optional<UUID> movedTab(const ui::DragPayload& payload, const UUID& target) const;
    std::vector<ui::MenuItem> menu(const Item& item) const;
    std::vector<ui::MenuItem> newTabMenuItems() const;

    ui::View view(const Theme& theme) const;
};

} // namespace korvel
