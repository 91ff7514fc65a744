/*
 * Looks up interface texts in the shared string catalog for the locale's language and fills in
 * their arguments. For a formatted text, catalogKey derives the key from the argument types,
 * localizedFor fetches the text with a count for its plural form, and formatCatalogText replaces
 * the placeholders. A failed lookup returns the key itself, after reportMissing has logged it. The
 * set of reported keys is kept between calls under a mutex.
 */
#include "Resources/Localized.h"

#include "Platform/Log/Logger.h"
#include "Platform/Text/Text.h"
#include "Resources/StringCatalog.h"

#include <charconv>
#include <mutex>
#include <set>

namespace korvel {

namespace {

const Logger log{"StringCatalog"};

// The lock covers just the set and is released before logging, so a slow log write does not hold
// up other threads.
void reportMissing(std::string_view key) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        std::lock_guard lock(mutex);
        if (reported.find(key) != reported.end())
            return;
        reported.emplace(key);
    }
    log.error("The string catalog has no text for the key \"{}\"", key);
}

std::string argumentText(const FormatArgument& argument) {
    if (auto* s = std::get_if<std::string>(&argument))
        return *s;
    // Relies on the variant having just two alternatives; with a third, std::get would throw here.
    return std::to_string(std::get<long long>(argument));
}

} // namespace

std::string localized(std::string_view key) {
    if (auto text = StringCatalog::shared().text(key, text::localeLanguage()))
        return *text;
    reportMissing(key);
    return std::string(key);
}

std::string localizedFor(std::string_view key, const std::vector<FormatArgument>& arguments) {
    // The first integer decides: for "a", 3, 7 the count is 3. Without an integer it stays empty.
    std::optional<long long> count;
    for (const auto& argument : arguments) {
        if (auto* number = std::get_if<long long>(&argument)) {
            count = *number;
            break;
        }
    }
    if (auto text = StringCatalog::shared().text(key, text::localeLanguage(), count))
        return *text;
    reportMissing(key);
    return std::string(key);
}

void preparePluralRules() {
    const StringCatalog& catalog = StringCatalog::shared();
    const std::string language = text::localeLanguage();
    // The result is dropped; the call matters for the rules it loads. The language falls back to
    // the catalog's own, as the texts do.
    text::pluralCategory(1, catalog.translation(language) ? language : catalog.language());
}

std::string localizedVariant(std::string_view key, std::string_view variant) {
    if (!variant.empty() && variant.front() == '.')
        variant.remove_prefix(1);
    // A variant of "" or "." goes straight to the plain key. A missing variant is not logged, as
    // the plain key may still have a text.
    if (!variant.empty()) {
        std::string variantKey = std::string(key) + "." + std::string(variant);
        if (auto text = StringCatalog::shared().text(variantKey, text::localeLanguage()))
            return *text;
    }
    return localized(key);
}

std::string formatCatalogText(std::string_view format, const std::vector<FormatArgument>& arguments) {
    std::string result;
    result.reserve(format.size() + 16 * arguments.size());
    size_t nextArgument = 0;
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            result += c;
            ++i;
            continue;
        }
        // Must precede placeholder parsing: "%%d" gives "%d", whereas otherwise the second percent
        // sign would start a placeholder.
        if (format.substr(i, 2) == "%%") {
            result += '%';
            i += 2;
            continue;
        }
        // Optional position: %2$@
        size_t j = i + 1;
        std::optional<size_t> position;
        size_t digitsEnd = j;
        while (digitsEnd < format.size() && format[digitsEnd] >= '0' && format[digitsEnd] <= '9')
            ++digitsEnd;
        // Digits count just before a '$': "%2$@" gives index 1, while "%5d" stays literal.
        if (digitsEnd > j && digitsEnd < format.size() && format[digitsEnd] == '$') {
            size_t value = 0;
            std::from_chars(format.data() + j, format.data() + digitsEnd, value);
            if (value >= 1)
                position = value - 1;
            j = digitsEnd + 1;
        }
        size_t length = 0;
        // j is at most format.size(), so after a trailing '%' substr returns an empty view instead
        // of throwing.
        if (format.substr(j, 1) == "@")
            length = 1;
        else if (format.substr(j, 3) == "lld")
            length = 3;
        else if (format.substr(j, 1) == "d")
            length = 1;
        if (length == 0) {
            // Not a placeholder: kept as it stands.
            result += c;
            ++i;
            continue;
        }
        // Positions leave nextArgument alone: "%2$@ %@" with "a", "b" gives "b a".
        const size_t index = position ? *position : nextArgument++;
        if (index < arguments.size())
            result += argumentText(arguments[index]);
        else
            result.append(format.substr(i, j + length - i)); // no argument: the placeholder stays visible
        i = j + length;
    }
    return result;
}

std::string catalogKey(std::string_view key, const std::vector<FormatArgument>& arguments) {
    if (arguments.empty() || key.find('%') != std::string_view::npos)
        return std::string(key);
    std::string full(key);
    for (const auto& argument : arguments) {
        // Testing for empty first keeps back() valid.
        if (full.empty() || full.back() != ' ')
            full += ' ';
        full += std::holds_alternative<std::string>(argument) ? "%@" : "%lld";
    }
    return full;
}

} // namespace korvel
