// The libpq session a run in one transaction writes through: taken from the
// destination's data source where its driver's settings can be read, and
// only where it reaches what that data source reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "LogText.h"
#include "PgCluster.h"
#include "Proxy.h"
#include "SampleDatabase.h"
#include "Scenario.h"

using namespace testbed;
using Json = nlohmann::json;

namespace {

std::size_t linesHolding(const std::string& text, const std::string& part) {
    const auto all = lines(text);
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
}

// The sample, copied once so that a refused run has a destination to leave
// as it was; the rows in LoadedPositions.
long copiedOnce(Scenario& s) {
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    EXPECT_EQ(s.run().exitCode, 0);
    return count(s, "LoadedPositions");
}

// The PostgreSQL driver under a file name the program does not know: a data
// source of another driver, whose settings the program does not read.
TEST(CopySession, DataSourceOfAnotherDriverKeepsInsertBatchesAndSaysSoOnce) {
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    const std::string other = s.dir() + "/libotherodbc.so";
    std::filesystem::create_symlink(postgresDriverFile(), other);
    DsnKeys& destination = s.dsn("dv_destination");
    destination["Driver"] = other;
    destination["CommLog"] = "0";
    destination["Debug"] = "0";

    const RunResult check = s.run(s.passwords(), {"--check", "--single-transaction"});
    const RunResult r = s.run(s.passwords(), {"--single-transaction"});

    // The check tells what the run will do, as a finding.
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find("\nWarning: no COPY: data source dv_destination is of driver "
                             "libotherodbc.so, whose settings only that driver reads; the rows go "
                             "in INSERT batches through the ODBC connection\nReady: 22 tables, "),
              std::string::npos)
        << check.out;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string warning =
        "Warning: No COPY: data source dv_destination is of driver libotherodbc.so, whose "
        "settings only that driver reads; the rows go in INSERT batches through the ODBC "
        "connection\n";
    EXPECT_EQ(linesHolding(r.out, "COPY"), 1u) << r.out;
    EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
    ASSERT_TRUE(r.log);
    const auto entries = logMessages(*r.log);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), warning), 1);
    expectCompleteDestination(s, 2);
}

