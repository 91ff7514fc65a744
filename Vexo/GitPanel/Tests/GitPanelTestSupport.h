#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Platform/Testing/Await.h"
#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Platform/UI/ViewHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace korvel::gitpaneltest {

// The five looks (dark appearance), by their configuration names.
struct Look {
    std::string name;
    Theme theme;
};
inline std::vector<Look> looks()
{
    auto a = Theme::Appearance::dark;
    return {{"classic", Theme::classic(a)}, {"crt", Theme::crt(a, Configuration::Phosphor::amber)}, {"minimal", Theme::minimal(a)},
            {"minimal-zero", Theme::minimalZero(a)}, {"win95", Theme::win95Theme(a)}};
}

// A view built again on every update, laid out at `size` without a display, with the look and
// the current minute in its environment.
struct Shown {
    ui::ViewHost host;
    Theme theme;

    Shown(std::function<ui::View()> body, Theme look, ui::Size size = {320, 640},
          std::chrono::system_clock::time_point now = ThemeEnvironment::referenceDate())
        : host(korvel::test::idleExecutor(), [body](ui::BuildContext&) { return body(); }), theme(std::move(look))
    {
        ::setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
        host.setEnvironmentValue<ThemeKey>(theme);
        host.setEnvironmentValue<NowKey>(now);
        host.setSize(size);
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 5 && (i == 0 || host.needsUpdate()); ++i) host.update();
    }
    ui::Element* find(std::string_view text)
    {
        auto* e = host.find(text);
        EXPECT_NE(e, nullptr) << "no view shows " << text;
        return e;
    }
    ui::Rect frame(std::string_view text)
    {
        auto* e = find(text);
        return e ? e->frame : ui::Rect{};
    }
    bool shows(std::string_view text) const { return host.find(text) != nullptr; }
    // The rectangles filled with a colour, in drawing order.
    std::vector<ui::Rect> fills(const ThemeColor& color) const
    {
        std::vector<ui::Rect> out;
        for (const auto& item : host.displayList().items()) {
            if (item.kind != ui::DisplayList::Kind::fill) continue;
            auto* c = std::get_if<ui::Color>(&item.paint.value);
            if (c && *c == uiColor(color)) out.push_back(item.path.boundingRect());
        }
        return out;
    }
    // Every text drawn, as drawn (upper-cased where the look says so).
    std::vector<std::string> drawnTexts() const { return host.displayList().texts(); }
    bool draws(std::string_view text) const
    {
        for (const auto& t : drawnTexts())
            if (t == text) return true;
        return false;
    }
    // The accessibility node of the element that reads as `label`, searched depth first.
    static const ui::AccessibilityNode* node(const ui::AccessibilityNode& root, std::string_view label)
    {
        if (root.label.find(label) != std::string::npos) return &root;
        for (const auto& child : root.children)
            if (auto* found = node(child, label)) return found;
        return nullptr;
    }
};

} // namespace korvel::gitpaneltest
