#include "cli/ServerBackup.h"

#include <cstdio>
#include <ctime>

#include "cli/ObjectCheck.h"

namespace vurn::cli {

BackupEntry backupEntry(ObjectId id, const CVURN_CalObject& object, const std::string& name) {
    BackupEntry entry{id, object.stored.value_or(kNoCalibration), name, 0};
    if (!object.calibrated)
        entry.form = BackupEntry::NoCalibration;
    else if (checkObject(id, object).state == Finding::BadRecord)
        entry.form = BackupEntry::RawValues;
    return entry;
}

namespace {

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
long long daysFromCivil(long long year, int month, int day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The broken-down time as seconds, as if it were UTC.
long long secondsOf(const std::tm& tm) {
    return daysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday) * 86400 + tm.tm_hour * 3600LL +
           tm.tm_min * 60LL + tm.tm_sec;
}

}  // namespace

std::string utcNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// strftime's %z is no number on Windows (it names the zone there): the
// offset is the distance between the local and the UTC clock readings.
std::string localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{}, utc{};
    ::localtime_r(&now, &local);
    ::gmtime_r(&now, &utc);
    return timeWithOffset(local, static_cast<long>(secondsOf(local) - secondsOf(utc)));
}

std::string timeWithOffset(const std::tm& local, long offsetSeconds) {
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    const long minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    char offset[48];  // room for any long, as the compiler counts
    std::snprintf(offset, sizeof offset, " %c%02ld%02ld", offsetSeconds < 0 && minutes > 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + offset;
}

}  // namespace vurn::cli
