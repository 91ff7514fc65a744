/*
 * Turns a window's tabs into a form that can be stored, and converts lists of such windows to and
 * from JSON text. The constructor picks the tabs worth keeping, `encode` writes them, and `decode`
 * reads them back through small typed readers. Those readers treat a missing key and a null alike
 * as unset, but throw through `malformed` when a value has the wrong type. Oversized input is not
 * an error: it is shortened or left out, with a log line.
 */
#include "Vexo/Workspace/SavedTabs.h"

#include "Platform/Log/Logger.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace korvel {

using nlohmann::json;

SavedTabs::SavedTabs(const std::vector<Tab>& all, const std::optional<UUID>& selectedTabID)
{
    for (const auto& tab : all) {
        if (!tab.isLocalTerminal()) continue;
        // The index counts kept tabs only, so it is taken before the push. For a local, a file and
        // a local tab with the third selected, it is 1. If the selected tab is not kept, the index
        // stays unset.
        if (selectedTabID && tab.id == *selectedTabID) selectedIndex = int(tabs.size());
        Entry entry;
        entry.name = tab.name;
        entry.directory = tab.directory;
        entry.sidebar = tab.sidebar;
        entry.gitPanel = tab.gitPanel;
        if (tab.environment && tab.environment->profile) entry.profile = tab.environment->profile->name;
        tabs.push_back(std::move(entry));
    }
}

