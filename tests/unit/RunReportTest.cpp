#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/ConnectionError.h"
#include "app/RunReport.h"
#include "db/MigrationPlan.h"
#include "db/RowError.h"
#include "db/ValueError.h"
#include "db/copy/PgSession.h"
#include "odbc/Diagnostics.h"

namespace {

using Json = nlohmann::json;
using Clock = RunReport::Clock;

// UTC to the millisecond, whatever the zone the program runs in: the first
// millisecond of the epoch, the last of a leap day, a year's turn.
TEST(RunReport, TimesAreUtcWithMilliseconds) {
    struct Case {
        std::int64_t ms;  // since the epoch
        const char* expected;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1766102400123, "2025-12-19T00:00:00.123Z"},
        {1709251199999, "2024-02-29T23:59:59.999Z"},
        {1767225599050, "2025-12-31T23:59:59.050Z"},
    };
    const char* const saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    for (const char* tz : {"UTC0", "IST-5:30", "NST3:30"}) {
        setenv("TZ", tz, 1);
        tzset();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tz) + " " + c.expected);
            EXPECT_EQ(isoTime(Clock::time_point(std::chrono::milliseconds(c.ms))), c.expected);
        }
    }
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The plan's tables, the second under way with `read` rows read and
// `logged` in the log.
RunReport copyingSecondTable(std::uint64_t read, std::uint64_t logged, bool rowsBegun) {
    RunReport report(Options{}, db::planFigures());
    report.copying = true;
    report.tablesCompleted = 1;
    report.tables[1].rowsRead = read;
    report.tables[1].rowsMigrated = logged;
    if (rowsBegun) report.tables[1].milliseconds = 5;
    return report;
}

