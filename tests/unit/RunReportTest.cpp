#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>

#include "app/RunReport.h"

namespace {

// Local time in a zone, its offset as ISO 8601 writes it: whole and half
// hours, both sides of UTC, summer time, and a year that differs from UTC's.
TEST(RunReport, TimesCarryTheirOffsetFromUtc) {
    struct Case {
        const char* tz;
        std::time_t t;
        const char* expected;
    };
    const std::time_t winter = 1766102400;   // 2025-12-19 00:00:00 UTC
    const std::time_t summer = 1750291200;   // 2025-06-19 00:00:00 UTC
    const std::time_t newYear = 1767223800;  // 2025-12-31 23:30:00 UTC
    const Case cases[] = {
        {"UTC0", winter, "2025-12-19T00:00:00+00:00"},
        {"IST-5:30", winter, "2025-12-19T05:30:00+05:30"},
        {"NST3:30", winter, "2025-12-18T20:30:00-03:30"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", summer, "2025-06-19T02:00:00+02:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", newYear, "2026-01-01T00:30:00+01:00"},
    };
    const char* const saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(isoTime(c.t), c.expected);
    }
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// A driver's message that is not UTF-8 still gives a report a script can read.
TEST(RunReport, TextThatIsNotUtf8IsReplacedNotLost) {
    RunReport report;
    report.mode = "default";
    report.result = "failed";
    report.exitCode = 2;
    report.error = "SQL Error: State = 08001 Message = caf\xe9";
    const auto json = nlohmann::json::parse(reportJson(report));
    EXPECT_EQ(json["error"], "SQL Error: State = 08001 Message = caf\xef\xbf\xbd");
    EXPECT_EQ(json["tables"], nlohmann::json::array());
}

// What takes the report's place during a run, other than a regular file,
// stays: the report is not written, and nothing is left beside it.
TEST(RunReport, WhatTookTheReportsPlaceMeanwhileStays) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/dv-report-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const fs::path folder = pattern;
    const fs::path report = folder / "r.json";
    prepareReport(report, {});
    ASSERT_EQ(mkfifo(report.c_str(), 0600), 0);
    try {
        writeReport(report, "{}\n");
        ADD_FAILURE() << "written over a FIFO";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), "Error: Can't write report file " + report.string() + ": File exists");
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(report)));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

}  // namespace
