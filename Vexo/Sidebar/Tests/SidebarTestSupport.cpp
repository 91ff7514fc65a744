/*
 * Gives the sidebar tests their fixtures: themes looked up by name, a view host, pictures on disk,
 * a file tree read from a real folder, and clicks and lookups on the built elements. A test
 * usually picks a theme, builds a host with it, then clicks and inspects what the host laid out.
 * The click helper updates the host after each press, so lookups made afterwards see the result.
 */
#include "Vexo/Sidebar/Tests/SidebarTestSupport.h"
#include "Platform/Testing/Await.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/Tests/ControlsTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvel::sidebartest {

const std::vector<Look>& looks()
{
    // Static, because look() hands out references into this table; they stay valid until the
    // process ends.
    static const std::vector<Look> all{
        {"classic", Theme::classic(Theme::Appearance::dark)},
        {"crt", Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green)},
        {"minimal", Theme::minimal(Theme::Appearance::dark)},
        {"minimal-zero", Theme::minimalZero(Theme::Appearance::dark)},
        {"win95", Theme::win95Theme(Theme::Appearance::light)},
    };
    return all;
}

const Theme& look(const std::string& name)
{
    // An unknown name falls through to the first entry, so a misspelt look is drawn as classic.
    for (const auto& l : looks())
        if (l.name == name) return l.theme;
    return looks().front().theme;
}

std::unique_ptr<ui::ViewHost> host(std::function<ui::View()> make, const Theme& theme, ui::Size size,
                                   std::optional<asio::any_io_executor> executor)
{
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
    auto h = std::make_unique<ui::ViewHost>(executor ? *executor : korvel::test::idleExecutor(), [make](ui::BuildContext&) { return make(); });
    // Theme, time and size go in before the first update, so the first layout already uses them.
    h->setEnvironmentValue<ThemeKey>(theme);
    h->setEnvironmentValue<NowKey>(std::chrono::system_clock::now());
    h->setSize(size);
    h->update();
    return h;
}

void savePicture(const ui::View& view, const Theme& theme, ui::Size size, const std::string& name)
{
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
    controlstest::ensureApplication();
    auto image = controlstest::render(view, theme, size, controlstest::qcolor(theme.windowBackground));
    // QImage::save does not create missing folders, so the path is made first.
    QDir().mkpath(KORVEL_BINARY_DIR "/test-output/sidebar");
    image.save(QString::fromStdString(std::string(KORVEL_BINARY_DIR "/test-output/sidebar/") + name + ".png"));
}

FileTree listedTree(const std::filesystem::path& root, const std::set<std::string>& expanded)
{
    namespace fs = std::filesystem;
    FileTree tree(root.string());
    auto list = [&](const fs::path& folder) {
        std::vector<FileItem> items;
        // Reads one level only, and throws if the folder does not exist. A symbolic link to a
        // folder counts as a folder.
        for (const auto& entry : fs::directory_iterator(folder)) items.push_back({entry.path().string(), entry.is_directory()});
        tree.setItems(std::move(items), folder.string());
    };
    list(root);
    // The set iterates in sorted order, so a parent such as /a is listed before /a/b.
    for (const auto& folder : expanded) {
        tree.expandedFolders.insert(folder);
        list(folder);
    }
    return tree;
}

void click(ui::ViewHost& host, ui::Element* element, int count)
{
    // On a null element this records the failure and leaves only this helper; the calling test
    // runs on.
    ASSERT_NE(element, nullptr);
    // Worked out once, so with count 2 both presses land on the same point even if the first
    // update moves the element.
    ui::Point p = host.toWindow(element, {element->frame.midX(), element->frame.midY()});
    for (int i = 1; i <= count; ++i) {
        // The running number is the click count of the press: count 2 sends 1 and then 2, which
        // makes a double click.
        host.pointerDown(p, ui::PointerButton::primary, i);
        host.pointerUp(p);
        host.update();
    }
}

ui::Color foregroundOf(const ui::Element* element)
{
    auto paint = element->environment.get<ui::ForegroundKey>();
    // A paint that is not a plain colour gives the default colour.
    if (auto* color = std::get_if<ui::Color>(&paint.value)) return *color;
    return {};
}

std::vector<ui::Element*> allElements(const ui::ViewHost& host)
{
    std::vector<ui::Element*> out;
    // A parent comes before its children. The pointers are borrowed from the host's tree.
    std::function<void(ui::Element*)> walk = [&](ui::Element* e) {
        if (!e) return;
        out.push_back(e);
        for (auto& c : e->children) walk(c.get());
    };
    walk(host.root());
    return out;
}

} // namespace korvel::sidebartest
