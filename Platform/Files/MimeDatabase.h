#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// File kinds from the freedesktop shared MIME database (globs2, magic, aliases and the per-type
// descriptions under <data dir>/mime), read without any toolkit.
class MimeDatabase {
public:
    // The database of $XDG_DATA_HOME and $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
    static const MimeDatabase& shared();
    explicit MimeDatabase(std::vector<std::filesystem::path> mimeFolders);
    ~MimeDatabase();

    // The MIME type of the item at path (links followed): by name, then by content.
    std::string typeOfFile(const std::string& path) const;
    // The type a file name and its first bytes suggest.
    std::string typeOf(std::string_view fileName, std::string_view head, bool haveHead = true) const;
    // The type's description in the user's language (LC_ALL, LC_MESSAGES, LANG); empty when the
    // database has none.
    std::string description(const std::string& type) const;
    std::string description(const std::string& type, const std::string& locale) const;

    struct Glob;
    struct MagicRule;
    struct MagicEntry;

private:
    std::vector<std::string> typesByName(std::string_view fileName) const;
    std::string typeByContent(std::string_view head, const std::vector<std::string>& candidates) const;
    std::string canonical(const std::string& type) const;
    void load();

    std::vector<std::filesystem::path> folders_;
    std::vector<Glob> globs_;
    std::vector<MagicEntry> magic_;
    std::map<std::string, std::string> aliases_;
    mutable std::mutex cacheMutex_;
    mutable std::map<std::string, std::string> descriptions_;
};

} // namespace korvel
