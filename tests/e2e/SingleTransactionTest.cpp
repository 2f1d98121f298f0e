// --single-transaction: the destination takes the whole copy or nothing. A
// run that completes looks like a default run; a run that fails leaves every
// table and identity sequence as it found them and says so last.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"

using namespace testbed;

namespace {

const std::string rolledBack = "Rolled back: the destination is unchanged";

std::vector<std::string> singleTransaction(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "--single-transaction");
    return options;
}

// More rows than one batch takes in each procedure table: 1,200 groups,
// 700 group orders with 700 orders of them, 1,000 security groups.
const std::string procedureRows =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
    "INSERT INTO GroupDesc SELECT 1000 + i, 'G' || i, 'Group ' || i, 'N', 'AUTO', i * 0.25, "
    "i % 3 FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
    "INSERT INTO GroupOrders SELECT 2000 + i, 1000 + i, 20261201, 100000 + i, 'B', 'L', 'SBER', "
    "'TQBR', 100 + i, i, i, 0, 0, 'A', '0', 1, 'F', 9, 100 * i, 7, 'bulk', i, 0 FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
    "INSERT INTO Orders SELECT 5000 + i, 2000 + i, 'S', 'M', 20261201, 110000 + i, 'GAZP', "
    "'TQBR', 'C002', 'L01-002', 150.5, i, 0, 13000000 + i, 'P', '1', 0, 150 * i, 0, 7, 'bulk', "
    "i FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
    "INSERT INTO SecGroups SELECT 1000 + i, 'SG' || i, 'Securities ' || i, 'N', 'F', 'M', 3, 1 "
    "FROM n;";

// The tables and procedures in a schema whose name needs quotes.
void quotedSchema(Scenario& s) {
    s.destination("CREATE SCHEMA \"dv target\"; SET search_path TO \"dv target\";" +
                  sqlFile("destination_schema.sql"));
    // The INI file takes the single quotes, the double quotes stay.
    s.standardIni("dbo", "'\"dv target\"'");
}

// Without the right to temporary objects the login can make no wrapper
// function: procedure tables call their procedure row by row.
void revokeTemporary(Scenario& s) {
    s.asSuperuser("REVOKE TEMPORARY ON DATABASE " + s.database() + " FROM PUBLIC, " +
                  PgCluster::login);
}

// A completed run's lines, and apart from them the verdict that ends a run
// with options; empty for none.
std::pair<std::vector<std::string>, std::string> verdictApart(std::vector<std::string> shown) {
    if (shown.empty() || !shown.back().starts_with("Completed: ")) return {shown, ""};
    std::string verdict = shown.back();
    shown.pop_back();
    return {shown, verdict};
}

// NegOrders rows 3 to `last`, OrderId k on row k, after the sample's two.
std::string moreNegOrders(long last) {
    return "WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(last) +
           ") INSERT INTO NegOrders SELECT i, 40, 20261201, 130100, 'S', 'PSOB', 'SU26238', "
           "'C001', 'L01-001', 'CPFIRM2', 'Y0', 'REF' || i, 99.5, 0, 5, 12000000 + i, 'A', '0', "
           "0, 0, 0, 0, 0, 30, 5, 7, 'session-1', i FROM n;";
}

// Tables as long as the reader's block, a row either side of it, and with
// replaced NULLs at the blocks' edges: `rows` rows in LoadedPositions and
// in NegOrders, NULLs on NegOrders' first row and on rows 511 to 513.
std::string blockEdges(long rows) {
    return moreLoadedPositions(rows - 2) + moreNegOrders(rows) +
           "UPDATE NegOrders SET Price = NULL, Discount = NULL, RepoTerm = NULL, DVCounter = NULL "
           "WHERE OrderId BETWEEN 511 AND 513;";
}

