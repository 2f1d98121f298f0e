// Every session a run opens on its destination is the same destination for
// the whole run: the COPY session writes the objects the data source's
// session inspects, as the role the data source sets, and the session that
// writes holds the migration lock until the run ends, or the run ends first.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"

using namespace testbed;

namespace {

const std::string rolledBack = "Rolled back: the destination is unchanged\n";

// A role with a schema of its own holding the plan's tables, empty, which
// the login may take on; beside the same tables in public.
const std::string owner = "dv_schema_owner";

void ownerSchema(Scenario& s) {
    s.standardSchemas();
    s.asSuperuser("DO $$ BEGIN CREATE ROLE " + owner +
                  "; EXCEPTION WHEN duplicate_object THEN NULL; END $$; GRANT " + owner + " TO " +
                  PgCluster::login + "; CREATE SCHEMA " + owner + " AUTHORIZATION " + owner + ";");
    s.destination("SET ROLE " + owner + "; SET search_path TO " + owner + ";" +
                  sqlFile("destination_schema.sql"));
}

std::vector<std::string> withMode(const char* mode) {
    return *mode ? std::vector<std::string>{mode} : std::vector<std::string>{};
}

Rows ownedContents(Scenario& s, const std::string& table) {
    return s.query("SELECT * FROM " + owner + ".\"" + table + "\" ORDER BY 1, 2");
}

long publicRows(Scenario& s) {
    long rows = 0;
    for (const auto& [table, expected] : sampleDestination) rows += count(s, table);
    return rows;
}

// A data source that takes on an owner's rights with SET ROLE, and no
// db_schema: every mode writes the owner's tables, and the check inspects
// them and says Ready.
TEST(OneDestination, RoleTheDataSourceSetsIsTheRoleOfEverySession) {
    for (const char* mode : {"", "--single-transaction"}) {
        SCOPED_TRACE(mode);
        Scenario s;
        ownerSchema(s);
        s.source(sqlFile("sample_source.sql"));
        s.dsn("dv_destination")["ConnSettings"] = "SET ROLE " + owner;
        s.standardIni("dbo", "");

        std::vector<std::string> check = withMode(mode);
        check.insert(check.begin(), "--check");
        const RunResult checked = s.run(s.passwords(), check);
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        EXPECT_NE(checked.out.find("\nReady: 22 tables, 41 rows to copy"), std::string::npos)
            << checked.out;

        const RunResult r = s.run(s.passwords(), withMode(mode));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const auto& [table, rows] : sampleDestination)
            EXPECT_EQ(ownedContents(s, table), rows) << table;
        EXPECT_EQ(publicRows(s), 0);
    }
}

