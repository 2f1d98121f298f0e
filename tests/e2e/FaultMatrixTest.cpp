// Faults injected into real servers. For each: the operator sees it (the
// message, the log's diagnostic text, a non-zero exit code); nothing is
// silently lost (the rows logged are the rows in the destination, and the
// source is untouched); and a second run on the healthy setup gives the
// complete copy.
#include <gtest/gtest.h>

#include <functional>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"

using namespace testbed;

namespace {

struct Fault {
    const char* what;
    std::function<void(Scenario&)> inject, heal;
    int exitCode;
    std::string state;  // the SQLSTATE that opens the diagnostic text
    long extraPositions = 0;
    // Faults that strike while the program runs.
    std::function<void(Scenario&)> whileRunning = nullptr;
    // What standard error says before the diagnostic text.
    std::string shown = "";
};

// Adds or overwrites the given keys and leaves the data source's other keys as they were.
void setKeys(Scenario& s, const std::string& dsn, const DsnKeys& keys) {
    for (const auto& [key, value] : keys) s.dsn(dsn)[key] = value;
}

const Fault faults[] = {
    {"source connection lost mid-table",
     [](Scenario& s) {
         setKeys(s, "dv_source", {{"FailFetchAt", "2"}, {"FailFetchMatch", "[Orders]"}});
     },
     [](Scenario& s) {
         // 0 switches the fault off; the match key may stay, as it has nothing left to select.
         setKeys(s, "dv_source", {{"FailFetchAt", "0"}});
     },
     2, "08S01"},
    {"NULL in a column read without an indicator",
     [](Scenario& s) { s.source("UPDATE NegOrders SET OrderNum = NULL WHERE OrderId = 2;"); },
     [](Scenario& s) { s.source("UPDATE NegOrders SET OrderNum = 12000005 WHERE OrderId = 2;"); },
     2, "22002"},
    {"destination backend killed mid-table", [](Scenario&) {}, [](Scenario&) {}, 2, "08S01", 20000,
     [](Scenario& s) {
         waitForRows(s, "LoadedPositions", 500);
         s.asSuperuser("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" +
                       std::string(PgCluster::login) + "' AND pid <> pg_backend_pid()");
     }},
    {"destination constraint violated on row 2",
     [](Scenario& s) {
         s.destination(
             "ALTER TABLE \"Orders\" ADD CONSTRAINT one_order CHECK (\"OrderNum\" <> 12000002);");
     },
     [](Scenario& s) { s.destination("ALTER TABLE \"Orders\" DROP CONSTRAINT one_order;"); }, 2,
     "23514"},
    {"destination procedure missing",
     [](Scenario& s) {
         s.destination("ALTER PROCEDURE \"DV_CreateSecGroupEx\" RENAME TO \"DV_Off\";");
     },
     [](Scenario& s) {
         s.destination("ALTER PROCEDURE \"DV_Off\" RENAME TO \"DV_CreateSecGroupEx\";");
     },
     2, "42883"},
    {"destination procedure raising an error",
     [](Scenario& s) {
         s.destination(
             "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE "
             "EXCEPTION 'group orders are closed'; END $$;"
             "CREATE TRIGGER closed BEFORE INSERT ON \"GroupOrders\" FOR EACH ROW EXECUTE "
             "FUNCTION refuse();");
     },
     [](Scenario& s) { s.destination("DROP TRIGGER closed ON \"GroupOrders\";"); }, 2, "P0001"},
    {"truncation refused by a foreign key without CASCADE",
     [](Scenario& s) {
         s.destination("CREATE TABLE \"SecNote\" (\"ID\" integer REFERENCES \"SecGroups\");");
     },
     [](Scenario& s) { s.destination("DROP TABLE \"SecNote\";"); }, 2, "0A000"},
    {"destination table missing",
     [](Scenario& s) { s.destination("ALTER TABLE \"RatingScales\" RENAME TO \"Off\";"); },
     [](Scenario& s) { s.destination("ALTER TABLE \"Off\" RENAME TO \"RatingScales\";"); }, 2,
     "42P01"},
    {"destination server refusing connections",
     [](Scenario& s) {
         setKeys(s, "dv_destination", {{"Port", "1"}});
     },
     [](Scenario& s) { s.dsn("dv_destination") = s.destinationDsn(); }, 2, "08001", 0, nullptr,
     "Error: Cannot connect to the destination data source \"dv_destination\" as \"" +
         std::string(PgCluster::login) + "\": "},
};

TEST(FaultMatrix, EveryFaultIsSeenLosesNothingAndHealsOnASecondRun) {
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        Scenario s;
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql"));
        if (f.extraPositions) s.source(moreLoadedPositions(f.extraPositions));
        f.inject(s);
        const std::string sourceBefore = fileBytes(s.sourceFile());

        const RunResult r =
            f.whileRunning ? s.runWhile([&](ChildProcess&) { f.whileRunning(s); }) : s.run();

        EXPECT_EQ(r.exitCode, f.exitCode);
        ASSERT_TRUE(r.log);
        const std::string last = logMessages(*r.log).back();
        EXPECT_EQ(last.rfind("SQL Error: State = " + f.state, 0), 0u) << last;
        EXPECT_EQ(r.err, f.shown + last + "\n");
        EXPECT_EQ(fileBytes(s.sourceFile()), sourceBefore);

        // Healing touches no row: what the failed run left is still there to count.
        f.heal(s);
        expectNothingSilentlyLost(s, r);
        expectCompleteCopy(s, 2 + f.extraPositions);
    }
}

}  // namespace