// Values at the edges of what each column takes, and the characters COPY's
// text format escapes: texts of their column's full width in characters of
// two to three bytes, doubles that need 17 digits, the integers' extremes.
const std::string edgeValues =
    "DROP TABLE LoadedPositions;"
    "CREATE TABLE LoadedPositions ([PosID] int, [PosType] int, [FirmID] varchar(12), "
    "[ActiveCode] varchar(12), [ClientCode] varchar(12), [LimitKind] int, [OpenBalance]);"
    "INSERT INTO LoadedPositions VALUES (1, 2, 'FIRM01', 'SUR', 'C001', 0, -1500.5),"
    " (2, 1, 'FIRM01', 'SBER', 'C002', 2, 1000000),"
    " (2147483647, -2147483648, 'ＡＢＣＤＥＦＧＨＩＪＫＬ', 'ЖЖЖЖЖЖЖЖЖЖЖЖ', 'éééééééééééé', "
    "2147483647, '0.30000000000000004'),"
    " (-2147483648, 0, 'a' || char(9) || 'b', 'c' || char(10) || 'd', 'e' || char(13) || 'f', "
    "-1, '1.7976931348623157e308'),"
    " (3, 0, '\\N', '\\.', 'x\\\\y\\', 0, '5e-324'),"
    " (4, 0, '', ' ', 'NULL', 0, '-2.0000000000000004');"
    "UPDATE SystemData SET KeyValue = "
    "'ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸ' "
    "WHERE KeyName = 'SiteName';";

