#pragma once

#include "Vexo/Git/GitDate.h"

#include <unicode/calendar.h>

namespace korvel {

// The age of a date against the current time, as the commit and stash rows show it.
struct RelativeAge {
    enum class Kind { now, minutes, hours, yesterday, days, lastWeek, weeks, lastMonth, months, lastYear, years };

    Kind kind = Kind::now;
    int count = 0; // for minutes, hours, days, weeks, months, years

    bool operator==(const RelativeAge&) const = default;
};

// Days are counted between the starts of the two days in the calendar (its time zone).
RelativeAge relativeAge(GitDate date, GitDate now, const icu::Calendar& calendar);
// The same in the user's default calendar and time zone.
RelativeAge relativeAge(GitDate date, GitDate now);

} // namespace korvel
