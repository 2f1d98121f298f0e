// The whole plan on the sample database: every table copied, every
// identifier remapped, every NULL replaced; and what a failure part-way
// through the plan leaves behind.
#include <gtest/gtest.h>

#include <utility>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"

using namespace testbed;

namespace {

// The second run starts on the tables the first one filled and is held to the same output, log and
// contents, so rows that piled up or identifiers that went on counting would show.
TEST(Catalogue, SampleDatabaseMigratesCompletelyAndAgainOnASecondRun) {
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));

    // Console and log are expected to differ only in the row entries: the console gets the
    // prompts, then a start and a summary line per table, while the log has the table's rows
    // between those two lines and no prompts.
    std::string console = prompts;
    std::vector<std::string> log;
    for (const auto& [table, rows] : sampleLog) {
        console += startLine(table) + summaryLine(table, rows.size());
        log.push_back(startLine(table));
        log.insert(log.end(), rows.begin(), rows.end());
        log.push_back(summaryLine(table, rows.size()));
    }
    ASSERT_EQ(sampleLog.size(), 22u);

    // Durations differ from run to run, so they are taken out of the console and the log before
    // the comparison.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const RunResult r = s.run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(withoutTimings(r.out), console);
        ASSERT_TRUE(r.log);
        EXPECT_EQ(untimed(logMessages(*r.log)), log);
        for (const auto& [table, rows] : sampleDestination) {
            SCOPED_TRACE(table);
            EXPECT_EQ(destinationContents(s, table), rows);
        }
    }
}

TEST(Catalogue, CascadeEmptiesReferringTablesAheadOfTheirTurn) {
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    s.destination(
        "CREATE TABLE \"GroupNote\" (\"GroupID\" integer REFERENCES \"GroupDesc\", \"Note\" text);");
    ASSERT_EQ(s.run().exitCode, 0);
    // The note can be added only now, since its foreign key needs group 501, which the first run
    // created. Without the procedure the second run stops at SecGroups with 42883, PostgreSQL's
    // state for an undefined function.
    s.destination(
        "INSERT INTO \"GroupNote\" VALUES (501, 'kept by nobody');"
        "DROP PROCEDURE \"DV_CreateSecGroupEx\";");

    const RunResult r = s.run();
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_TRUE(r.log);
    // rfind with position 0 is a prefix test, so the rest of the server's message is left open.
    EXPECT_EQ(logMessages(*r.log).back().rfind("SQL Error: State = 42883 ", 0), 0u)
        << logMessages(*r.log).back();
    // The output stops at a start line with no summary after it: the table before SecGroups was
    // finished, SecGroups was not.
    EXPECT_TRUE(r.out.ends_with("milliseconds\nStart migrate SecGroups table\n")) << r.out;

    // Copied again before the failure.
    for (const char* table : {"SystemData", "GroupDesc", "Clients", "GroupOrders", "Orders"})
        EXPECT_EQ(destinationContents(s, table), sampleContents(table)) << table;
    // Emptied: by its own truncation, and by the CASCADE of GroupDesc.
    for (const char* table : {"SecGroups", "GroupNegOrders", "GroupNote"})
        EXPECT_EQ(destinationContents(s, table), Rows{}) << table;
    // Not reached, and not referring to a table emptied with CASCADE.
    for (const char* table : {"SecGrMemb", "NegOrders", "OrdersInPool", "ExportOrder"})
        EXPECT_EQ(destinationContents(s, table), sampleContents(table)) << table;
}

// A failure stops the run at its row: earlier tables and rows stay copied.
TEST(Catalogue, FailureStopsTheRunAtItsRow) {
    // The source change is appended to the sample script, so it acts on filled tables; the
    // destination change runs on the empty schema and is skipped when blank.
    struct Case {
        const char* what;
        std::string sourceChange, destinationChange;
        std::string table;  // where the run stops
        int exitCode;
        std::string error;  // the log's last entry, or its beginning for SQL errors
        std::string keys;   // of the stopping table's rows left behind
        Rows rows;
    };
    const std::string mapError = "invalid map<K, T> key";
    // The rows left behind show where the run stopped. With GroupName NULL for source group 23,
    // the two groups copied before it remain as 501 and 502; with group order 41 sent to unknown
    // group 99, only 701 remains. 22002 is the state for a NULL that has no indicator to report
    // it.
    const Case cases[] = {
        {"client of a group that was not created",
         "DELETE FROM GroupDesc;",
         "",
         "Clients",
         3,
         mapError,
         "\"ClientCode\"",
         {}},
        {"group order of an unknown group",
         "UPDATE GroupOrders SET GroupID = 99 WHERE ID = 41;",
         "",
         "GroupOrders",
         3,
         mapError,
         "\"ID\", \"GroupID\"",
         {{"701", "501"}}},
        {"order of a group order that was not created",
         "DELETE FROM GroupOrders;",
         "",
         "Orders",
         3,
         mapError,
         "\"OrderID\"",
         {}},
        {"order in an unknown pool",
         "UPDATE OrdersInPool SET PoolID = 7 WHERE OrderID = 71;",
         "",
         "OrdersInPool",
         3,
         mapError,
         "\"OrderID\", \"PoolID\"",
         {{"801", "2"}}},
        {"negotiated order of an unknown group",
         "UPDATE GroupNegOrders SET GroupID = 99 WHERE ID = 2;",
         "",
         "GroupNegOrders",
         3,
         mapError,
         "\"ID\", \"GroupID\"",
         {{"1", "501"}}},
        {"procedure that fails",
         "",
         "ALTER TABLE \"Orders\" ADD CONSTRAINT one_order CHECK (\"OrderNum\" <> 12000002);",
         "Orders",
         2,
         "SQL Error: State = 23514 ",
         "\"OrderID\", \"GroupOrderID\"",
         {{"901", "701"}}},
        {"NULL in a bound column",
         "UPDATE GroupDesc SET GroupName = NULL WHERE GroupID = 23;",
         "",
         "GroupDesc",
         2,
         "SQL Error: State = 22002 ",
         "\"GroupID\", \"GroupCode\"",
         {{"501", "GRP17"}, {"502", "GRP17B"}}},
        {"NULL read without an indicator",
         "UPDATE NegOrders SET OrderNum = NULL WHERE OrderId = 2;",
         "",
         "NegOrders",
         2,
         "SQL Error: State = 22002 ",
         "\"OrderId\"",
         {{"1"}}},
    };
    // A failed run leaves a half-filled destination, so each case gets a Scenario of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql") + c.sourceChange);
        if (!c.destinationChange.empty()) s.destination(c.destinationChange);
        const RunResult r = s.run();

        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.out.ends_with("milliseconds\n" + startLine(c.table))) << r.out;
        ASSERT_TRUE(r.log);
        const std::string last = logMessages(*r.log).back();
        // Exit code 3 comes with a fixed text and is compared whole; an SQL error is compared by
        // its beginning, up to the state.
        if (c.exitCode == 3)
            EXPECT_EQ(last, c.error);
        else
            EXPECT_EQ(last.rfind(c.error, 0), 0u) << last;
        EXPECT_EQ(r.err, last + "\n");
        // Sorting by the first key column makes the comparison independent of the order in which
        // the server returns rows.
        EXPECT_EQ(s.query("SELECT " + c.keys + " FROM \"" + c.table + "\" ORDER BY 1"), c.rows);
        // Takes the first entry of sampleDestination to be SystemData's, so that list must keep
        // the table in front. Every case fails at a later table, hence its full contents.
        EXPECT_EQ(destinationContents(s, "SystemData"), sampleDestination.front().second);
    }
}

}  // namespace
