// A run that meets another session's lock, or a network that stops
// answering: the console names the lock and its holder, a timeout or a stop
// ends the wait within seconds, and the destination is as the mode promises.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "LogText.h"
#include "Proxy.h"
#include "SampleDatabase.h"
#include "Scenario.h"
#include "Terminal.h"

using namespace testbed;

namespace {

const std::string rolledBack = "Rolled back: the destination is unchanged";

bool has(const std::vector<std::string>& options, const std::string& option) {
    return std::find(options.begin(), options.end(), option) != options.end();
}

// Both sides hold the sample, and the source `extra` more LoadedPositions.
void sampleWith(Scenario& s, long extra = 0) {
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    if (extra) s.source(moreLoadedPositions(extra));
}

// Another session of the login with ACCESS SHARE on a table, in a
// transaction it keeps open, as a report someone left running does.
class TableReader {
public:
    TableReader(Scenario& s, const std::string& table)
        : session(TestBed::instance().cluster().session(s.database(), true)) {
        session->exec("SET application_name = 'dv_holder'");
        session->exec("BEGIN");
        session->exec("LOCK TABLE \"" + table + "\" IN ACCESS SHARE MODE");
        const Rows me = session->query(
            "SELECT pg_backend_pid()::text, date_trunc('second', xact_start)::text FROM "
            "pg_stat_activity WHERE pid = pg_backend_pid()");
        lock = "a lock on \"" + table + "\" held by pid " + me[0][0] + ", user " +
               PgCluster::login + ", application dv_holder, since " + me[0][1];
    }
    // As the program names it.
    std::string lock;

private:
    std::unique_ptr<PgSession> session;
};

// Returns once `sql` answers `answer`, or after a minute; whether it did.
bool eventually(Scenario& s, const std::string& sql, const std::string& answer) {
    const auto db = s.loginSession();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (db->query(sql) != Rows{{answer}}) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

const std::string waitingForPositions =
    "SELECT count(*)::text FROM pg_locks WHERE NOT granted AND relation = "
    "'\"LoadedPositions\"'::regclass";

TEST(Wait, LockHeldByAnotherSessionIsNamedAndEndsTheRunAsAsked) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int signal;  // sent once the wait is shown; 0 for none
        int exitCode;
    };
    const Case cases[] = {
        // Long enough for the lock watch, which logs in beside the run, to
        // have named the holder on a loaded machine.
        {"--lock-wait-timeout", {"--lock-wait-timeout", "5", "--report", "run.json"}, 0, 2},
        {"--lock-wait-timeout, one transaction",
         {"--single-transaction", "--lock-wait-timeout=5", "--report", "run.json"},
         0,
         2},
        {"SIGTERM", {}, SIGTERM, 128 + SIGTERM},
        {"SIGTERM, one transaction", {"--single-transaction"}, SIGTERM, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        sampleWith(s);
        // A copy already in place, for the run to leave as it was.
        ASSERT_EQ(s.run().exitCode, 0);
        const std::string before = destinationState(s);
        const TableReader reader(s, "LoadedPositions");

        std::vector<std::string> argv{programPath()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        TerminalProcess t(s.programOptions(argv));
        ASSERT_TRUE(t.waitFor("Enter the password for source database: ")) << t.output();
        t.type("x\n");
        ASSERT_TRUE(t.waitFor("Enter the password for destination database: ")) << t.output();
        t.type(TestBed::instance().cluster().password() + "\n");
        ASSERT_TRUE(t.waitFor("Waiting for " + reader.lock + "\r\n")) << t.output();
        if (c.signal) t.signal(c.signal);
        EXPECT_EQ(t.finish(), c.exitCode) << t.output();

        std::vector<std::string> ending{c.signal ? "Interrupted by SIGTERM"
                                                 : "Error: Gave up after 5 seconds waiting for " +
                                                       reader.lock};
        if (has(c.options, "--single-transaction")) ending.push_back(rolledBack);
        const auto screen = screenLines(t.output());
        ASSERT_GE(screen.size(), ending.size());
        EXPECT_EQ(std::vector<std::string>(screen.end() - ending.size(), screen.end()), ending)
            << t.output();

        const auto entries = logMessages(fileBytes(s.dir() + "/dv_db_migrate.log"));
        ASSERT_GE(entries.size(), ending.size());
        for (std::size_t k = 0; k < ending.size(); ++k)
            EXPECT_EQ(entries[entries.size() - ending.size() + k],
                      ending[k] + (k + 1 < ending.size() ? "\n" : ""));
        EXPECT_EQ(std::find(entries.begin(), entries.end(), startLine("LoadedPositions")),
                  entries.end());
        if (!c.signal) {
            // The wait's own SQLSTATE, through ODBC and through the COPY session alike.
            const auto failure = nlohmann::json::parse(fileBytes(s.dir() + "/run.json"))["failure"];
            EXPECT_EQ(failure["table"], "LoadedPositions");
            EXPECT_EQ(failure["sqlState"], "55P03");
            EXPECT_TRUE(failure["nativeCode"].is_number_integer()) << failure;
        }
        // Each statement on its own: the tables before are copied again, and
        // the one waited for was never emptied.
        if (has(c.options, "--single-transaction"))
            EXPECT_EQ(destinationState(s), before);
        else
            EXPECT_EQ(destinationContents(s, "LoadedPositions"), sampleContents("LoadedPositions"));
    }
}

TEST(Wait, RunKilledDuringALockWaitLeavesNoSessionWaiting) {
    Scenario s;
    sampleWith(s);
    const TableReader reader(s, "LoadedPositions");
    const RunResult r = s.runWhile([&](ChildProcess& program) {
        eventually(s, waitingForPositions, "1");
        program.signal(SIGKILL);
    });
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    // The server notices the client is gone while its statement still waits.
    EXPECT_TRUE(eventually(s, waitingForPositions, "0"));
}

TEST(Wait, StopWhileTheNetworkIsFrozenEndsTheRunAnyway) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool whileConnecting;  // else mid-way through LoadedPositions
        std::string leaves;    // the end of the last entry
    };
    const Case cases[] = {
        {"connecting", {}, true, "the destination is unchanged"},
        {"each statement on its own", {}, false, "the row under way may or may not have arrived"},
        {"one transaction, reported",
         {"--single-transaction", "--report", "run.json"},
         false,
         "the transaction was not committed, and the server rolls it back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        sampleWith(s, 20000);
        // One transaction: a copy already in place, for the run to leave as it was.
        const bool single = has(c.options, "--single-transaction");
        if (single) {
            ASSERT_EQ(s.run().exitCode, 0);
            // The run's own lines are waited for below.
            std::filesystem::remove(s.dir() + "/dv_db_migrate.log");
        }
        // A slow source keeps the run in the table until the network freezes,
        // however late a loaded machine lets the test see the table begin
        // (in one transaction its rows are logged only as their COPY ends).
        if (!c.whileConnecting) {
            s.dsn("dv_source")["SlowFetchMs"] = "2";
            s.dsn("dv_source")["SlowFetchMatch"] = "[LoadedPositions]";
        }
        const std::string before = single ? destinationState(s) : "";
        RunResult r;
        {
            Proxy proxy({TestBed::instance().cluster().port()});
            s.dsn("dv_destination")["Port"] = std::to_string(proxy.port);
            r = s.runWhile(
                [&](ChildProcess& program) {
                    if (c.whileConnecting) {
                        proxy.freeze();
                        const auto giveUp =
                            std::chrono::steady_clock::now() + std::chrono::seconds(60);
                        while (proxy.connections() == 0 &&
                               std::chrono::steady_clock::now() < giveUp)
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    } else {
                        waitForLog(s, single ? "Start migrate LoadedPositions table"
                                             : "insert row(1000): [PosID] = ");
                        proxy.freeze();
                    }
                    program.signal(SIGTERM);
                },
                c.options);
        }
        // The proxy's connections are gone: the server ends the run's session.

        const std::string entry =
            "Interrupted by SIGTERM: the database did not answer within 5 seconds; " + c.leaves;
        EXPECT_EQ(r.exitCode, 128 + SIGTERM);
        EXPECT_EQ(r.err, entry + "\n");
        ASSERT_TRUE(r.log);
        const auto entries = logMessages(*r.log);
        EXPECT_EQ(entries.back(), entry);
        if (has(c.options, "--report")) {
            // Written by the program as it ended, with the table it was copying.
            const auto report = nlohmann::json::parse(fileBytes(s.dir() + "/run.json"));
            EXPECT_EQ(report["result"], "interrupted");
            EXPECT_EQ(report["exitCode"], 128 + SIGTERM);
            EXPECT_EQ(report["error"], entry);
            EXPECT_EQ(report["failure"],
                      nlohmann::json({{"table", "LoadedPositions"}, {"message", entry}}));
            EXPECT_TRUE(report["rolledBack"].is_null());
            EXPECT_EQ(report["tablesCompleted"], 9);
        }
        if (single) {
            EXPECT_EQ(destinationState(s), before);
            continue;
        }
        if (c.whileConnecting) {
            EXPECT_EQ(entries.size(), 1u);
            continue;
        }
        // The rows the log names arrived, and perhaps the one under way.
        const auto rows = tableEntries(entries, "LoadedPositions");
        const long logged = std::count_if(rows.begin(), rows.end(), [](const std::string& e) {
            return e.starts_with("insert row(");
        });
        EXPECT_GE(logged, 1000);
        const long held = count(s, "LoadedPositions");
        EXPECT_TRUE(held == logged || held == logged + 1)
            << held << " rows, " << logged << " logged";
    }
}

}  // namespace
