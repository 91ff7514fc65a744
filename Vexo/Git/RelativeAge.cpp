#include "Vexo/Git/RelativeAge.h"

#include <cmath>
#include <memory>

namespace korvel {

namespace {

UDate icuDate(GitDate date)
{
    return std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
}

UDate startOfDay(icu::Calendar& calendar, UDate date, UErrorCode& status)
{
    calendar.setTime(date, status);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    return calendar.getTime(status);
}

} // namespace

RelativeAge relativeAge(GitDate date, GitDate now, const icu::Calendar& calendar)
{
    using Kind = RelativeAge::Kind;
    std::unique_ptr<icu::Calendar> work(calendar.clone());
    UErrorCode status = U_ZERO_ERROR;
    UDate from = icuDate(date);
    UDate to = icuDate(now);

    UDate nowDay = startOfDay(*work, to, status);
    startOfDay(*work, from, status);
    int days = work->fieldDifference(nowDay, UCAL_DATE, status);
    if (U_FAILURE(status))
        days = 0;

    if (days < 1) {
        auto minutes = static_cast<long long>(std::trunc((to - from) / 1000.0)) / 60;
        if (minutes <= 0)
            return {Kind::now, 0};
        if (minutes < 60)
            return {Kind::minutes, static_cast<int>(minutes)};
        return {Kind::hours, static_cast<int>(minutes / 60)};
    }
    if (days == 1)
        return {Kind::yesterday, 0};
    if (days <= 6)
        return {Kind::days, days};
    if (days <= 13)
        return {Kind::lastWeek, 0};

    status = U_ZERO_ERROR;
    work->setTime(from, status);
    int years = work->fieldDifference(to, UCAL_YEAR, status);
    int months = work->fieldDifference(to, UCAL_MONTH, status);
    if (U_FAILURE(status))
        years = months = 0;
    if (years == 1)
        return {Kind::lastYear, 0};
    if (years != 0)
        return {Kind::years, years};
    if (months == 1)
        return {Kind::lastMonth, 0};
    if (months != 0)
        return {Kind::months, months};
    return {Kind::weeks, days / 7};
}

RelativeAge relativeAge(GitDate date, GitDate now)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar)
        return {};
    return relativeAge(date, now, *calendar);
}

} // namespace korvel
