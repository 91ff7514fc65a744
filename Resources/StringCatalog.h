#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A flat catalog of dotted keys and texts, as merged from Resources/Strings/*.json at build time.
// A counted text holds one form per plural category instead of one text:
//     "fileTab.lines %lld": {"one": "%lld line", "other": "%lld lines"}
// "other" is always present; the other categories ("zero", "one", "two", "few", "many") are there
// where the catalog's language tells them apart.
// The catalog is written in one language (English); translations into other languages, merged
// from Resources/Strings/<language>/*.json, hold the keys they translate and leave the rest to it.
class StringCatalog {
public:
    using Forms = std::map<std::string, std::string, std::less<>>;

    // The language the catalog's own texts are written in.
    static constexpr std::string_view baseLanguage = "en";

    // The categories a plural entry may name.
    static bool isPluralCategory(std::string_view name);

    StringCatalog() = default;
    explicit StringCatalog(std::map<std::string, std::string, std::less<>> entries,
                           std::map<std::string, Forms, std::less<>> plurals = {},
                           std::string language = std::string(baseLanguage))
        : entries_(std::move(entries)), plurals_(std::move(plurals)), language_(std::move(language)) {}

    // Throws std::runtime_error for an unreadable file, malformed JSON or a value that is not text.
    static StringCatalog load(const std::filesystem::path& file, std::string language = std::string(baseLanguage));

    const std::string& language() const { return language_; }

    // A counted text gives its "other" form here.
    std::optional<std::string> find(std::string_view key) const;
    // The form of a plural category ("one"), else "other"; a text that is not counted, as it is.
    std::optional<std::string> find(std::string_view key, std::string_view category) const;
    bool contains(std::string_view key) const { return entries_.find(key) != entries_.end() || plurals_.find(key) != plurals_.end(); }
    size_t size() const { return entries_.size() + plurals_.size(); }

    // A translation replaces the one of its language.
    void addTranslation(StringCatalog translation);
    const StringCatalog* translation(std::string_view language) const;

    // The text of a key for a reader of `language` ("de"): its translation where the catalog has
    // one, else the catalog's own text. A counted text takes the form of the count's plural
    // category in the language of the text found, so "0" reads as singular only in a French text.
    std::optional<std::string> text(std::string_view key, std::string_view language, std::optional<long long> count = std::nullopt) const;

    // The catalog localized() uses, loaded from shareDir() on first use: strings.json and its
    // translations strings.<language>.json.
    static const StringCatalog& shared();
    // Replaces the shared catalog (tests); resetShared() has the next use load the file again.
    static void setShared(StringCatalog catalog);
    static void resetShared();

private:
    std::map<std::string, std::string, std::less<>> entries_;
    std::map<std::string, Forms, std::less<>> plurals_;
    std::string language_ = std::string(baseLanguage);
    std::vector<StringCatalog> translations_;
};

} // namespace korvel