// The failure object holds what the error and the run's figures tell, and
// only that: the place an error names, else the table under way and, for a
// database or map error among its rows, the row after the last one logged.
TEST(RunReport, FailureTellsWhereTheErrorWasMet) {
    struct Case {
        const char* what;
        std::exception_ptr error;
        bool rowsBegun;
        Json failure;
    };
    const std::string sqlError = "SQL Error: State = 23505 Code = 7 Message = duplicate";
    const Case cases[] = {
        {"a batch's rows",
         std::make_exception_ptr(db::RowError<std::runtime_error>(
             {"LoadedPositions", 1001, 2000, "23514", 7, sqlError})),
         true,
         {{"table", "LoadedPositions"},
          {"rows", {{"first", 1001}, {"last", 2000}}},
          {"sqlState", "23514"},
          {"nativeCode", 7},
          {"message", sqlError}}},
        {"a row placed, without a state",
         std::make_exception_ptr(db::RowError<std::runtime_error>(
             {"PoolOrders", 3, 3, "", 0, "the destination gave it PoolID 4, the run predicted 3"})),
         true,
         {{"table", "PoolOrders"},
          {"row", 3},
          {"message", "the destination gave it PoolID 4, the run predicted 3"}}},
        {"a value refused",
         std::make_exception_ptr(db::ValueError({.kind = db::ValueFault::Kind::TooLong,
                                                 .table = "ImportLog",
                                                 .row = 2,
                                                 .column = "ImportType",
                                                 .length = 40,
                                                 .limit = 32,
                                                 .state = "01004",
                                                 .nativeCode = 0})),
         true,
         {{"table", "ImportLog"},
          {"row", 2},
          {"sqlState", "01004"},
          {"nativeCode", 0},
          {"message",
           "Error: ImportType of row 2 in ImportLog holds 40 characters; the column "
           "takes 32 characters (State = 01004)"}}},
        {"a database error among the rows",
         std::make_exception_ptr(OdbcError(sqlError, "23505", 7)),
         true,
         {{"table", "GroupDesc"},
          {"row", 4},
          {"sqlState", "23505"},
          {"nativeCode", 7},
          {"message", sqlError}}},
        {"a database error before the rows",
         std::make_exception_ptr(OdbcError(sqlError, "42P01", 1)),
         false,
         {{"table", "GroupDesc"}, {"sqlState", "42P01"}, {"nativeCode", 1}, {"message", sqlError}}},
        {"a COPY session's error before the rows",
         std::make_exception_ptr(db::copy::SessionError(sqlError, "42P01", 1, std::nullopt)),
         false,
         {{"table", "GroupDesc"}, {"sqlState", "42P01"}, {"nativeCode", 1}, {"message", sqlError}}},
        {"a map error among the rows",
         std::make_exception_ptr(std::out_of_range("invalid map<K, T> key")),
         true,
         {{"table", "GroupDesc"}, {"row", 4}, {"message", "invalid map<K, T> key"}}},
        {"a stop", nullptr, true, {{"table", "GroupDesc"}, {"message", "Interrupted by SIGINT"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunReport report = copyingSecondTable(4, 3, c.rowsBegun);
        std::string text = c.failure["message"];
        if (c.error) {
            try {
                std::rethrow_exception(c.error);
            } catch (const std::exception& e) {
                text = e.what();
                report.fail("failed", text, std::current_exception());
            }
        } else {
            report.fail("interrupted", text);
        }
        const Json json = Json::parse(reportJson(report));
        EXPECT_EQ(json["failure"], c.failure);
        EXPECT_EQ(json["error"], text);
    }
    // Before the plan, or after its last table, no table was under way; a
    // side that cannot connect says which side it is.
    RunReport connecting(Options{}, db::planFigures());
    const std::string shown =
        "Error: Cannot connect to the destination data source ...: " + sqlError;
    connecting.fail("failed", shown,
                    std::make_exception_ptr(
                        ConnectionError(sqlError, shown, "destination", "DvDest", "08001", 101)));
    const Json json = Json::parse(reportJson(connecting));
    EXPECT_EQ(json["failure"], Json({{"side", "destination"},
                                     {"dataSource", "DvDest"},
                                     {"sqlState", "08001"},
                                     {"nativeCode", 101},
                                     {"message", sqlError}}));
    EXPECT_EQ(json["error"], shown);
}

// A row counts as migrated once the destination holds it for good: in one
// transaction only after the COMMIT; what was sent is told either way.
TEST(RunReport, RowsAreMigratedOnlyOnceTheyAreTheDestinations) {
    struct Case {
        const char* what;
        bool singleTransaction;
        std::optional<int> exitCode;  // none while running
        std::optional<bool> rolledBack;
        int rowsMigrated;
    };
    const Case cases[] = {
        {"by rows, running", false, std::nullopt, std::nullopt, 3},
        {"by rows, failed", false, 2, std::nullopt, 3},
        {"one transaction, running", true, std::nullopt, false, 0},
        {"one transaction, committed", true, 0, false, 3},
        {"one transaction, rolled back", true, 2, true, 0},
        {"one transaction, nobody can say", true, 2, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options options;
        options.singleTransaction = c.singleTransaction;
        RunReport report(options, db::planFigures());
        report.tables[0].rowsRead = 4;
        report.tables[0].rowsMigrated = 3;
        report.rolledBack = c.rolledBack;
        if (c.exitCode) {
            if (*c.exitCode == 0)
                report.result = "completed";
            else
                report.fail("failed", "SQL Error: ");
            report.finish(*c.exitCode);
        }
        const Json table = Json::parse(reportJson(report))["tables"][0];
        EXPECT_EQ(table["rowsRead"], 4);
        EXPECT_EQ(table["rowsSent"], 3);
        EXPECT_EQ(table["rowsMigrated"], c.rowsMigrated);
    }
}

// A driver's message that is not UTF-8 still gives a report a script can read.
TEST(RunReport, TextThatIsNotUtf8IsReplacedNotLost) {
    RunReport report(Options{}, {});
    report.fail("failed", "SQL Error: State = 08001 Message = caf\xe9");
    report.finish(2);
    const auto json = Json::parse(reportJson(report));
    EXPECT_EQ(json["error"], "SQL Error: State = 08001 Message = caf\xef\xbf\xbd");
    EXPECT_EQ(json["failure"]["message"], json["error"]);
    EXPECT_EQ(json["tables"], Json::array());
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