// A name the data source's session resolves to an object of its own (here
// a temporary table its ConnSettings makes) is another table than the COPY
// session's: the check says so, and the run stops before it empties one.
TEST(OneDestination, SessionsThatResolveANameToOtherTablesAreRefusedBeforeAnythingIsEmptied) {
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    ASSERT_EQ(s.run().exitCode, 0);
    const std::string before = destinationState(s);
    s.dsn("dv_destination")["ConnSettings"] =
        "CREATE TEMPORARY TABLE \"SystemData\" (LIKE public.\"SystemData\")";
    s.standardIni("dbo", "");
    const std::string differs = " resolves: table \"SystemData\" is pg_temp_";
    const std::string copySide =
        ".\"SystemData\" through the data source, public.\"SystemData\" through the COPY session";

    const RunResult check = s.run(s.passwords(), {"--check", "--single-transaction"});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    const std::string problem =
        "\nProblem: the COPY session does not resolve what data source dv_destination" + differs;
    ASSERT_NE(check.out.find(problem), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(copySide + "\n", check.out.find(problem)), std::string::npos)
        << check.out;
    EXPECT_TRUE(check.out.ends_with("\nNot ready: 1 problem\n")) << check.out;

    const RunResult r = s.run(s.passwords(), {"--single-transaction"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string error =
        prompts + "Error: The COPY session does not resolve what data source dv_destination" +
        differs;
    EXPECT_TRUE(r.out.starts_with(error)) << r.out;
    EXPECT_TRUE(r.out.ends_with(copySide + "\n")) << r.out;
    EXPECT_EQ(destinationState(s), before);
}

// Seconds of LoadedPositions however loaded the machine, a source fetch at a time.
void slowSample(Scenario& s) {
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql") + moreLoadedPositions(1998));
    s.dsn("dv_source")["SlowFetchMs"] = "2";
    s.dsn("dv_source")["SlowFetchMatch"] = "[LoadedPositions]";
}

// A login whose idle sessions the server ends after a second: a session of
// the run that only waits while another works is not ended, and the lock
// stays held; a second run from another folder is refused all along.
TEST(OneDestination, IdleSessionTimeoutOfTheLoginEndsNoSessionOfTheRun) {
    for (const char* mode : {"", "--single-transaction"}) {
        SCOPED_TRACE(mode);
        Scenario s;
        slowSample(s);
        s.asSuperuser("ALTER ROLE " + std::string(PgCluster::login) + " IN DATABASE " +
                      s.database() + " SET idle_session_timeout = '1s'");
        Scenario other;
        other.source(sqlFile("source_schema.sql") + sqlFile("sample_source.sql"));
        other.dsn("dv_destination") = s.destinationDsn();
        RunResult second;
        Rows sessions;
        const RunResult first = s.runWhile(
            [&](ChildProcess&) {
                waitForLog(s, "Start migrate LoadedPositions table");
                // Past the timeout for every session idle since the start.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                sessions = s.query(
                    "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                    "pid <> pg_backend_pid()");
                second = other.run();
            },
            withMode(mode));

        // The data source's, the lock watch's, and the COPY session.
        EXPECT_EQ(sessions, (Rows{{*mode ? "3" : "2"}}));
        EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
        EXPECT_EQ(second.out,
                  prompts + "Error: Another migration is running on the destination database\n");
        EXPECT_EQ(first.exitCode, 0) << first.err;
        expectCompleteDestination(s, 2000);
    }
}

const std::string lockSessions =
    "SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND granted AND objsubid = 1 AND "
    "((classid::bigint << 32) | objid::bigint) = (-4373667013024218163)::bigint";

// The session that holds the lock, ended by an administrator mid-copy, is the
// session that writes: the run ends with it, and a run in one transaction
// leaves the destination as it was.
TEST(OneDestination, LockSessionEndedMidCopyEndsTheRun) {
    for (const char* mode : {"", "--single-transaction"}) {
        SCOPED_TRACE(mode);
        Scenario s;
        slowSample(s);
        const std::string before = destinationState(s);
        const RunResult r = s.runWhile(
            [&](ChildProcess&) {
                waitForLog(s, "Start migrate LoadedPositions table");
                TestBed::instance()
                    .cluster()
                    .session(s.database())
                    ->exec("SELECT pg_terminate_backend(pid) FROM (" + lockSessions +
                           ") AS holder");
            },
            withMode(mode));
        EXPECT_EQ(r.exitCode, 2) << r.err;
        if (*mode) {
            EXPECT_TRUE(r.err.ends_with(rolledBack)) << r.err;
            EXPECT_EQ(destinationState(s), before);
        } else {
            expectNothingSilentlyLost(s, r);
        }
        // Nothing of the run is left holding it.
        EXPECT_EQ(s.query(lockSessions), Rows{});
    }
}

// A destination whose trigger lets go of every advisory lock of the session
// that writes SystemData: the run stops at the end of that table, before
// any other run could come in behind it.
TEST(OneDestination, LockLostUnderTheRunEndsItAtTheEndOfTheTable) {
    for (const char* mode : {"", "--single-transaction"}) {
        SCOPED_TRACE(mode);
        Scenario s;
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql"));
        s.destination(
            "CREATE FUNCTION let_go() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM "
            "pg_advisory_unlock_all(); RETURN NULL; END $$; CREATE TRIGGER let_go AFTER INSERT ON "
            "\"SystemData\" FOR EACH STATEMENT EXECUTE FUNCTION let_go();");
        const RunResult r = s.run(s.passwords(), withMode(mode));

        const std::string error =
            "Error: The migration lock was lost: the session that writes no longer holds it";
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err, error + "\n" + (*mode ? rolledBack : ""));
        ASSERT_TRUE(r.log);
        const auto entries = logMessages(*r.log);
        EXPECT_EQ(entries[entries.size() - (*mode ? 2 : 1)], error + (*mode ? "\n" : ""));
        EXPECT_EQ(std::count(entries.begin(), entries.end(), startLine("GroupDesc")), 0);
        EXPECT_EQ(count(s, "SystemData"), *mode ? 0 : 2);
        EXPECT_EQ(count(s, "GroupDesc"), 0);
    }
}

}  // namespace
