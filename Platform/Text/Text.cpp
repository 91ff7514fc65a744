#include "Platform/Text/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/plurrule.h>
#include <unicode/sortkey.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace korvel::text {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::string normalized(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU normalizer: ") + u_errorName(status));
    auto result = normalizer->normalize(unicode(text), status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU normalization: ") + u_errorName(status));
    return utf8(result);
}

// Creating a break iterator loads rules; each thread keeps one.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it)
            throw std::runtime_error(std::string("ICU break iterator: ") + u_errorName(status));
        return it;
    }();
    return *iterator;
}

// Calls fn(byteOffset, utf16Units) for each code point; an ill-formed sequence is one U+FFFD.
template<class F>
void forEachCodePoint(std::string_view text, F fn) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (!fn(static_cast<size_t>(start), static_cast<size_t>(i), c))
            return;
    }
}

size_t unitsOf(UChar32 c) {
    return c < 0 ? 1 : static_cast<size_t>(U16_LENGTH(c));
}

} // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    return nfd(a) == nfd(b);
}

std::string nfc(std::string_view text) { return normalized(text, &icu::Normalizer2::getNFCInstance); }

std::string nfd(std::string_view text) { return normalized(text, &icu::Normalizer2::getNFDInstance); }

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> result;
    if (text.empty())
        return result;
    UErrorCode status = U_ZERO_ERROR;
    // UTF-8 text: the iterator's offsets are byte offsets.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU text: ") + u_errorName(status));
    auto& iterator = characterIterator();
    iterator.setText(ut, status);
    if (U_FAILURE(status)) {
        utext_close(ut);
        throw std::runtime_error(std::string("ICU break iterator: ") + u_errorName(status));
    }
    int32_t start = iterator.first();
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next())
        result.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    // Don't leave the iterator pointing at text that goes away.
    iterator.setText(icu::UnicodeString());
    utext_close(ut);
    return result;
}

size_t graphemeCount(std::string_view text) { return graphemes(text).size(); }

size_t utf16Length(std::string_view text) {
    size_t units = 0;
    forEachCodePoint(text, [&](size_t, size_t, UChar32 c) {
        units += unitsOf(c);
        return true;
    });
    return units;
}

size_t utf16ToUtf8Offset(std::string_view text, size_t utf16Offset) {
    size_t units = 0;
    size_t result = text.size();
    forEachCodePoint(text, [&](size_t start, size_t, UChar32 c) {
        const size_t next = units + unitsOf(c);
        if (utf16Offset < next) {
            result = start;
            return false;
        }
        units = next;
        return true;
    });
    return result;
}

size_t utf8ToUtf16Offset(std::string_view text, size_t utf8Offset) {
    size_t units = 0;
    forEachCodePoint(text, [&](size_t, size_t end, UChar32 c) {
        if (utf8Offset < end)
            return false;
        units += unitsOf(c);
        return true;
    });
    return units;
}

std::string integerText(long long value)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) return std::to_string(value);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    return text.toUTF8String(out);
}

std::string decimalText(double value, int fractionDigits)
{
    // One format per thread and number of digits, made again when the default locale changes:
    // the command chips format on every redraw.
    struct Made {
        std::unique_ptr<icu::NumberFormat> format;
        std::string localeName;
        int digits = -1;
    };
    thread_local Made made;
    const icu::Locale& locale = icu::Locale::getDefault();
    if (!made.format || made.localeName != locale.getName() || made.digits != fractionDigits) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
        if (U_FAILURE(status) || !format) return std::to_string(value);
        format->setMinimumFractionDigits(fractionDigits);
        format->setMaximumFractionDigits(fractionDigits);
        format->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
        made = {std::move(format), locale.getName(), fractionDigits};
    }
    icu::UnicodeString text;
    made.format->format(value, text);
    return utf8(text);
}

namespace {

// The locale whose conventions the user's texts follow. The C and POSIX locales (ICU's
// "en_US_POSIX") ask for no language's order: they get the root locale's, whose collation does
// not put every capital letter before every small one.
icu::Locale userLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    const std::string_view name = locale.getName();
    if (name.empty() || name == "c" || name == "C" || name == "POSIX" || name.starts_with("en_US_POSIX"))
        return icu::Locale::getRoot();
    return locale;
}

