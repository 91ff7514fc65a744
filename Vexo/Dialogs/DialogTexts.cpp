/*
 * Picks the classic or minimal form of a catalog text by adding a suffix to its key, and formats
 * times of day with ICU.
 */
#include "Vexo/Dialogs/DialogTexts.h"

#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace korvel {

std::string dialogLookKey(std::string_view key, const Theme& theme)
{
    return std::string(key) + (isClassicNamed(theme) ? ".classic" : ".minimal");
}

std::string dialogLookText(std::string_view key, const Theme& theme) { return localized(dialogLookKey(key, theme)); }

std::string shortTimeText(std::chrono::system_clock::time_point time)
{
    // The factory hands over ownership and may return null, in which case the text is empty.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format) return {};
    // UDate counts milliseconds since the Unix epoch.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(millis), text);
    std::string out;
    return text.toUTF8String(out);
}

} // namespace korvel
