#include "Resources/StringCatalog.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace korvel {

namespace {

const Logger log{"StringCatalog"};

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const StringCatalog>& sharedSlot() {
    static std::shared_ptr<const StringCatalog> catalog;
    return catalog;
}

} // namespace

StringCatalog StringCatalog::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("The string catalog " + file.string() + " cannot be read");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw std::runtime_error("The string catalog " + file.string() + " is not valid JSON: " + error.what());
    }
    if (!json.is_object())
        throw std::runtime_error("The string catalog " + file.string() + " is not a JSON object");
    std::map<std::string, std::string, std::less<>> entries;
    std::map<std::string, Forms, std::less<>> plurals;
    for (auto& [key, value] : json.items()) {
        if (value.is_string()) {
            entries.emplace(key, value.get<std::string>());
            continue;
        }
        if (!value.is_object() || !value.contains("other"))
            throw std::runtime_error("The string catalog's value for " + key + " is neither text nor plural forms with \"other\"");
        Forms forms;
        for (auto& [category, form] : value.items()) {
            if (!isPluralCategory(category) || !form.is_string())
                throw std::runtime_error("The string catalog's plural form " + category + " of " + key + " is not a category's text");
            forms.emplace(category, form.get<std::string>());
        }
        plurals.emplace(key, std::move(forms));
    }
    return StringCatalog(std::move(entries), std::move(plurals));
}

bool StringCatalog::isPluralCategory(std::string_view name) {
    for (std::string_view category : {"zero", "one", "two", "few", "many", "other"})
        if (name == category)
            return true;
    return false;
}

std::optional<std::string> StringCatalog::find(std::string_view key) const {
    return find(key, "other");
}

std::optional<std::string> StringCatalog::find(std::string_view key, std::string_view category) const {
    if (auto it = entries_.find(key); it != entries_.end())
        return it->second;
    auto counted = plurals_.find(key);
    if (counted == plurals_.end())
        return std::nullopt;
    auto form = counted->second.find(category);
    if (form == counted->second.end())
        form = counted->second.find("other");
    if (form == counted->second.end())
        return std::nullopt;
    return form->second;
}

const StringCatalog& StringCatalog::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        const auto file = paths::shareDir() / "strings.json";
        try {
            slot = std::make_shared<const StringCatalog>(load(file));
        } catch (const std::exception& error) {
            // Without a catalog every text shows its key: the interface stays usable.
            log.error("Loading the string catalog failed: {}", error.what());
            slot = std::make_shared<const StringCatalog>();
        }
    }
    return *slot;
}

namespace {
void replaceShared(std::shared_ptr<const StringCatalog> catalog) {
    // Replaced catalogs are kept alive so references handed out stay valid.
    static std::vector<std::shared_ptr<const StringCatalog>> retired;
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (slot)
        retired.push_back(slot);
    slot = std::move(catalog);
}
} // namespace

void StringCatalog::setShared(StringCatalog catalog) {
    replaceShared(std::make_shared<const StringCatalog>(std::move(catalog)));
}

void StringCatalog::resetShared() {
    replaceShared(nullptr);
}

} // namespace korvel