// In COPY, and in INSERT batches.
TEST(SingleTransaction, CompletedRunLooksLikeTheDefaultRun) {
    struct Case {
        const char* what;
        std::vector<std::string> options;  // of every run
        std::string moreRows;
        std::function<void(Scenario&)> change = nullptr;  // to the destination
    };
    const Case cases[] = {
        {"sample", {}, ""},
        {"sample, verified", {"--verify"}, ""},
        {"values at the edges, verified", {"--verify"}, edgeValues},
        {"procedure tables of several batches", {}, procedureRows},
        {"procedure tables without a wrapper", {}, procedureRows, revokeTemporary},
        {"schema whose name needs quotes", {}, "", quotedSchema},
        {"tables a block and a row long", {}, blockEdges(513)},
        {"tables a block long, verified", {"--verify"}, blockEdges(512)},
        {"tables a row short of a block", {}, blockEdges(511)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario plain, copied, inserted;
        for (Scenario* s : {&plain, &copied, &inserted}) {
            s->standardSchemas();
            s->source(sqlFile("sample_source.sql") + c.moreRows);
            if (c.change) c.change(*s);
        }
        const RunResult expected = plain.run(plain.passwords(), c.options);
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        for (const auto& [whole, writer] :
             {std::pair{&copied, std::vector<std::string>{}},
              std::pair{&inserted, std::vector<std::string>{"--inserts"}}}) {
            SCOPED_TRACE(writer.empty() ? "in COPY" : "in INSERT batches");
            std::vector<std::string> options = singleTransaction(c.options);
            options.insert(options.end(), writer.begin(), writer.end());
            const RunResult r = whole->run(whole->passwords(), options);

            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            ASSERT_TRUE(r.log);
            // The same lines on the console and in the log, but for the
            // verdict, which tells of the commit too.
            for (const auto& [shown, plainShown] :
                 {std::pair{lines(r.out), lines(expected.out)},
                  std::pair{logMessages(*r.log), logMessages(*expected.log)}}) {
                const auto [before, verdict] = verdictApart(untimed(shown));
                const auto [plainBefore, plainVerdict] = verdictApart(untimed(plainShown));
                EXPECT_EQ(before, plainBefore);
                EXPECT_TRUE(verdict.starts_with("Completed: 22 tables, ")) << verdict;
                EXPECT_TRUE(verdict.ends_with("; committed\n")) << verdict;
                if (!plainVerdict.empty()) {
                    EXPECT_EQ(verdict,
                              plainVerdict.substr(0, plainVerdict.size() - 1) + "; committed\n");
                }
            }
            // New identifiers included: each row has the one the default run gave it.
            EXPECT_EQ(destinationState(*whole), destinationState(plain));
            if (c.moreRows.empty() && !c.change) {
                for (const auto& [table, rows] : sampleDestination)
                    EXPECT_EQ(destinationContents(*whole, table), rows) << table;
            }
        }
    }
    // The edges arrived as they were read, and not only alike in every mode.
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql") + edgeValues);
    ASSERT_EQ(s.run(s.passwords(), singleTransaction()).exitCode, 0);
    EXPECT_EQ(s.query("SELECT \"PosID\", \"PosType\", \"FirmID\", \"ActiveCode\", "
                      "\"ClientCode\", \"LimitKind\", encode(float8send(\"OpenBalance\"), 'hex') "
                      "FROM \"LoadedPositions\" WHERE \"PosID\" NOT IN (1, 2) ORDER BY 1"),
              (Rows{{"-2147483648", "0", "a\tb", "c\nd", "e\rf", "-1", "7fefffffffffffff"},
                    {"3", "0", "\\N", "\\.", "x\\\\y\\", "0", "0000000000000001"},
                    {"4", "0", "", " ", "NULL", "0", "c000000000000001"},
                    {"2147483647", "-2147483648", "ＡＢＣＤＥＦＧＨＩＪＫＬ", "ЖЖЖЖЖЖЖЖЖЖЖЖ",
                     "éééééééééééé", "2147483647", "3fd3333333333334"}}));
}

// LoadedPositions with an untyped OpenBalance, whose 17-digit texts the
// stand-in hands over exactly.
const std::string seventeenDigitBalances =
    "DROP TABLE LoadedPositions;"
    "CREATE TABLE LoadedPositions ([PosID] int, [PosType] int, [FirmID] varchar(12), "
    "[ActiveCode] varchar(12), [ClientCode] varchar(12), [LimitKind] int, [OpenBalance]);"
    "INSERT INTO LoadedPositions VALUES (1, 1, 'FIRM01', 'SUR', 'C001', 0, "
    "'0.30000000000000004'), (2, 1, 'FIRM02', 'ACTIVE', 'C002', 0, '-2.0000000000000004'), "
    "(3, 1, 'FIRM01', 'SUR', 'C003', 0, '0.1');";

TEST(SingleTransaction, BatchesStoreWhatRowsStoreWhateverTheColumnType) {
    struct Case {
        const char* what;
        std::string change;      // to the destination's LoadedPositions
        Rows stored;             // its rows, as text; none where both runs fail
        std::string state = "";  // the SQLSTATE both runs fail with
    };
    const Case cases[] = {
        {"numeric, enum and domain columns",
         "ALTER TABLE \"LoadedPositions\" ALTER \"OpenBalance\" TYPE numeric;"
         "CREATE TYPE firm AS ENUM ('FIRM02', 'FIRM01');"
         "ALTER TABLE \"LoadedPositions\" ALTER \"FirmID\" TYPE firm USING \"FirmID\"::firm;"
         "CREATE DOMAIN code AS varchar(6) CHECK (VALUE <> '');"
         "ALTER TABLE \"LoadedPositions\" ALTER \"ActiveCode\" TYPE code;",
         {{"1", "FIRM01", "SUR", "0.30000000000000004"},
          {"2", "FIRM02", "ACTIVE", "-2.0000000000000004"},
          {"3", "FIRM01", "SUR", "0.10000000000000001"}}},
        // An explicit cast to the domain would cut the text to fit.
        {"domain shorter than a text",
         "CREATE DOMAIN code AS varchar(5);"
         "ALTER TABLE \"LoadedPositions\" ALTER \"ActiveCode\" TYPE code;",
         {},
         "22001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario plain, whole;
        std::vector<RunResult> results;
        for (Scenario* s : {&plain, &whole}) {
            s->standardSchemas();
            s->source(sqlFile("sample_source.sql") + seventeenDigitBalances);
            s->destination(c.change);
            results.push_back(s->run(
                s->passwords(), s == &whole ? singleTransaction() : std::vector<std::string>{}));
        }
        for (const RunResult& r : results) {
            if (c.state.empty()) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
            } else {
                EXPECT_EQ(r.exitCode, 2);
                EXPECT_NE(r.err.find("SQL Error: State = " + c.state + " "), std::string::npos)
                    << r.err;
            }
        }
        if (!c.state.empty()) continue;
        for (Scenario* s : {&plain, &whole})
            EXPECT_EQ(s->query("SELECT \"PosID\"::text, \"FirmID\"::text, \"ActiveCode\"::text, "
                               "\"OpenBalance\"::text FROM \"LoadedPositions\" ORDER BY 1"),
                      c.stored);
        EXPECT_EQ(destinationState(whole), destinationState(plain));
    }
}

// DV_CreateOrder of `schema` (with its dot, or empty) refuses the sample's second order.
void raiseForGazp(Scenario& s, const std::string& schema = "") {
    const std::string definition =
        s.query("SELECT pg_get_functiondef('" + schema + "\"DV_CreateOrder\"'::regproc)")[0][0];
    const std::size_t body = definition.find("BEGIN") + 5;
    s.destination(definition.substr(0, body) +
                  " IF \"pSecCode\" = 'GAZP' THEN RAISE EXCEPTION 'no orders for GAZP'; END IF;" +
                  definition.substr(body));
}

struct Failure {
    const char* what;
    std::function<void(Scenario&)> arrange;  // after the first, complete copy
    std::vector<std::string> options;        // beside --single-transaction
    int exitCode;
    // The entry before the last, which the next one puts a line end after:
    // whole, or its beginning and a text it holds.
    std::string error;
    std::string holds = "";
    // A line the console and the log show too.
    std::string shown = "";
    std::function<void(Scenario&, ChildProcess&)> whileRunning = nullptr;
    // Stopped mid-way through LoadedPositions: none of its row lines
    // logged, since its first COPY never ended.
    bool inPositions = false;
    // An error of the source's rows: the table's row lines logged, those of
    // every row read before it.
    std::pair<std::string, std::size_t> logged = {};
};

// The row lines of a table's entries.
std::size_t rowLines(const std::vector<std::string>& entries, const std::string& table) {
    const auto rows = tableEntries(entries, table);
    return std::count_if(rows.begin(), rows.end(),
                         [](const std::string& e) { return e.starts_with("insert row("); });
}

// LoadedPositions of 10,000 rows that the source hands over slowly: a run
// is still in the table seconds after it began it.
void slowPositions(Scenario& s) {
    s.source(moreLoadedPositions(9998));
    s.dsn("dv_source")["SlowFetchMs"] = "2";
    s.dsn("dv_source")["SlowFetchMatch"] = "[LoadedPositions]";
    // The first copy's log would show the table begun too soon.
    std::filesystem::remove(s.dir() + "/dv_db_migrate.log");
}

void whenPositionsBegin(Scenario& s) {
    waitForLog(s, "Start migrate LoadedPositions table");
}

// NegOrders of 1,300 rows, and a constraint that refuses row 1260.
void refuse1260(Scenario& s) {
    s.source(moreNegOrders(1300));
    s.destination("ALTER TABLE \"NegOrders\" ADD CONSTRAINT not_1260 CHECK (\"OrderId\" <> 1260);");
}

TEST(SingleTransaction, FailedRunLeavesEveryTableAndSequenceAsItWas) {
    const std::string sqlError = "SQL Error: State = ";
    const Failure failures[] = {
        // NegOrders, 28 columns: batches of 1,000 rows too. The server's
        // CONTEXT line names the row a COPY stopped at.
        {"constraint violated in the second batch of a late table",
         refuse1260,
         {},
         2,
         "Error: row 1260 in NegOrders: " + sqlError + "23514 Code = ",
         "not_1260"},
        {"constraint violated in the second batch of a late table, in INSERT batches",
         refuse1260,
         {"--inserts"},
         2,
         "Error: rows 1001 to 1300 in NegOrders: " + sqlError + "23514 Code = ",
         "not_1260"},
        // Every table is copied; the server refuses the COMMIT.
        {"deferred constraint violated at the commit",
         [](Scenario& s) {
             s.source("INSERT INTO RatingAgencies VALUES (19, 'AG17', 'Agency seventeen again');");
             s.destination(
                 "ALTER TABLE \"RatingAgencies\" ADD CONSTRAINT one_code UNIQUE (\"AgencyCode\") "
                 "DEFERRABLE INITIALLY DEFERRED;");
         },
         {},
         2,
         sqlError + "23505 Code = ",
         "one_code"},
        {"procedure raising for one row",
         [](Scenario& s) { raiseForGazp(s); },
         {},
         2,
         "Error: rows 1 to 2 in Orders: " + sqlError + "P0001 Code = ",
         "no orders for GAZP"},
        {"procedure raising for one row, in a schema whose name needs quotes",
         [](Scenario& s) {
             quotedSchema(s);
             ASSERT_EQ(s.run().exitCode, 0);
             raiseForGazp(s, "\"dv target\".");
         },
         {},
         2,
         "Error: rows 1 to 2 in Orders: " + sqlError + "P0001 Code = ",
         "no orders for GAZP"},
        {"procedure raising for one row, called row by row",
         [](Scenario& s) {
             raiseForGazp(s);
             revokeTemporary(s);
         },
         {},
         2,
         // Row by row the error is the driver's own, as without the option.
         sqlError + "P0001 Code = ",
         "no orders for GAZP"},
        {"source connection lost mid-table",
         [](Scenario& s) {
             s.source(moreLoadedPositions(2498));
             s.dsn("dv_source")["FailFetchAt"] = "1500";
             s.dsn("dv_source")["FailFetchMatch"] = "[LoadedPositions]";
         },
         {},
         2,
         "Error: row 1500 in LoadedPositions: " + sqlError +
             "08S01 Code = 0 Message = [DV StandIn]Communication link failure\n",
         "",
         "",
         nullptr,
         false,
         {"LoadedPositions", 1499}},
        {"row that refers to a row that was not copied",
         [](Scenario& s) { s.source("UPDATE OrdersInPool SET PoolID = 7 WHERE OrderID = 71;"); },
         {},
         3,
         "Error: row 2 in OrdersInPool: invalid map<K, T> key\n",
         "",
         "",
         nullptr,
         false,
         {"OrdersInPool", 1}},
        {"SIGINT mid-table",
         slowPositions,
         {},
         128 + SIGINT,
         "Interrupted by SIGINT\n",
         "",
         "",
         [](Scenario& s, ChildProcess& program) {
             whenPositionsBegin(s);
             program.signal(SIGINT);
         },
         true},
        {"destination connection lost mid-table",
         slowPositions,
         {},
         2,
         // The rows of the COPY sent so far, which the session lost.
         "Error: rows 1 to ",
         " in LoadedPositions: SQL Error: State = ",
         "",
         [](Scenario& s, ChildProcess&) {
             whenPositionsBegin(s);
             s.asSuperuser(
                 "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" +
                 std::string(PgCluster::login) + "' AND pid <> pg_backend_pid()");
         },
         true},
        {"verification that fails",
         [](Scenario& s) {
             s.destination(insertTrigger("LoadedPositions", roundFirstOpenBalance));
         },
         {"--verify"},
         4,
         "Verified ExportOrder table: 2 rows identical\n",
         "",
         "Verification failed for LoadedPositions table: 2 rows in the source and in the "
         "destination, not the same rows\n"},
        // The proof reads SystemData back through a policy that sleeps inside
        // the run's transaction only: the stop comes during the proof.
        {"SIGINT during the verification",
         [](Scenario& s) {
             s.destination(
                 "ALTER TABLE \"SystemData\" ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY;"
                 "CREATE POLICY writes ON \"SystemData\" FOR INSERT WITH CHECK (true);"
                 "CREATE POLICY slow_reads ON \"SystemData\" FOR SELECT USING "
                 "(pg_current_xact_id_if_assigned() IS NULL OR (SELECT true FROM pg_sleep(60)));");
             // The first copy's log would show the end of the copy too soon.
             std::filesystem::remove(s.dir() + "/dv_db_migrate.log");
         },
         {"--verify"},
         128 + SIGINT,
         "Interrupted by SIGINT\n",
         "",
         "",
         [](Scenario& s, ChildProcess& program) {
             waitForLog(s, "Complete migrate ExportOrder table.");
             program.signal(SIGINT);
         }},
        // The sequence set after the copy goes back with the truncation that restarted it.
        {"verification that fails after a sequence was reset",
         [](Scenario& s) {
             s.destination(
                 "ALTER TABLE \"ExportOrder\" ALTER \"ID\" ADD GENERATED BY DEFAULT "
                 "AS IDENTITY;" +
                 insertTrigger("LoadedPositions", roundFirstOpenBalance));
         },
         {"--verify", "--reset-sequences"},
         4,
         "Verified ExportOrder table: 2 rows identical\n",
         "",
         "Reset sequence \"ExportOrder_ID_seq\" of \"ExportOrder\".\"ID\": next value 3\n"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        Scenario s;
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql"));
        // A destination that holds a copy already, so that unchanged is not empty.
        ASSERT_EQ(s.run().exitCode, 0);
        f.arrange(s);
        const std::string before = destinationState(s);

        const auto arguments = singleTransaction(f.options);
        const RunResult r =
            f.whileRunning
                ? s.runWhile([&](ChildProcess& program) { f.whileRunning(s, program); }, arguments)
                : s.run(s.passwords(), arguments);

        EXPECT_EQ(r.exitCode, f.exitCode) << r.err;
        ASSERT_TRUE(r.log);
        const auto entries = logMessages(*r.log);
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries.back(), rolledBack);
        const std::string& error = entries[entries.size() - 2];
        if (f.holds.empty()) {
            EXPECT_EQ(error, f.error);
        } else {
            EXPECT_EQ(error.rfind(f.error, 0), 0u) << error;
            EXPECT_NE(error.find(f.holds), std::string::npos) << error;
        }
        // A failed verification is no error: its lines are on the console.
        EXPECT_EQ(r.err, (f.exitCode == 4 ? "" : error) + rolledBack + "\n");
        if (!f.shown.empty()) {
            EXPECT_NE(r.out.find(f.shown), std::string::npos) << r.out;
            EXPECT_NE(std::find(entries.begin(), entries.end(), f.shown), entries.end());
        }
        if (!f.logged.first.empty()) {
            EXPECT_EQ(rowLines(entries, f.logged.first), f.logged.second);
        }
        if (f.inPositions) {
            EXPECT_EQ(rowLines(entries, "LoadedPositions"), 0u);
            EXPECT_EQ(entries.end()[-3], startLine("LoadedPositions"));
        }
        EXPECT_EQ(destinationState(s), before);
    }
}

// Batches of 1,000 rows in INSERTs, COPY statements of 50,000.
TEST(SingleTransaction, ThousandRowBatchesCopyWholeAndTheErrorNamesTheBatch) {
    struct Case {
        long rows;               // in LoadedPositions, PosID k on row k
        long refused = 0;        // the row a destination constraint refuses
        std::string batch = "";  // the refused row's INSERT batch, as the error names it
        long logged = 0;         // the rows of the batches executed before
    };
    const Case cases[] = {
        {2500},
        {1000},
        {1001},
        {1},
        {2500, 1500, "rows 1001 to 2000", 1000},
        {2500, 2400, "rows 2001 to 2500", 2000},
        {1001, 1001, "row 1001", 1000},
        {12000, 11000, "rows 10001 to 11000", 10000},
        {60000, 55000, "rows 54001 to 55000", 54000},
    };
    const auto& sampleLines = sampleLog[9].second;
    ASSERT_EQ(sampleLog[9].first, "LoadedPositions");
    std::vector<std::pair<Case, bool>> runs;  // each case in COPY, then in INSERT batches
    for (const bool inserts : {false, true})
        for (const Case& c : cases) runs.emplace_back(c, inserts);
    for (const auto& [c, inserts] : runs) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, refused " + std::to_string(c.refused) +
                     (inserts ? ", in INSERT batches" : ", in COPY"));
        Scenario s;
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql"));
        if (c.rows == 1) s.source("DELETE FROM LoadedPositions WHERE PosID = 2;");
        if (c.rows > 2) s.source(moreLoadedPositions(c.rows - 2));
        if (c.refused)
            s.destination(
                "ALTER TABLE \"LoadedPositions\" ADD CONSTRAINT refused CHECK (\"PosID\" <> " +
                std::to_string(c.refused) + ");");
        const std::string before = destinationState(s);

        const RunResult r =
            s.run(s.passwords(), singleTransaction(inserts ? std::vector<std::string>{"--inserts"}
                                                           : std::vector<std::string>{}));

        // A COPY that fails keeps none of its rows: the rows logged are those
        // of the COPYs before.
        const long logged = inserts ? c.logged : (c.refused - 1) / 50000 * 50000;
        const long copied = c.refused ? logged : c.rows;
        std::vector<std::string> expected{startLine("LoadedPositions")};
        for (long k = 1; k <= copied; ++k) {
            const std::string n = std::to_string(k);
            expected.push_back(k <= 2 ? sampleLines[k - 1]
                                      : "insert row(" + n + "): [PosID] = " + n +
                                            ", [PosType] = 1, [FirmID] = FIRM, [ActiveCode] = "
                                            "ACT, [ClientCode] = C" +
                                            n + ", [LimitKind] = 0, [OpenBalance] = " +
                                            std::to_string(k / 2) + (k % 2 ? ".5" : "") + ";\n");
        }
        ASSERT_TRUE(r.log);
        const auto entries = logMessages(*r.log);
        auto table = untimed(tableEntries(entries, "LoadedPositions"));
        if (!c.refused) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            expected.push_back(summaryLine("LoadedPositions", c.rows));
            EXPECT_EQ(table, expected) << table.size() << " entries";
            EXPECT_EQ(entries.end()[-2].rfind("Complete migrate ExportOrder table.", 0), 0u);
            EXPECT_TRUE(entries.back().ends_with("; committed\n")) << entries.back();
            EXPECT_EQ(s.query("SELECT count(*), min(\"PosID\"), max(\"PosID\") FROM "
                              "\"LoadedPositions\" WHERE \"PosID\" <= 2 OR (\"PosType\", "
                              "\"FirmID\", \"ActiveCode\", \"ClientCode\", \"LimitKind\", "
                              "\"OpenBalance\") = (1, 'FIRM', 'ACT', 'C' || \"PosID\", 0, "
                              "\"PosID\" * 0.5)"),
                      (Rows{{std::to_string(c.rows), "1", std::to_string(c.rows)}}));
            Rows first = sampleContents("LoadedPositions");
            first.resize(std::min<long>(c.rows, 2));
            EXPECT_EQ(s.query("SELECT * FROM \"LoadedPositions\" WHERE \"PosID\" <= 2 ORDER BY 1"),
                      first);
            continue;
        }
        EXPECT_EQ(r.exitCode, 2) << r.err;
        ASSERT_GE(table.size(), 2u);
        EXPECT_EQ(table.back(), rolledBack);
        const std::string error = table[table.size() - 2];
        // A COPY names the very row, as the server's CONTEXT line does.
        const std::string named = inserts ? c.batch : "row " + std::to_string(c.refused);
        EXPECT_EQ(error.rfind("Error: " + named +
                                  " in LoadedPositions: SQL Error: State = "
                                  "23514 Code = ",
                              0),
                  0u)
            << error;
        EXPECT_NE(error.find("refused"), std::string::npos) << error;
        table.resize(table.size() - 2);
        EXPECT_EQ(table, expected) << table.size() << " entries";
        EXPECT_EQ(r.err, error + rolledBack + "\n");
        EXPECT_EQ(destinationState(s), before);
    }
}

