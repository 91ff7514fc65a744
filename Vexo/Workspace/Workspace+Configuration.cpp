/*
 * Keeps the settings and theme in step with the configuration file, and lists the fonts a terminal
 * can use. Text comes in by three ways: the first read in followConfiguration, the change reports
 * in followChanges and the workspace's own edits in editConfiguration. All three end in
 * applyConfigurationText, which parses the text and then refreshes whatever depends on it.
 * ownWrite connects the last two: it holds the text of an edit whose report is still expected, so
 * that the report isn't applied a second time.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Files/FileShowing.h"
#include "Platform/Runtime/AwaitOn.h"
#include "Platform/Runtime/Executors.h"
#include "Vexo/Files/LocalizedOrder.h"

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <fontconfig/fontconfig.h>

#include <set>

namespace korvel {

namespace {

asio::awaitable<void> followChanges(std::weak_ptr<Workspace> weakSelf, std::shared_ptr<ConfigurationFile> file,
                                    std::shared_ptr<ConfigurationFile::Changes> changes)
{
    while (auto element = co_await changes->next()) {
        // The strong reference lasts for one pass, so waiting for the next change doesn't keep the
        // workspace alive.
        auto self = weakSelf.lock();
        if (!self) break;
        if (*element && self->ownWrite) {
            // The first report with text uses up the expected text, whether it matches or not.
            // After an edit that wrote A, a report of A is skipped; but if B is reported first, B
            // is applied, and so is a later A.
            auto own = std::exchange(self->ownWrite, std::nullopt);
            if (*own == **element) continue;
        }
        self->ownWrite.reset();
        self->applyConfigurationText(*element);
    }
    changes->cancel();
}

asio::awaitable<void> setSparePalette(std::shared_ptr<Session> session, TerminalPalette palette)
{
    co_await session->setPalette(std::move(palette));
}

} // namespace

void Workspace::followConfiguration(std::shared_ptr<ConfigurationFile> file)
{
    assertOnMain();
    configurationFile = file;
    applyConfigurationText(ConfigurationFile::readText(file->path()));
    // The old stream is cancelled before it is replaced, so that a second call doesn't leave the
    // former file feeding in text.
    if (configurationChanges_) configurationChanges_->cancel();
    configurationChanges_ = file->changes();
    spawnTask(mainExecutor(), followChanges(weak(), file, configurationChanges_), "Configuration");
}

void Workspace::appearanceChanged()
{
    auto weakSelf = weak();
    // The theme is worked out in a later turn of the main executor, and not at all if the
    // workspace is gone by then.
    asio::post(mainExecutor(), [weakSelf] {
        if (auto self = weakSelf.lock()) self->applyTheme();
    });
}

void Workspace::applyConfigurationText(std::optional<std::string> text)
{
    assertOnMain();
    set(configurationText, text);
    // A missing text is parsed as an empty one, while configurationText stays null, which
    // openConfigurationFile uses to tell that there is nothing to open.
    auto parsed = Configuration::parse(text.value_or(""));
    set(configuration, std::move(parsed.configuration));
    set(warnings, std::move(parsed.warnings));
    // Has to follow the assignments above, because the theme is built from the stored
    // configuration.
    applyTheme();
    updateStatisticsRecording();
    refreshSpareShell();
}

void Workspace::applyTheme()
{
    assertOnMain();
    bool systemDark = systemIsDark && systemIsDark();
    // An explicit dark or light setting wins. Anything else follows the system, which counts as
    // light when no systemIsDark callback is set.
    auto appearance = configuration.appearance == Configuration::Appearance::dark ? Theme::Appearance::dark
        : configuration.appearance == Configuration::Appearance::light            ? Theme::Appearance::light
        : systemDark                                                              ? Theme::Appearance::dark
                                                                                  : Theme::Appearance::light;
    set(dockIcon, korvel::dockIcon(configuration, systemDark));
    auto next = makeTheme(configuration.theme, appearance, configuration.crtPhosphor);
    if (!configuration.crtEffects) next.effects.reset();
    next = next.withTerminalFont(configuration.fontFamily, configuration.fontSize);
    // Compared only after effects and font are settled, so a new font size alone counts as a
    // change. The dock icon is set before this return because it can change while the theme stays
    // the same.
    if (next == theme) return;
    set(theme, next);
    for (auto& [id, view] : terminalViews) view->applyTheme(theme);
    if (spareShell) spawnTask(mainExecutor(), setSparePalette(spareShell->session, theme.terminalPalette()), "Spare palette");
    if (onThemeChange) onThemeChange(theme);
}

Theme Workspace::makeTheme(Configuration::ThemeName name, Theme::Appearance appearance, Configuration::Phosphor phosphor)
{
    switch (name) {
    case Configuration::ThemeName::classic: return Theme::classic(appearance);
    case Configuration::ThemeName::crt: return Theme::crt(appearance, phosphor);
    case Configuration::ThemeName::minimal: return Theme::minimal(appearance);
    case Configuration::ThemeName::minimalZero: return Theme::minimalZero(appearance);
    case Configuration::ThemeName::win95: return Theme::win95Theme(appearance);
    }
    // Reached only by a value outside the listed names.
    return Theme::minimal(appearance);
}

asio::awaitable<void> Workspace::editConfiguration(ConfigurationFile::Transform transform)
{
    auto file = configurationFile;
    if (!file) co_return;
    auto weakSelf = weak();
    auto update = file->update(std::move(transform));
    auto text = co_await std::move(update);
    co_await asio::post(mainExecutor(), asio::use_awaitable);
    auto self = weakSelf.lock();
    if (!self) co_return;
    // When the watcher already delivered this text, no report of it is pending any more.
    if (self->configurationText != text) self->ownWrite = text;
    // Has to come after the comparison above, since it overwrites configurationText. In the other
    // order the two would always match, ownWrite would stay unset and the report of this write
    // would be applied again.
    self->applyConfigurationText(text);
}

std::optional<std::string> Workspace::configurationLinkTarget() const
{
    if (!configurationFile) return std::nullopt;
    auto resolved = configurationFile->resolvedPath();
    // Equal paths mean that the file is not reached through a link, so there is no target to show.
    if (resolved == configurationFile->path()) return std::nullopt;
    return abbreviatingHome(resolved.string());
}

asio::awaitable<void> Workspace::openConfigurationFile()
{
    if (!configurationFile || !configurationText) co_return;
    // In the desktop's text editor, whatever the file's own type: the file is never run.
    if (fileShower) fileShower->openAsText(configurationFile->path().string());
    co_return;
}

asio::awaitable<std::vector<std::string>> Workspace::monospacedFontFamilies()
{
    auto list = [] {
        // Fixed-pitch faces by fontconfig's spacing: mono, and dual-width as CJK monospace fonts
        // declare it (their ideographs take two cells). Colour-emoji families declare mono too;
        // no terminal text is drawn in them.
        std::set<std::string> families, colour;
        if (FcInit()) {
            FcPattern* pattern = FcPatternCreate();
            FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_COLOR, nullptr);
            if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects)) {
                for (int i = 0; i < fonts->nfont; ++i) {
                    FcPattern* font = fonts->fonts[i];
                    FcChar8* family = nullptr;
                    if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
                    // The string behind family belongs to the font pattern and goes away with the
                    // font set, so the name is copied here.
                    std::string name(reinterpret_cast<const char*>(family));
                    FcBool isColour = FcFalse;
                    // Colour names are collected apart and subtracted after the loop, because one
                    // family can appear in several entries in any order. Erasing on sight would
                    // miss a mono entry listed after the colour one.
                    if (FcPatternGetBool(font, FC_COLOR, 0, &isColour) == FcResultMatch && isColour) colour.insert(name);
                    int spacing = FC_PROPORTIONAL;
                    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch) continue;
                    // The set folds the many styles of one family into a single name.
                    if (spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL) families.insert(std::move(name));
                }
                FcFontSetDestroy(fonts);
            }
            FcObjectSetDestroy(objects);
            FcPatternDestroy(pattern);
        }
        for (const auto& name : colour) families.erase(name);
        std::vector<std::string> names(families.begin(), families.end());
        sortLocalized(names);
        return names;
    };
    // The scan touches no workspace state, so it can run on the pool and leave the main thread
    // free.
    co_return co_await awaitOn(poolExecutor(), [list]() -> asio::awaitable<std::vector<std::string>> { co_return list(); });
}

} // namespace korvel
