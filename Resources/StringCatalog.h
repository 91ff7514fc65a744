#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// A flat catalog of dotted keys and texts, as merged from Resources/Strings/*.json at build time.
// A counted text holds one form per plural category instead of one text:
//     "fileTab.lines %lld": {"one": "%lld line", "other": "%lld lines"}
// "other" is always present; the other categories ("zero", "one", "two", "few", "many") are there
// where the catalog's language tells them apart.
class StringCatalog {
public:
    using Forms = std::map<std::string, std::string, std::less<>>;

    // The categories a plural entry may name.
    static bool isPluralCategory(std::string_view name);

    StringCatalog() = default;
    explicit StringCatalog(std::map<std::string, std::string, std::less<>> entries,
                           std::map<std::string, Forms, std::less<>> plurals = {})
        : entries_(std::move(entries)), plurals_(std::move(plurals)) {}

    // Throws std::runtime_error for an unreadable file, malformed JSON or a value that is not text.
    static StringCatalog load(const std::filesystem::path& file);

    // A counted text gives its "other" form here.
    std::optional<std::string> find(std::string_view key) const;
    // The form of a plural category ("one"), else "other"; a text that is not counted, as it is.
    std::optional<std::string> find(std::string_view key, std::string_view category) const;
    bool contains(std::string_view key) const { return entries_.find(key) != entries_.end() || plurals_.find(key) != plurals_.end(); }
    size_t size() const { return entries_.size() + plurals_.size(); }

    // The catalog localized() uses, loaded from shareDir() on first use.
    static const StringCatalog& shared();
    // Replaces the shared catalog (tests); resetShared() has the next use load the file again.
    static void setShared(StringCatalog catalog);
    static void resetShared();

private:
    std::map<std::string, std::string, std::less<>> entries_;
    std::map<std::string, Forms, std::less<>> plurals_;
};

} // namespace korvel