namespace SavedTabsDTO {

namespace {

const Logger log{"SavedTabs"};

[[noreturn]] void malformed(const char* what) { throw std::runtime_error(what); }

// The name cut to the bound, never inside a character.
std::optional<std::string> boundedName(std::optional<std::string> name)
{
    if (!name || name->size() <= SavedTabs::maxNameBytes) return name;
    // The byte at `end` is the first one cut off. While it is a UTF-8 continuation byte, the cut
    // would split a character, so it moves back. A three-byte character at bytes 1023 to 1025
    // gives an `end` of 1023, dropping that character whole.
    size_t end = SavedTabs::maxNameBytes;
    while (end > 0 && (static_cast<unsigned char>((*name)[end]) & 0xC0) == 0x80) --end;
    log.error("Shortened a saved tab's name of {} bytes to {}", name->size(), end);
    name->resize(end);
    return name;
}

// A path is dropped rather than shortened, since a cut path would name a different place.
std::optional<std::string> boundedPath(std::optional<std::string> path, const char* what)
{
    if (!path || path->size() <= SavedTabs::maxPathBytes) return path;
    log.error("Left out a saved tab's {} of {} bytes", what, path->size());
    return std::nullopt;
}

// A key's value when present and not null; its JSON type is checked by the caller.
const json* value(const json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<std::string> optionalString(const json& object, const char* key)
{
    auto found = value(object, key);
    if (!found) return std::nullopt;
    if (!found->is_string()) malformed("a text was expected");
    return found->get<std::string>();
}

std::optional<bool> optionalBool(const json& object, const char* key)
{
    auto found = value(object, key);
    if (!found) return std::nullopt;
    if (!found->is_boolean()) malformed("a Boolean was expected");
    return found->get<bool>();
}

std::optional<int> optionalInteger(const json& object, const char* key)
{
    auto found = value(object, key);
    if (!found) return std::nullopt;
    // A number written with a fraction, such as 1.0, is a float to the parser and is refused.
    if (!found->is_number_integer()) malformed("an integer was expected");
    auto number = found->get<int64_t>();
    // The range is checked before narrowing to int, so 4294967296 throws instead of turning into
    // 0.
    if (number < INT32_MIN || number > INT32_MAX) malformed("an integer out of range");
    return int(number);
}

std::vector<SavedTabs::Entry> entries(const json* array)
{
    std::vector<SavedTabs::Entry> result;
    if (!array) return result;
    if (!array->is_array()) malformed("a list of tabs was expected");
    if (array->size() > SavedTabs::maxTabs)
        log.error("A saved window held {} tabs; restoring the first {}", array->size(), SavedTabs::maxTabs);
    for (const auto& object : *array) {
        // Tabs past the limit are not looked at, so a malformed one there does not make the load
        // fail.
        if (result.size() == SavedTabs::maxTabs) break;
        if (!object.is_object()) malformed("a tab object was expected");
        SavedTabs::Entry entry;
        entry.name = boundedName(optionalString(object, "name"));
        entry.directory = boundedPath(optionalString(object, "directory"), "folder");
        entry.sidebar.isOpen = optionalBool(object, "isSidebarOpen").value_or(false);
        // A pane name that is not recognised falls back to a default pane, but a value that is not
        // a string still throws.
        entry.sidebar.pane = sidebarPane(optionalString(object, "sidebarPane").value_or("")).value_or(SidebarPane::inspector);
        entry.gitPanel.isOpen = optionalBool(object, "isGitPanelOpen").value_or(false);
        entry.gitPanel.pane = gitPane(optionalString(object, "gitPane").value_or("")).value_or(GitPane::status);
        entry.profile = boundedPath(optionalString(object, "profile"), "profile name");
        result.push_back(std::move(entry));
    }
    return result;
}

// Unset optional fields are left out instead of being written as null; `entries` reads both as
// unset.
json tabObject(const SavedTabs::Entry& entry)
{
    json object = json::object();
    if (entry.name) object["name"] = *entry.name;
    if (entry.directory) object["directory"] = *entry.directory;
    object["isSidebarOpen"] = entry.sidebar.isOpen;
    object["sidebarPane"] = std::string(rawText(entry.sidebar.pane));
    object["isGitPanelOpen"] = entry.gitPanel.isOpen;
    object["gitPane"] = std::string(rawText(entry.gitPanel.pane));
    if (entry.profile) object["profile"] = *entry.profile;
    return object;
}

} // namespace

// Strings have to be valid UTF-8, because `dump` throws on other bytes.
std::string encode(const std::vector<SavedTabs>& windows)
{
    json root = json::object();
    root["version"] = 2;
    json list = json::array();
    for (const auto& window : windows) {
        json object = json::object();
        json tabs = json::array();
        for (const auto& entry : window.tabs) tabs.push_back(tabObject(entry));
        object["tabs"] = std::move(tabs);
        if (window.selectedIndex) object["selectedIndex"] = *window.selectedIndex;
        list.push_back(std::move(object));
    }
    root["windows"] = std::move(list);
    // nlohmann's objects keep their keys sorted and it never escapes "/".
    return root.dump(2) + "\n";
}

std::vector<SavedTabs> decode(std::string_view text)
{
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception&) {
        // Parser exceptions are turned into the `std::runtime_error` that callers are promised, as
        // nlohmann's exceptions do not derive from it.
        malformed("not JSON");
    }
    if (!root.is_object()) malformed("not a JSON object");
    auto version = root.find("version");
    // The version must be an integer, but its value does not choose the layout: the presence of a
    // non-null "windows" does.
    if (version == root.end() || !version->is_number_integer()) malformed("no integer version");
    std::vector<SavedTabs> windows;
    if (auto list = value(root, "windows")) {
        if (!list->is_array()) malformed("a list of windows was expected");
        if (list->size() > SavedTabs::maxWindows)
            log.error("The saved tabs held {} windows; restoring the first {}", list->size(), SavedTabs::maxWindows);
        for (const auto& window : *list) {
            if (windows.size() == SavedTabs::maxWindows) break;
            if (!window.is_object()) malformed("a window object was expected");
            auto tabs = value(window, "tabs");
            // In this layout each window needs its "tabs", whereas the older layout below accepts
            // a missing list as a window with no tabs.
            if (!tabs) malformed("a window without tabs");
            // The selected index is passed on as read and not compared with the number of tabs
            // kept, so whoever uses it has to check its range.
            windows.emplace_back(entries(tabs), optionalInteger(window, "selectedIndex"));
        }
        return windows;
    }
    windows.emplace_back(entries(value(root, "tabs")), optionalInteger(root, "selectedIndex"));
    return windows;
}

} // namespace SavedTabsDTO

} // namespace korvel
