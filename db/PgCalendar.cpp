/*
 * Converts between calendar dates and Julian day numbers using integer arithmetic only, the way
 * the server's own routines do, and gives month lengths. For example, julianToDate(2451545) yields
 * 2000, 1, 1: it adds 32044, takes 16 whole 146097-day cycles, lands on day 429 of the shifted
 * year, and 429·2141/65536 = 14 gives month (14+10)%12+1 = 1, day 429−428 = 1.
 */
#include "PgCalendar.h"

namespace db {

namespace {

// 1900 is not a leap year, being divisible by 100 but not by 400; 2000 is one.
bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace

int dateToJulian(int year, int month, int day) {
    if (month > 2) {
        month += 1;
        year += 4800;
    } else {
        month += 13;
        year += 4799;
    }
    // Trace for 2000-01-01: month becomes 14, year 6799, century 67. Then 6799·365−32167 =
    // 2449468, plus 1699−67+16, plus 7834·14/256 = 428, plus day 1, gives 2451545.
    const int century = year / 100;
    int julian = year * 365 - 32167;
    julian += year / 4 - century + century / 4;
    julian += 7834 * month / 256 + day;
    return julian;
}

void julianToDate(int julianDay, int& year, int& month, int& day) {
    unsigned int julian = static_cast<unsigned int>(julianDay) + 32044;
    unsigned int quad = julian / 146097;
    const unsigned int extra = (julian - quad * 146097) * 4 + 3;
    julian += 60 + quad * 3 + extra / 146097;
    quad = julian / 1461;
    julian -= quad * 1461;
    int y = static_cast<int>(julian * 4 / 1461);
    julian = ((y != 0) ? ((julian + 305) % 365) : ((julian + 306) % 366)) + 123;
    y += static_cast<int>(quad * 4);
    year = y - 4800;
    quad = julian * 2141 / 65536;
    day = static_cast<int>(julian - 7834 * quad / 256);
    month = static_cast<int>((quad + 10) % 12 + 1);
}

// month must lie in 1 to 12, because it indexes kDays directly.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace db
