#pragma once

#include "Vexo/Configuration/TextRole.h"
#include "Vexo/Configuration/Theme.h"
#include "Vexo/Configuration/ThemeEnvironment.h"

#include "Platform/UI/ViewHost.h"

#include <functional>
#include <optional>

namespace korvel {

ui::Color uiColor(const ThemeColor& color);

// The view layer's font of a role's family, size and weight; Pixelify Sans, whose ligature tables
// turn "fi" and "fl" into wrong glyphs, is drawn without ligatures.
ui::Font uiFont(const std::optional<std::string>& family, double size, FontWeight weight);

// A text role applied to content: the theme's font for the role and, under a theme with effects,
// the text glow while the content is enabled and glowing is on in its environment.
ui::View textRole(ui::View content, TextRole role, const Theme& theme);

// A view whose body is built from the theme in its environment.
ui::View themed(std::function<ui::View(const Theme&)> body);

// The look's glow for platform views (text fields); none without effects.
std::optional<ui::GlowEffects> glowEffects(const Theme& theme);

// Looks as the controls tell them apart.
inline bool isClassicNamed(const Theme& theme) { return theme.name == Theme::Name::classic; }
// minimal and minimal-zero (not crt).
inline bool isPlainMinimal(const Theme& theme) { return theme.name == Theme::Name::minimal && !theme.isCRT; }

// The WCAG contrast ratio of two colours, 1 to 21; a translucent foreground counts as laid over
// the background.
double contrastRatio(const ThemeColor& foreground, const ThemeColor& background);

// The least contrast at which a text or icon colour reads on its background.
inline constexpr double readableContrast = 2.5;

// A text or icon colour for `background`: the colour itself when it reads there, else the
// controls' text colour (light terminal text on the Win95 look's light grey surfaces).
ThemeColor readableColour(const ThemeColor& colour, const ThemeColor& background, const Theme& theme);
// The same with another fallback (a muted text keeps a muted fallback, `textMuted`).
ThemeColor readableColour(const ThemeColor& colour, const ThemeColor& background, const ThemeColor& fallback);

// The muted text colour for `background`: `textMuted`, else the terminal's muted text where that
// reads (Win95's light look pairs a dark muted grey with panels on its black terminal).
ThemeColor mutedText(const ThemeColor& background, const Theme& theme);

// The text of a disabled control on `background`: `controlTextDisabled`, drawn toward
// `controlText` as far as it takes to read (Win95's grey on its grey button face does not).
ThemeColor disabledText(const ThemeColor& background, const Theme& theme);

// The hover fill of rows on the terminal's background: `listHover`, else the terminal's own hover
// band where the terminal's text would not read on it (Win95's light look, whose light hover grey
// belongs to its grey window, not its black terminal).
ThemeColor terminalRowHover(const Theme& theme);

// The look's colours for text fields on `background`: its text, muted placeholder, and the
// terminal's selection.
ui::FieldColors fieldColors(const Theme& theme, const ThemeColor& background);
// The mark of the control that Tab moved the keyboard to, drawn on `background`: a ring in the
// look's accent outside the control (clear of a default button's ring), the win95 dotted rectangle,
// the crt phosphor.
ui::FocusMark focusMark(const Theme& theme, const ThemeColor& background);
// A window's root in the look: the theme for every view inside, the text fields' colours and the
// focus mark.
ui::View lookRoot(ui::View root, const Theme& theme);

// Round to the nearest whole point, halves away from zero.
double roundPoint(double value);

// Nothing: no size, no drawing (what a view that does not apply to a look becomes).
ui::View nothing();

} // namespace korvel
