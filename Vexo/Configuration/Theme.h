#pragma once

#include "Vexo/Configuration/Configuration.h"
#include "Vexo/Configuration/TerminalPalette.h"
#include "Vexo/Configuration/ThemeColor.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// One complete look: colours of the interface and the terminal, block metrics, terminal font,
// ANSI colours and, for the CRT and Win95 looks, their effects and chrome colours.
struct Theme {
    enum class Name { classic, minimal };
    enum class Appearance { dark, light };

    struct TerminalFont {
        std::string family; // the family to ask the toolkit for
        double size = 13;
        double lineHeight = 20; // height of one terminal row
        bool operator==(const TerminalFont&) const = default;
    };

    // Geometry of command blocks, in points.
    struct BlockMetrics {
        double gutterWidth = 0;
        double gutterGap = 0;
        double horizontalPadding = 0;
        double cornerRadius = 0;
        double toolbarRise = 0;
        double toolbarTrailing = 0;
        bool operator==(const BlockMetrics&) const = default;
    };

    // The CRT screen effects.
    struct Effects {
        ThemeColor glow;
        std::vector<double> glowRadii; // innermost first; never empty
        double scanlineOpacity = 0;
        ThemeColor vignette;
        double vignetteDepth = 0;
        std::optional<double> barGlowRadius;
        ThemeColor flareColor;
        double flareDuration = 0;
        bool operator==(const Effects&) const = default;
    };

    // The window-chrome colours of the Win95 look; its presence tells that look apart.
    struct Win95 {
        ThemeColor lightEdge;
        ThemeColor darkEdge;
        ThemeColor titleStart;
        ThemeColor titleEnd;
        ThemeColor titleText;
        ThemeColor inactiveTitleStart;
        ThemeColor inactiveTitleEnd;
        ThemeColor inactiveTitleText;
        bool operator==(const Win95&) const = default;
    };

    Name name = Name::minimal;
    Appearance appearance = Appearance::dark;
    bool isMinimalZero = false;
    bool isCRT = false;
    std::optional<Effects> effects;
    std::optional<Win95> win95;

    ThemeColor windowBackground;
    ThemeColor terminalBackground;
    ThemeColor terminalText;
    ThemeColor terminalTextMuted;
    ThemeColor terminalOutput;
    ThemeColor terminalCursor;
    ThemeColor terminalSelection;
    ThemeColor surface;
    ThemeColor surfaceRaised;
    ThemeColor border;
    ThemeColor borderStrong;
    ThemeColor sectionRule;
    ThemeColor tabText;
    ThemeColor tabTextMuted;
    ThemeColor surfacePressed;
    ThemeColor bevelHighlight;
    ThemeColor bevelShadow;
    ThemeColor controlText;
    ThemeColor controlTextDisabled;
    ThemeColor folderFill;
    ThemeColor listHover;
    ThemeColor chipFill;
    ThemeColor statusError;
    ThemeColor statusErrorFill;
    ThemeColor onStatusError;
    ThemeColor statusSuccess;
    ThemeColor chartBar;
    std::optional<ThemeColor> chartBarLatest;
    ThemeColor chartGuide;
    ThemeColor blockGutter;
    ThemeColor blockGutterFailed;
    ThemeColor blockGutterJumpTarget;
    ThemeColor blockJumpBackground;
    ThemeColor blockHoverBackground;
    ThemeColor searchMatch;
    ThemeColor searchMatchSelected;

    BlockMetrics blockMetrics;

    ThemeColor promptPath;
    ThemeColor promptBranch;
    ThemeColor promptPlaceholder;
    ThemeColor gitModified;
    ThemeColor gitStaged;
    ThemeColor gitUntracked;
    ThemeColor gitAhead;
    ThemeColor onGitBadge;
    ThemeColor tintFill;
    ThemeColor onTint;
    ThemeColor textMuted;
    ThemeColor statusWarning;

    TerminalFont terminalFont;
    double terminalFontScale = 1; // the theme's own terminal font size over 13 points
    std::array<ThemeColor, 16> ansi;

    bool operator==(const Theme&) const = default;

    static Theme classic(Appearance);
    static Theme minimal(Appearance);
    static Theme minimalZero(Appearance);
    // The Win95 look (named apart from the `win95` palette field, which C++ cannot share a name with).
    static Theme win95Theme(Appearance);
    static Theme crt(Appearance, Configuration::Phosphor);

    // A copy with the configured terminal font: an optional family and the size in points.
    Theme withTerminalFont(const std::optional<std::string>& family, double size) const;

    double controlCornerRadius() const;
    double tabCornerRadius() const;

    // The colours a terminal session of this theme draws with.
    TerminalPalette terminalPalette() const;
};

// The fixed colour tables the looks are built from.
enum class AnsiLook { classic, minimal, minimalZero, win95 };
std::array<ThemeColor, 16> ansiColors(AnsiLook, Theme::Appearance);
// Slots: background, phosphor, dim text, edge, faint, raised surface, flare.
std::array<ThemeColor, 7> phosphorPalette(Configuration::Phosphor, Theme::Appearance);
// The CRT look's ANSI colours, all slots of the phosphor palette.
std::array<ThemeColor, 16> crtAnsiColors(Configuration::Phosphor, Theme::Appearance);
Theme::Win95 win95Palette(Theme::Appearance);

} // namespace korvel

template<>
struct std::hash<korvel::Theme> {
    size_t operator()(const korvel::Theme& theme) const noexcept;
};
