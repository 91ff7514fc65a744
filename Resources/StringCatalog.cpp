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
    for (auto& [key, value] : json.items()) {
        if (!value.is_string())
            throw std::runtime_error("The string catalog's value for " + key + " is not text");
        entries.emplace(key, value.get<std::string>());
    }
    return StringCatalog(std::move(entries));
}

std::optional<std::string> StringCatalog::find(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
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
