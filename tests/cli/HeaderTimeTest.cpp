// The time in the header of backup and undo files: local, with its offset.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "cli/ServerBackup.h"

namespace vurn::cli {
namespace {

TEST(HeaderTime, OffsetInHoursAndMinutes) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 17;
    local.tm_hour = 5;
    local.tm_min = 30;
    const struct {
        long seconds;
        const char* text;
    } cases[] = {
        {0, "2026-12-17 05:30:00 +0000"},          {3600, "2026-12-17 05:30:00 +0100"},
        {-12600, "2026-12-17 05:30:00 -0330"},     {20700, "2026-12-17 05:30:00 +0545"},
        {50400, "2026-12-17 05:30:00 +1400"},      {-36000, "2026-12-17 05:30:00 -1000"},
        // A zone of seconds (an old local mean time) is cut to minutes; never "-0000".
        {-30, "2026-12-17 05:30:00 +0000"},        {-1850, "2026-12-17 05:30:00 -0030"},
    };
    for (const auto& c : cases) EXPECT_EQ(timeWithOffset(local, c.seconds), c.text) << c.seconds;
}

// The zone as the C library reads it from TZ, set for the test and put back.
class ZoneSet {
public:
    explicit ZoneSet(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        set(zone);
    }
    ~ZoneSet() { set(m_old ? m_old->c_str() : nullptr); }

private:
    static void set(const char* zone) {
#ifdef _WIN32
        ::_putenv_s("TZ", zone ? zone : "");
        ::_tzset();
#else
        if (zone)
            ::setenv("TZ", zone, 1);
        else
            ::unsetenv("TZ");
        ::tzset();
#endif
    }
    std::optional<std::string> m_old;
};

TEST(HeaderTime, LocalNowCarriesTheZonesOffset) {
    const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})");
    // POSIX zones count west positive: "XYZ-05:45" is 5 h 45 min east of UTC.
    const struct {
        const char* zone;
        const char* offset;
    } cases[] = {{"UTC0", "+0000"}, {"XYZ-05:45", "+0545"}, {"ABC+03:30", "-0330"}};
    for (const auto& c : cases) {
        const ZoneSet zone(c.zone);
        const std::string now = localNow();
        EXPECT_TRUE(std::regex_match(now, form)) << now;
        EXPECT_EQ(now.substr(now.size() - 5), c.offset) << c.zone << ": " << now;
    }
}

}  // namespace
}  // namespace vurn::cli