// 1,000 rows in LoadedPositions and in NegOrders, for a value or a fetch
// to fail on row 700, in the middle of the reader's second block.
const std::string thousandRows = moreLoadedPositions(998) + moreNegOrders(1000);

// A run with the option fails where a default run fails, with the same log
// up to the error: a row the block cannot give as a row-by-row read would
// is read again that way. An ODBC error is said with its row, as every
// error of the source's rows is in a run in batches; nothing is committed.
TEST(SingleTransaction, RefusedValueMidBlockFailsAsInTheDefaultRun) {
    struct Case {
        const char* what;
        std::string change;  // to the source, after the rows
        std::string error;   // of the default run
        bool placed;         // by the run with the option, which names the row
    };
    const Case cases[] = {
        {"a text the driver cuts in a bound column",
         "UPDATE LoadedPositions SET FirmID = printf('%.60c', 'F') WHERE PosID = 700;",
         "Error: FirmID of row 700 in LoadedPositions holds more than 48 bytes; the column "
         "takes 12 characters (State = 01004)",
         false},
        {"a text the driver cuts in a column read with SQLGetData",
         "UPDATE NegOrders SET TrdAcc = printf('%.60c', 'T') WHERE OrderId = 700;",
         "Error: TrdAcc of row 700 in NegOrders holds 60 characters; the column takes 12 "
         "characters (State = 01004)",
         false},
        {"a text that is not UTF-8",
         "UPDATE LoadedPositions SET ClientCode = 'C' || CAST(X'E282' AS TEXT) WHERE PosID = 700;",
         "Error: ClientCode of row 700 in LoadedPositions is not valid UTF-8 from byte 2", false},
        {"a fraction in a column read with SQLGetData",
         "UPDATE NegOrders SET RepoTerm = 30.5 WHERE OrderId = 700;",
         "Error: RepoTerm of row 700 in NegOrders holds a fraction; the column takes whole "
         "numbers (State = 01S07)",
         false},
        {"a NULL in a bound column", "UPDATE LoadedPositions SET FirmID = NULL WHERE PosID = 700;",
         "SQL Error: State = 22002 Code = 0 Message = [DV StandIn]Indicator variable required "
         "but not supplied",
         true},
        {"a NULL in a column read without an indicator",
         "UPDATE NegOrders SET TrdAcc = NULL WHERE OrderId = 700;",
         "SQL Error: State = 22002 Code = 0 Message = [DV StandIn]Indicator variable required "
         "but not supplied",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string table = c.change.substr(7, c.change.find(' ', 7) - 7);
        Scenario plain;
        plain.standardSchemas();
        plain.source(sqlFile("sample_source.sql") + thousandRows + c.change);
        const RunResult expected = plain.run();
        EXPECT_EQ(expected.exitCode, 2);
        EXPECT_EQ(expected.err, c.error + "\n");
        ASSERT_TRUE(expected.log);
        const auto plainEntries = untimed(logMessages(*expected.log));
        ASSERT_EQ(rowLines(plainEntries, table), 699u);
        const std::string error =
            (c.placed ? "Error: row 700 in " + table + ": " : std::string()) + c.error + "\n";
        for (const auto& writer :
             {std::vector<std::string>{}, std::vector<std::string>{"--inserts"}}) {
            SCOPED_TRACE(writer.empty() ? "in COPY" : "in INSERT batches");
            Scenario s;
            s.standardSchemas();
            s.source(sqlFile("sample_source.sql") + thousandRows + c.change);
            const std::string before = destinationState(s);
            const RunResult r = s.run(s.passwords(), singleTransaction(writer));

            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, error + rolledBack + "\n");
            EXPECT_EQ(untimed(lines(r.out)), untimed(lines(expected.out)));
            ASSERT_TRUE(r.log);
            auto entries = untimed(logMessages(*r.log));
            ASSERT_GE(entries.size(), 2u);
            EXPECT_EQ(entries.back(), rolledBack);
            EXPECT_EQ(entries.end()[-2], error);
            entries.resize(entries.size() - 2);
            EXPECT_EQ(entries, std::vector(plainEntries.begin(), plainEntries.end() - 1));
            EXPECT_EQ(destinationState(s), before);
        }
    }
}

