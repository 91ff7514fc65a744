#include "Platform/Files/TextOpening.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace korvel {

std::optional<std::filesystem::path> defaultApplication(const std::string& mimeType)
{
    GAppInfo* application = g_app_info_get_default_for_type(mimeType.c_str(), FALSE);
    if (!application)
        return std::nullopt;
    std::optional<std::filesystem::path> file;
    if (G_IS_DESKTOP_APP_INFO(application)) {
        if (const char* name = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(application)))
            file = name;
    }
    g_object_unref(application);
    return file;
}

} // namespace korvel
