/*
 * Picks the catalog text for an age by its kind, filling in the count where the wording has a
 * number.
 */
#include "Vexo/GitPanel/RelativeAgeText.h"

#include "Resources/Localized.h"

namespace korvel {

std::string relativeAgeText(RelativeAge age)
{
    auto count = static_cast<long long>(age.count);
    // Kinds such as yesterday or lastWeek ignore the count. There is no default label, so
    // compilers that warn about unhandled enum values can point out a kind added later.
    switch (age.kind) {
    case RelativeAge::Kind::now: return localized("gitPanel.age.now");
    case RelativeAge::Kind::minutes: return localizedFormat("gitPanel.age.minutes ", count);
    case RelativeAge::Kind::hours: return localizedFormat("gitPanel.age.hours ", count);
    case RelativeAge::Kind::yesterday: return localized("gitPanel.age.yesterday");
    case RelativeAge::Kind::days: return localizedFormat("gitPanel.age.days ", count);
    case RelativeAge::Kind::lastWeek: return localized("gitPanel.age.lastWeek");
    case RelativeAge::Kind::weeks: return localizedFormat("gitPanel.age.weeks ", count);
    case RelativeAge::Kind::lastMonth: return localized("gitPanel.age.lastMonth");
    case RelativeAge::Kind::months: return localizedFormat("gitPanel.age.months ", count);
    case RelativeAge::Kind::lastYear: return localized("gitPanel.age.lastYear");
    case RelativeAge::Kind::years: return localizedFormat("gitPanel.age.years ", count);
    }
    // Reached only by a value no case names, which then reads as now.
    return localized("gitPanel.age.now");
}

} // namespace korvel
