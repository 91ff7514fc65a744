/*
 * Turns byte counts, dates, lengths and catalog keys into the strings and numbers the sidebar
 * shows. Dates go through ICU with the default locale read at the call, so a changed default shows
 * in the next text. When ICU reports a failure, the date functions here return an empty string.
 */
#include "Vexo/Sidebar/SidebarText.h"

#include "Platform/Text/Text.h"
#include "Resources/Localized.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

namespace korvel {

namespace {

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Three significant digits without trailing zeros: 1.23, 10.5, 123.
std::string significant(double value)
{
    // The decimals are picked before rounding, so 9.999 takes two, prints as "10.00" and is
    // trimmed to "10".
    int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // Whole numbers skip the trimming; without this test "100" would lose its zeros and become
    // "1".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

UDate icuDate(SidebarDate date)
{
    // UDate is a double counting milliseconds since the Unix epoch.
    return UDate(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

std::string formatted(SidebarDate date, const char* skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    // The skeleton names the fields wanted; the locale decides their order and separators.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString::fromUTF8(skeleton), icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) return {};
    icu::UnicodeString out;
    format->format(icuDate(date), out);
    return utf8(out);
}

bool sameDay(SidebarDate a, SidebarDate b)
{
    // Compares calendar days in the local time zone, so 23:59 and 00:01 differ though two minutes
    // apart.
    std::time_t ta = std::chrono::system_clock::to_time_t(a), tb = std::chrono::system_clock::to_time_t(b);
    std::tm la{}, lb{};
    localtime_r(&ta, &la);
    localtime_r(&tb, &lb);
    return la.tm_year == lb.tm_year && la.tm_yday == lb.tm_yday;
}

} // namespace

std::string fileSizeText(int64_t bytes)
{
    if (bytes == 0) return localized("byteCount.zero");
    if (bytes == 1) return localized("byteCount.byte");
    if (bytes < 1000) return localizedFormat("byteCount.bytes %lld", static_cast<long long>(bytes));
    static constexpr const char* units[] = {"byteCount.kilobytes %@", "byteCount.megabytes %@", "byteCount.gigabytes %@",
                                            "byteCount.terabytes %@"};
    double value = double(bytes) / 1000;
    size_t unit = 0;
    // Rounding decides the unit: 999,999 bytes read "1 MB", not "1000 KB".
    while (unit + 1 < std::size(units) && std::stod(significant(value)) >= 1000) {
        // 999,999 bytes start as 999.999, which rounds to "1000"; dividing again gives 0.999999,
        // shown as "1" in megabytes.
        value /= 1000;
        ++unit;
    }
    // Terabytes are the last unit, so larger values stay there with four or more digits.
    return localizedFormat(units[unit], significant(value));
}

std::string inspectorDateText(std::optional<SidebarDate> date, SidebarDate now)
{
    if (!date) return "\u2013";
    if (sameDay(*date, now)) return localizedFormat("inspector.today %@", text::hourMinuteText(*date));
    return formatted(*date, "dMMMy");
}

std::string relativeDateText(SidebarDate date, SidebarDate now)
{
    using namespace std::chrono;
    double seconds = duration_cast<duration<double>>(date - now).count();
    double magnitude = std::fabs(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = magnitude;
    if (magnitude >= 365 * 86400.0) unit = UDAT_REL_UNIT_YEAR, amount = magnitude / (365.2425 * 86400);
    else if (magnitude >= 30 * 86400.0) unit = UDAT_REL_UNIT_MONTH, amount = magnitude / (30.436875 * 86400);
    else if (magnitude >= 7 * 86400.0) unit = UDAT_REL_UNIT_WEEK, amount = magnitude / (7 * 86400.0);
    else if (magnitude >= 86400.0) unit = UDAT_REL_UNIT_DAY, amount = magnitude / 86400;
    else if (magnitude >= 3600.0) unit = UDAT_REL_UNIT_HOUR, amount = magnitude / 3600;
    else if (magnitude >= 60.0) unit = UDAT_REL_UNIT_MINUTE, amount = magnitude / 60;
    // An unfinished unit is dropped: 119 minutes is 1.98 hours and counts as 1.
    double whole = std::floor(amount);
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    // The sign gives the direction. It is put back after flooring, because flooring -1.5 itself
    // would give -2.
    formatter.formatNumeric(seconds < 0 ? -whole : whole, unit, out, status);
    return U_FAILURE(status) ? std::string() : utf8(out);
}

double terminalScaled(double n, const Theme& theme)
{
    // Dividing by the look's scale takes that scale out of the size; with size 13 and scale 1, n
    // comes back rounded.
    return std::round(n * theme.terminalFont.size / theme.terminalFontScale / 13);
}

std::string lookKey(std::string_view key, const Theme& theme)
{
    return std::string(key) + (theme.name == Theme::Name::minimal ? ".minimal" : ".classic");
}

std::string upperCased(std::string_view text)
{
    // The length is passed along, so the view needs no terminating zero. Upper-casing can lengthen
    // the text: "ß" becomes "SS".
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    unicode.toUpper(icu::Locale::getDefault());
    return utf8(unicode);
}

} // namespace korvel
