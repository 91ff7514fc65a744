#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// A flat catalog of dotted keys and texts, as merged from Resources/Strings/*.json at build time.
class StringCatalog {
public:
    StringCatalog() = default;
    explicit StringCatalog(std::map<std::string, std::string, std::less<>> entries) : entries_(std::move(entries)) {}

    // Throws std::runtime_error for an unreadable file, malformed JSON or a value that is not text.
    static StringCatalog load(const std::filesystem::path& file);

    std::optional<std::string> find(std::string_view key) const;
    bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }
    size_t size() const { return entries_.size(); }

    // The catalog localized() uses, loaded from shareDir() on first use.
    static const StringCatalog& shared();
    // Replaces the shared catalog (tests); resetShared() has the next use load the file again.
    static void setShared(StringCatalog catalog);
    static void resetShared();

private:
    std::map<std::string, std::string, std::less<>> entries_;
};

} // namespace korvel
