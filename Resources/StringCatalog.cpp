/*
 * Reads catalogs from JSON into two maps, one of plain texts and one of plural forms, and answers
 * lookups from them. A lookup by language first settles which table holds the key, the translation
 * or the catalog itself, and then picks the plural form by that table's own language. One catalog
 * is shared by the whole process: it is built on first use from strings.json and the translations
 * beside it, behind a mutex. Replacing it retires the old one instead of freeing it, because
 * callers hold plain references.
 */
#include "Resources/StringCatalog.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Text/Text.h"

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

// Guards sharedSlot() and the list of retired catalogs. It is not recursive, so nothing run while
// it is held may call shared(), setShared() or resetShared().
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

// An empty slot means that the next shared() loads the files. Touch it only with sharedMutex()
// held.
std::shared_ptr<const StringCatalog>& sharedSlot() {
    static std::shared_ptr<const StringCatalog> catalog;
    return catalog;
}

} // namespace

StringCatalog StringCatalog::load(const std::filesystem::path& file, std::string language) {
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
        // Insisting on "other" here is what lets find() fall back to it for a category the entry
        // leaves out.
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
    return StringCatalog(std::move(entries), std::move(plurals), std::move(language));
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

// Plain texts are tried first and ignore the category. For forms "one" and "other", asking for
// "many" gives "other".
std::optional<std::string> StringCatalog::find(std::string_view key, std::string_view category) const {
    if (auto it = entries_.find(key); it != entries_.end())
        return it->second;
    auto counted = plurals_.find(key);
    if (counted == plurals_.end())
        return std::nullopt;
    auto form = counted->second.find(category);
    if (form == counted->second.end())
        form = counted->second.find("other");
    // Still needed after the fallback: the public constructor takes forms unchecked, so a catalog
    // built in code may lack "other".
    if (form == counted->second.end())
        return std::nullopt;
    return form->second;
}

// The old table goes as a whole, so keys that only it held read in the catalog's own language
// again. Pointers from translation() do not survive this call.
void StringCatalog::addTranslation(StringCatalog translation) {
    std::erase_if(translations_, [&](const StringCatalog& t) { return t.language_ == translation.language_; });
    translations_.push_back(std::move(translation));
}

const StringCatalog* StringCatalog::translation(std::string_view language) const {
    for (const auto& t : translations_)
        if (t.language_ == language)
            return &t;
    return nullptr;
}

// With 0 and a French translation of the key, the French rules give "one"; if French lacks the
// key, the table stays the English one and 0 gives "other".
std::optional<std::string> StringCatalog::text(std::string_view key, std::string_view language, std::optional<long long> count) const {
    const StringCatalog* table = this;
    if (language != language_)
        if (const StringCatalog* translated = translation(language); translated && translated->contains(key))
            table = translated;
    if (!count)
        return table->find(key);
    return table->find(key, text::pluralCategory(*count, table->language_));
}

namespace {

// The translations beside the catalog: strings.<language>.json. One that does not load is left
// out; its language reads the catalog's own texts.
void loadTranslations(StringCatalog& catalog, const std::filesystem::path& folder) {
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        constexpr std::string_view prefix = "strings.", suffix = ".json";
        // The length test keeps out "strings.json" itself: its 12 characters match both the prefix
        // (8) and the suffix (5) by sharing a dot, and the length computed below would wrap
        // around. "strings.de.json" has 15 and leaves "de".
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        std::string language = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (language.empty() || language == catalog.language())
            continue;
        try {
            catalog.addTranslation(StringCatalog::load(entry.path(), language));
        } catch (const std::exception& error) {
            log.error("Loading the string catalog's translation failed: {}", error.what());
        }
    }
}

} // namespace

// The lock is held through loading, so threads arriving meanwhile wait and get the same catalog.
const StringCatalog& StringCatalog::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        const auto file = paths::shareDir() / "strings.json";
        try {
            auto catalog = load(file);
            loadTranslations(catalog, file.parent_path());
            slot = std::make_shared<const StringCatalog>(std::move(catalog));
        } catch (const std::exception& error) {
            // Without a catalog every text shows its key: the interface stays usable.
            log.error("Loading the string catalog failed: {}", error.what());
            // Storing the empty catalog also keeps later calls from trying the file again until
            // resetShared().
            slot = std::make_shared<const StringCatalog>();
        }
    }
    return *slot;
}

namespace {
// Null empties the slot. Each replaced catalog stays in memory until the process ends, so this is
// not meant for frequent use.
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
