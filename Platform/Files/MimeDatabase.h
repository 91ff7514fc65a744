#pragma once

#include <string>
#include <string_view>

namespace korvel {

// File kinds from the freedesktop shared MIME database, looked up through GIO's content types:
// the same answers (and descriptions) as the desktop's file manager.
class MimeDatabase {
public:
    static const MimeDatabase& shared();

    // The MIME type of the item at path (links followed): by name, then by content.
    std::string typeOfFile(const std::string& path) const;
    // The type a file name and its first bytes suggest.
    std::string typeOf(std::string_view fileName, std::string_view head, bool haveHead = true) const;
    // The type's description in the user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); empty
    // when the database does not know the type.
    std::string description(const std::string& type) const;

private:
    MimeDatabase() = default;
};

} // namespace korvel
