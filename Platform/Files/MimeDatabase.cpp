/*
 * Finds MIME types and their descriptions through GIO, whose content type strings are converted to
 * MIME types before they are returned. For a path, the item's status comes first, then a guess
 * from the name, and the content is read only when GIO calls that guess uncertain. Failures end in
 * "application/octet-stream" for types and in an empty string for descriptions. The set of known
 * types is built once and shared by later calls.
 */
#include "Platform/Files/MimeDatabase.h"

#include "Platform/Files/FileSystem.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <unordered_set>

namespace korvel {

namespace {

// As much as GIO itself reads of a file to sniff its type.
constexpr size_t headLimit = 4096;

// GIO hands over newly allocated strings that must go back through g_free, not delete.
struct GFreeing {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeing>;

// Takes over the string and frees it on return.
std::string mimeTypeOf(GText contentType)
{
    if (!contentType)
        return "application/octet-stream";
    GText mime(g_content_type_get_mime_type(contentType.get()));
    return mime ? std::string(mime.get()) : "application/octet-stream";
}

// The types the database defines, aliases included (GIO describes any other as "<type> type").
const std::unordered_set<std::string>& knownTypes()
{
    // Filled by the first call; the language makes concurrent first calls wait for it. The set is
    // never destroyed, so it stays usable while other statics are torn down at exit.
    static const auto* known = [] {
        auto* types = new std::unordered_set<std::string>;
        GList* registered = g_content_types_get_registered();
        for (GList* item = registered; item; item = item->next) {
            // Stored in both forms, so a lookup succeeds with the content type as well as with its
            // MIME type.
            types->insert(static_cast<const char*>(item->data));
            GText mime(g_content_type_get_mime_type(static_cast<const char*>(item->data)));
            if (mime)
                types->insert(mime.get());
        }
        g_list_free_full(registered, g_free);
        return types;
    }();
    return *known;
}

} // namespace

const MimeDatabase& MimeDatabase::shared()
{
    static const MimeDatabase database;
    return database;
}

std::string MimeDatabase::typeOf(std::string_view fileName, std::string_view head, bool haveHead) const
{
    // A view need not end in a null byte, but GIO expects a C string.
    const std::string name(fileName);
    gboolean uncertain = FALSE;
    // A null pointer tells GIO that the name or the content is not known. haveHead keeps an empty
    // file, whose head is known to be empty, apart from a file that could not be read.
    GText type(g_content_type_guess(name.empty() ? nullptr : name.c_str(),
        haveHead ? reinterpret_cast<const guchar*>(head.data()) : nullptr, haveHead ? head.size() : 0, &uncertain));
    return mimeTypeOf(std::move(type));
}

std::string MimeDatabase::typeOfFile(const std::string& path) const
{
    // Links are followed, so a broken one has no status and gets the general type.
    const auto item = files::status(path);
    if (!item)
        return "application/octet-stream";
    if (item->type == files::ItemStatus::Type::folder)
        return "inode/directory";
    if (item->type != files::ItemStatus::Type::regular) {
        // ItemStatus puts all these kinds under other, so a second stat tells them apart. They are
        // never opened.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISFIFO(st.st_mode)) return "inode/fifo";
            if (S_ISCHR(st.st_mode)) return "inode/chardevice";
            if (S_ISBLK(st.st_mode)) return "inode/blockdevice";
            if (S_ISSOCK(st.st_mode)) return "inode/socket";
        }
        return "application/octet-stream";
    }
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The name alone when it is unambiguous; the content only when it is needed.
    gboolean uncertain = FALSE;
    GText byName(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    if (byName && !uncertain)
        return mimeTypeOf(std::move(byName));
    // If the file cannot be read, head is empty and typeOf falls back on the name alone, however
    // uncertain.
    const auto head = files::readPrefix(path, headLimit);
    return typeOf(name, head.value_or(std::string()), head.has_value());
}

std::string MimeDatabase::description(const std::string& type) const
{
    // GIO makes up a text for types it does not know; the check keeps that text from reaching
    // callers.
    if (!knownTypes().contains(type))
        return {};
    GText text(g_content_type_get_description(type.c_str()));
    return text ? std::string(text.get()) : std::string();
}

} // namespace korvel
