/*
 * Prepares a command from the history for searching and for display. The constructor folds the
 * text once into UTF-16 units for the matcher; the line methods walk the text by grapheme
 * clusters, and the age is worded by ICU in the default locale. Apart from construction nothing
 * here changes a command, so its text and folded text agree as long as nobody assigns one without
 * the other.
 */
#include "Vexo/Workspace/HistoryCommand.h"

#include "Platform/Text/Text.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace korvel {

// Lowering replaces one unit by one unit, so an offset into the folded text is also an offset into
// the UTF-16 form of the original text. Letters outside A to Z, such as É, stay as they are.
std::u16string foldedUtf16(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    forEachScalar(text, [&](UChar32 c) {
        if (c <= 0xFFFF) {
            auto unit = static_cast<char16_t>(c);
            if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 32);
            units.push_back(unit);
        } else {
            units.push_back(static_cast<char16_t>(U16_LEAD(c)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
        return true;
    });
    return units;
}

// Folding must read `this->text`, since the parameter of the same name has been moved from by
// then. It also relies on `text` being declared before `foldedText`, because members are
// initialized in that order.
HistoryCommand::HistoryCommand(std::string text, std::optional<Date> ran)
    : text(std::move(text)), ran(ran), foldedText(foldedUtf16(this->text)) {}

namespace {

bool isLineBreakCluster(std::string_view cluster) {
    if (cluster.empty()) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(cluster.data());
    int32_t i = 0;
    UChar32 c;
    // The first scalar is enough to judge the cluster: CR LF forms a single cluster that starts
    // with CR.
    U8_NEXT_OR_FFFD(bytes, i, static_cast<int32_t>(cluster.size()), c);
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

std::string_view HistoryCommand::firstLine() const {
    for (const auto cluster : text::graphemes(text)) {
        // The cluster has to be a view into `text`, so that the pointer difference is the byte
        // offset of the break. The result points into this command and lasts no longer than its
        // text.
        if (isLineBreakCluster(cluster)) return std::string_view(text).substr(0, static_cast<size_t>(cluster.data() - text.data()));
    }
    return text;
}

int HistoryCommand::extraLineCount() const {
    int count = 0;
    // Breaks are counted, not lines, so a trailing one counts too: "ls\r\npwd\n" gives 2.
    for (const auto cluster : text::graphemes(text)) count += isLineBreakCluster(cluster) ? 1 : 0;
    return count;
}

std::optional<std::string> HistoryCommand::ranText(Date now) const {
    if (!ran) return std::nullopt;
    // A run time after now is replaced by now; every difference is then 0 and the formatter gets 0
    // seconds.
    const Date anchor = std::min(now, *ran);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status)) return std::nullopt;
    const auto millis = [](Date date) {
        return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    };
    // The largest calendar unit that differs picks the wording, as relative date formatters do.
    calendar->setTime(millis(anchor), status);
    const UDate target = millis(now);
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    const Step steps[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},     {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_MONTH, UDAT_REL_UNIT_WEEK}, {UCAL_DAY_OF_MONTH, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& step : steps) {
        // Weeks are counted as whole days over seven after the months.
        int32_t difference = 0;
        if (step.field == UCAL_WEEK_OF_MONTH) {
            // `fieldDifference` moves the calendar it is called on, so the days are counted on a
            // clone. With 17 days left, 17 / 7 gives 2 weeks; with 5 it gives 0, and the day step
            // still finds all 5 on the untouched calendar.
            std::unique_ptr<icu::Calendar> probe(calendar->clone());
            difference = probe->fieldDifference(target, UCAL_DAY_OF_MONTH, status) / 7;
            if (difference != 0) calendar->add(UCAL_DAY_OF_MONTH, difference * 7, status);
        } else {
            difference = calendar->fieldDifference(target, step.field, status);
        }
        if (U_FAILURE(status)) return std::nullopt;
        if (difference != 0) {
            // The difference runs forward from the run time to now, so the past needs the minus
            // sign: one day gives -1, "yesterday" in English.
            offset = -static_cast<double>(difference);
            unit = step.unit;
            break;
        }
    }
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_SHORT,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString result;
    formatter.format(offset, unit, result, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string utf8;
    result.toUTF8String(utf8);
    return utf8;
}

} // namespace korvel