// A fetch that fails in the middle of a block: a lost link, which the
// driver says the row of, and a row the source's server cannot compute,
// which fails the whole fetch. The rows before the named ones are logged.
TEST(SingleTransaction, FetchFailingMidBlockNamesItsRowOrTheBlocksRows) {
    struct Case {
        const char* what;
        std::function<void(Scenario&)> arrange;
        std::string error;  // of the default run
        std::string rows;   // as the run with the option names them
        std::size_t logged;
    };
    const Case cases[] = {
        {"the source's link lost",
         [](Scenario& s) {
             s.dsn("dv_source")["FailFetchAt"] = "700";
             s.dsn("dv_source")["FailFetchMatch"] = "[LoadedPositions]";
         },
         "SQL Error: State = 08S01 Code = 0 Message = [DV StandIn]Communication link failure",
         "row 700", 699},
        // Step by step, the driver meets the overflow at the row's fetch.
        {"a value the source's server cannot compute",
         [](Scenario& s) {
             s.source(
                 "ALTER TABLE LoadedPositions RENAME TO Positions;"
                 "CREATE VIEW LoadedPositions AS SELECT PosID, PosType, FirmID, ActiveCode, "
                 "ClientCode, LimitKind, CASE WHEN PosID = 700 THEN abs(-9223372036854775807 - 1) "
                 "ELSE OpenBalance END AS OpenBalance FROM Positions;");
             s.dsn("dv_source")["StepAPI"] = "1";
         },
         "", "rows 513 to 1024", 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario plain;
        plain.standardSchemas();
        plain.source(sqlFile("sample_source.sql") + thousandRows);
        c.arrange(plain);
        const RunResult expected = plain.run();
        EXPECT_EQ(expected.exitCode, 2);
        ASSERT_TRUE(expected.err.starts_with("SQL Error: State = ")) << expected.err;
        if (!c.error.empty()) {
            EXPECT_EQ(expected.err, c.error + "\n");
        }
        ASSERT_TRUE(expected.log);
        EXPECT_EQ(rowLines(logMessages(*expected.log), "LoadedPositions"), 699u);
        for (const auto& writer :
             {std::vector<std::string>{}, std::vector<std::string>{"--inserts"}}) {
            SCOPED_TRACE(writer.empty() ? "in COPY" : "in INSERT batches");
            Scenario s;
            s.standardSchemas();
            s.source(sqlFile("sample_source.sql") + thousandRows);
            c.arrange(s);
            const std::string before = destinationState(s);
            const RunResult r = s.run(s.passwords(), singleTransaction(writer));

            const std::string error = "Error: " + c.rows + " in LoadedPositions: " + expected.err;
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, error + rolledBack + "\n");
            ASSERT_TRUE(r.log);
            const auto entries = logMessages(*r.log);
            EXPECT_EQ(entries.end()[-2], error);
            EXPECT_EQ(rowLines(entries, "LoadedPositions"), c.logged);
            EXPECT_EQ(destinationState(s), before);
        }
    }
}

}  // namespace