// One collator per thread, made again when the default locale changes.
icu::Collator& collator() {
    thread_local std::unique_ptr<icu::Collator> collator;
    thread_local std::string localeName;
    const icu::Locale locale = userLocale();
    if (!collator || localeName != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made)
            throw std::runtime_error(std::string("ICU collator: ") + u_errorName(status));
        // Secondary strength: "a" and "A" equal, "e" and "é" not.
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        made->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("ICU collator: ") + u_errorName(status));
        collator = std::move(made);
        localeName = locale.getName();
    }
    return *collator;
}

} // namespace

std::string collationKey(std::string_view text) {
    auto& order = collator();
    const auto u = unicode(text);
    std::string key(64, '\0');
    for (;;) {
        const int32_t length = order.getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        if (length <= 0)
            return {};
        if (static_cast<size_t>(length) <= key.size()) {
            // The key ends with a zero byte, which comparing needs no more than the string's end.
            key.resize(static_cast<size_t>(length) - 1);
            return key;
        }
        key.assign(static_cast<size_t>(length), '\0');
    }
}

std::string localeLanguage() {
    const std::string_view language = icu::Locale::getDefault().getLanguage();
    return language.empty() ? "en" : std::string(language);
}

std::string pluralCategory(long long count, std::string_view language) {
    // English, the catalog's own language, needs no rules engine: one for 1 and -1, other for the
    // rest. Loading the engine and its data costs the process about half a megabyte.
    if (language == "en")
        return count == 1 || count == -1 ? "one" : "other";
    thread_local std::unique_ptr<icu::PluralRules> rules;
    thread_local std::string rulesLanguage;
    if (!rules || rulesLanguage != language) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> made(icu::PluralRules::forLocale(icu::Locale(std::string(language).c_str()), status));
        if (U_FAILURE(status) || !made)
            return "other";
        rules = std::move(made);
        rulesLanguage = language;
    }
    // Whole numbers: a double holds every count's category exactly.
    return utf8(rules->select(static_cast<double>(count)));
}

namespace {

UDate icuDate(std::chrono::system_clock::time_point time) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::string formatted(const icu::DateFormat& format, std::chrono::system_clock::time_point time) {
    icu::UnicodeString text;
    format.format(icuDate(time), text);
    return utf8(text);
}

} // namespace

std::string hourMinuteText(std::chrono::system_clock::time_point time) {
    const icu::Locale& locale = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return {};
    // "j" is the locale's own hour (12- or 24-hour, with its day period); two of them ask for two
    // digits, which the generator keeps only when told to.
    auto pattern = generator->getBestPattern(icu::UnicodeString(u"jjmm"), UDATPG_MATCH_HOUR_FIELD_LENGTH, status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    return formatted(format, time);
}

std::string abbreviatedDateText(std::chrono::system_clock::time_point time) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (!format)
        return {};
    return formatted(*format, time);
}

std::string lowercased(std::string_view text) {
    auto u = unicode(text);
    u.toLower(icu::Locale::getRoot());
    return utf8(u);
}

std::string uppercased(std::string_view text) {
    auto u = unicode(text);
    u.toUpper(icu::Locale::getRoot());
    return utf8(u);
}

std::string caseFolded(std::string_view text) {
    auto u = unicode(text);
    u.foldCase();
    return utf8(u);
}

bool isValidUtf8(std::string_view text) {
    bool valid = true;
    forEachCodePoint(text, [&](size_t, size_t, UChar32 c) {
        valid = c >= 0;
        return valid;
    });
    return valid;
}

std::string repairingUtf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    forEachCodePoint(text, [&](size_t start, size_t end, UChar32 c) {
        if (c < 0)
            result += "\xEF\xBF\xBD";
        else
            result.append(text.substr(start, end - start));
        return true;
    });
    return result;
}

std::string desktopEntryString(std::string_view value)
{
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped.push_back(c);
        }
    }
    return escaped;
}

std::string desktopExecArgument(std::string_view program, bool alwaysQuoted)
{
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quoted = alwaysQuoted || program.find_first_of(reserved) != std::string_view::npos;
    std::string argument = quoted ? "\"" : "";
    for (char c : program) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            argument.push_back('\\');
        // Field codes start with %.
        if (c == '%')
            argument.push_back('%');
        argument.push_back(c);
    }
    if (quoted)
        argument += "\"";
    return desktopEntryString(argument);
}

} // namespace korvel::text
