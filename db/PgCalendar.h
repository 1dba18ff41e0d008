#pragma once

#include <cstdint>

namespace db {

// The server's calendar: the proleptic Gregorian one, counted in Julian days.

// Days from the Julian day 0 to 2000-01-01, the server's epoch.
constexpr int kEpochJulianDay = 2451545;
constexpr int64_t kMicrosPerDay = INT64_C(86400000000);

// The server's date2j and j2date.
int dateToJulian(int year, int month, int day);
void julianToDate(int julianDay, int& year, int& month, int& day);

int daysInMonth(int year, int month);

}  // namespace db