// A balancer in front of two servers hands the data source's session to
// one and the COPY session to the other: the run stops before it empties a
// table on either, and names what each session reaches.
TEST(CopySession, SessionsThatReachDifferentServersAreRefusedBeforeAnythingIsEmptied) {
    Scenario s;
    const long before = copiedOnce(s);

    // The other server has the same login, password and database, empty.
    const PgCluster& first = TestBed::instance().cluster();
    PgCluster other;
    other.session("postgres")
        ->exec("ALTER ROLE " + std::string(PgCluster::login) + " PASSWORD '" + first.password() +
               "'");
    other.session("postgres")
        ->exec("CREATE DATABASE " + s.database() + " OWNER " + PgCluster::login);
    const std::string reached =
        "database \"" + s.database() + "\" as " + PgCluster::login + " on port ";
    // The first session to the first server, every later one to the other.
    const auto throughBalancer = [&](const std::vector<std::string>& arguments) {
        Proxy balancer({first.port(), other.port()});
        s.dsn("dv_destination")["Port"] = std::to_string(balancer.port);
        return s.run(s.passwords(), arguments);
    };
    // The check's sessions go the run's ways: the lock watch's too.
    const RunResult check = throughBalancer({"--check", "--single-transaction"});
    const RunResult r = throughBalancer({"--single-transaction"});

    EXPECT_EQ(check.exitCode, 1) << check.err;
    for (const std::string finding :
         {"Problem: the COPY session does not reach what data source dv_destination reaches",
          "Warning: the run would name no holder of a lock it waits for: the lock watch's "
          "session to data source dv_destination does not reach what the data source reaches"})
        EXPECT_NE(check.out.find("\n" + finding + ": the data source reaches " + reached +
                                 std::to_string(first.port())),
                  std::string::npos)
            << check.out;
    EXPECT_TRUE(check.out.ends_with("\nNot ready: 1 problem\n")) << check.out;

    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string refusal =
        "Error: The COPY session does not reach what data source dv_destination reaches: the "
        "data source reaches " +
        reached + std::to_string(first.port()) + " of the server started ";
    EXPECT_TRUE(r.out.find(refusal) != std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", the COPY session " + reached + std::to_string(other.port()) +
                         " of the server started "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Start migrate"), std::string::npos) << r.out;
    EXPECT_EQ(count(s, "LoadedPositions"), before);
    EXPECT_EQ(other.session(s.database())
                  ->query("SELECT count(*) FROM pg_class WHERE relname = 'LoadedPositions'"),
              (Rows{{"0"}}));
}

// A destination that takes one session of the login: the check says so of
// each session the run would open, and the run ends before it empties a
// table at the COPY session, saying which session and what else would do.
TEST(CopySession, SessionTheServerRefusesIsAProblemAndEndsTheRunBeforeAnythingIsEmptied) {
    Scenario s;
    const long before = copiedOnce(s);
    s.asSuperuser("ALTER ROLE " + std::string(PgCluster::login) + " CONNECTION LIMIT 1");
    const RunResult check = s.run(s.passwords(), {"--check", "--single-transaction"});
    const RunResult r = s.run(s.passwords(), {"--single-transaction", "--report", "r.json"});
    s.asSuperuser("ALTER ROLE " + std::string(PgCluster::login) + " CONNECTION LIMIT -1");

    EXPECT_EQ(check.exitCode, 1) << check.err;
    const std::string refused =
        " cannot connect (--inserts writes through the data source "
        "alone): SQL Error: State = 08001 Code = 101 Message = ";
    // The run cannot do without its COPY session, and does without its lock watch.
    std::vector<std::string> findings;
    for (const std::string& line : lines(check.out))
        if (line.starts_with("Problem: ") || line.starts_with("Warning: "))
            findings.push_back(line);
    ASSERT_EQ(findings.size(), 2u) << check.out;
    EXPECT_TRUE(findings[0].starts_with(
        "Problem: the COPY session to data source dv_destination cannot connect (--inserts "
        "writes through the data source alone): SQL Error: State = 08001 Code = 101 Message = "))
        << findings[0];
    EXPECT_TRUE(findings[1].starts_with(
        "Warning: the run would name no holder of a lock it waits for: the lock watch's session "
        "to data source dv_destination cannot connect: SQL Error: State = 08001 Code = 101 "
        "Message = "))
        << findings[1];
    for (const std::string& finding : findings)
        EXPECT_NE(
            finding.find("too many connections for role \"" + std::string(PgCluster::login) + "\""),
            std::string::npos)
            << finding;
    EXPECT_TRUE(check.out.ends_with("\nNot ready: 1 problem\n")) << check.out;

    EXPECT_TRUE(
        r.err.starts_with("Error: The COPY session to data source dv_destination" + refused))
        << r.err;
    EXPECT_NE(r.err.find("too many connections"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Start migrate"), std::string::npos) << r.out;
    EXPECT_EQ(count(s, "LoadedPositions"), before);
    // A failure to connect on the destination's side, as the report tells it.
    const Json failure = Json::parse(fileBytes(s.dir() + "/r.json"))["failure"];
    EXPECT_EQ(failure["side"], "destination");
    EXPECT_EQ(failure["dataSource"], "dv_destination");
    EXPECT_EQ(failure["sqlState"], "08001");
    EXPECT_EQ(failure["nativeCode"], 101);

    // A run by rows needs no COPY session, and goes on without its lock
    // watch: check and run agree that it completes.
    s.asSuperuser("ALTER ROLE " + std::string(PgCluster::login) + " CONNECTION LIMIT 1");
    const RunResult byRowsCheck = s.run(s.passwords(), {"--check"});
    const RunResult byRows = s.run(s.passwords(), {});
    s.asSuperuser("ALTER ROLE " + std::string(PgCluster::login) + " CONNECTION LIMIT -1");
    EXPECT_EQ(byRowsCheck.exitCode, 0) << byRowsCheck.out;
    EXPECT_NE(byRowsCheck.out.find("\nWarning: the run would name no holder of a lock it waits "
                                   "for: the lock watch's session to data source dv_destination "
                                   "cannot connect: "),
              std::string::npos)
        << byRowsCheck.out;
    EXPECT_EQ(byRows.exitCode, 0) << byRows.err;
}

}  // namespace
