// Identifiers the destination assigns, and the sequences behind them: the
// pool numbers the run predicts are confirmed before any order relies on
// them, and a sequence whose column the copy writes can be set past it.
#include <gtest/gtest.h>

#include <algorithm>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"

using namespace testbed;

namespace {

const std::vector<std::vector<std::string>> bothModes = {{}, {"--single-transaction"}};

const std::string rolledBack = "Rolled back: the destination is unchanged";

// A third pool after the sample's two, with an order of its own.
const std::string thirdPool =
    "INSERT INTO PoolOrders VALUES (12, 'BP-12', 'Night pool', 20261201, 230000, 20261231, "
    "'file://pools/12.csv', 'Loaded', 0, 300, 0, 0, 0, 0, 300);"
    "INSERT INTO OrdersInPool VALUES (72, 12, 'L', 'C001', 'TQBR', 'LKOH', 7000, 300, 'B', 'L', "
    "0, 0, 0, 0, 300, 'pool twelve');";

TEST(Identifiers, PoolNumberedOtherwiseThanPredictedStopsTheRunBeforeItsOrders) {
    struct Case {
        const char* what;
        std::string change;  // to the destination
        std::string error;
    };
    const Case cases[] = {
        {"identity value taken while pool 2 is inserted",
         insertTrigger("PoolOrders",
                       "IF NEW.\"BrokerPoolID\" = 'BP-9' THEN PERFORM "
                       "nextval(pg_get_serial_sequence('\"PoolOrders\"', 'PoolID')); END IF; "
                       "RETURN NEW;"),
         "Error: row 3 in PoolOrders: the destination gave it PoolID 4, the run predicted 3"},
        {"identity starting at 100",
         "ALTER TABLE \"PoolOrders\" ALTER \"PoolID\" SET START WITH 100;",
         "Error: row 1 in PoolOrders: the destination gave it PoolID 100, the run predicted 1"},
        {"identity growing by 2", "ALTER TABLE \"PoolOrders\" ALTER \"PoolID\" SET INCREMENT BY 2;",
         "Error: row 2 in PoolOrders: the destination gave it PoolID 3, the run predicted 2"},
    };
    for (const Case& c : cases) {
        for (const auto& options : bothModes) {
            SCOPED_TRACE(std::string(c.what) + (options.empty() ? "" : ", one transaction"));
            Scenario s;
            s.standardSchemas();
            s.source(sqlFile("sample_source.sql") + thirdPool);
            // A destination that holds a copy already, so that unchanged is not empty.
            ASSERT_EQ(s.run().exitCode, 0);
            s.destination(c.change);
            const std::string before = destinationState(s);

            const RunResult r = s.run(s.passwords(), options);

            EXPECT_EQ(r.exitCode, 2) << r.err;
            ASSERT_TRUE(r.log);
            auto entries = logMessages(*r.log);
            const bool whole = !options.empty();
            if (whole) {
                ASSERT_FALSE(entries.empty());
                EXPECT_EQ(entries.back(), rolledBack);
                entries.pop_back();
                EXPECT_EQ(destinationState(s), before);
            }
            ASSERT_FALSE(entries.empty());
            // The entry that follows puts a line end after it.
            EXPECT_EQ(entries.back(), c.error + (whole ? "\n" : ""));
            EXPECT_EQ(r.err, c.error + "\n" + (whole ? rolledBack + "\n" : ""));
            // Every pool was sent and logged; no order was.
            const auto pools = tableEntries(entries, "PoolOrders");
            EXPECT_EQ(
                std::count_if(pools.begin(), pools.end(),
                              [](const std::string& e) { return e.starts_with("insert row("); }),
                3);
            EXPECT_EQ(std::find(entries.begin(), entries.end(), startLine("OrdersInPool")),
                      entries.end());
            if (!whole) {
                EXPECT_EQ(count(s, "PoolOrders"), 3);
                EXPECT_EQ(count(s, "OrdersInPool"), 0);
            }
        }
    }
}

// DV_CreateClientGroupEx as the tests' schema has it, but for the identifier
// it hands back: `handBack` sets "pGroupID" once the group is inserted.
std::string groupProcedure(const std::string& handBack) {
    return "CREATE OR REPLACE PROCEDURE \"DV_CreateClientGroupEx\"(\"pGroupCode\" varchar, "
           "\"pGroupName\" varchar, \"pDisabled\" varchar, \"pMode\" varchar, \"pDefWeight\" "
           "double precision, \"pSplitOrders\" integer, OUT \"pGroupID\" integer) LANGUAGE "
           "plpgsql SET search_path FROM CURRENT AS $$ BEGIN INSERT INTO \"GroupDesc\" "
           "(\"GroupCode\", \"GroupName\", \"disabled\", \"Mode\", \"DefWeight\", "
           "\"SplitOrders\") VALUES (\"pGroupCode\", \"pGroupName\", \"pDisabled\", \"pMode\", "
           "\"pDefWeight\", \"pSplitOrders\"); " +
           handBack + " END $$;";
}

// Each call creates one row, whose identifier it hands back: a procedure
// that hands one back twice would make two rows one to whatever refers to
// them. The run stops at the second row, in every mode.
TEST(Identifiers, ProcedureHandingBackAnIdentifierTwiceStopsTheRunAtThatRow) {
    struct Case {
        const char* what;
        std::string change;  // to the source
        std::string procedure;
        const char* table;
        const char* next;  // the table the run never starts
        std::string error;
        std::size_t logged;  // row lines of the table before the error
    };
    const Case cases[] = {
        {"every group under the first one's identifier", "",
         groupProcedure("SELECT min(\"GroupID\") INTO \"pGroupID\" FROM \"GroupDesc\";"),
         "GroupDesc", "Clients",
         "Error: row 2 in GroupDesc: the procedure handed back GroupID 501, which it had handed "
         "back for row 1",
         1},
        // In one transaction the first batch of 1,000 is under way while the
        // rest is read.
        {"a group's identifier handed back again in the first of two batches",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
         "INSERT INTO GroupDesc SELECT 1000 + i, 'G' || i, 'Group ' || i, 'N', 'AUTO', 0.5, 1 "
         "FROM n;",
         groupProcedure(
             "SELECT least(max(\"GroupID\"), 1000) INTO \"pGroupID\" FROM \"GroupDesc\";"),
         "GroupDesc", "Clients",
         "Error: row 501 in GroupDesc: the procedure handed back GroupID 1000, which it had "
         "handed back for row 500",
         500},
        // An identifier no later table uses is no less wrong.
        {"a security group's identifier handed back again",
         "INSERT INTO SecGroups VALUES (8, 'SG8', 'Eight', 'N', 'F', 'M', 1, 1), "
         "(9, 'SG9', 'Nine', 'N', 'F', 'M', 1, 1);",
         "CREATE OR REPLACE PROCEDURE \"DV_CreateSecGroupEx\"(\"pSecGCode\" varchar, "
         "\"pSecGName\" varchar, \"pDisabled\" varchar, \"pFilter\" varchar, \"pMode\" varchar, "
         "\"pRAgencies\" integer, \"pListLevel\" integer, OUT \"pID\" integer) LANGUAGE plpgsql "
         "SET search_path FROM CURRENT AS $$ BEGIN INSERT INTO \"SecGroups\" (\"SecGCode\", "
         "\"SecGName\", \"disabled\", \"Filter\", \"mode\", \"RAgencies\", \"ListLevel\") "
         "VALUES (\"pSecGCode\", \"pSecGName\", \"pDisabled\", \"pFilter\", \"pMode\", "
         "\"pRAgencies\", \"pListLevel\") RETURNING least(\"ID\", 302) INTO \"pID\"; END $$;",
         "SecGroups", "SecGrMemb",
         "Error: row 3 in SecGroups: the procedure handed back ID 302, which it had handed back "
         "for row 2",
         2},
    };
    const std::vector<std::vector<std::string>> modes = {
        {}, {"--single-transaction"}, {"--single-transaction", "--inserts"}};
    for (const Case& c : cases) {
        for (const auto& options : modes) {
            SCOPED_TRACE(std::string(c.what) + ", options: " + testing::PrintToString(options));
            Scenario s;
            s.standardSchemas();
            s.source(sqlFile("sample_source.sql") + c.change);
            // A destination that holds a copy already, so that unchanged is not empty.
            ASSERT_EQ(s.run().exitCode, 0);
            s.destination(c.procedure);
            const std::string before = destinationState(s);

            const RunResult r = s.run(s.passwords(), options);

            EXPECT_EQ(r.exitCode, 2) << r.err;
            const bool whole = !options.empty();
            EXPECT_EQ(r.err, c.error + "\n" + (whole ? rolledBack + "\n" : ""));
            ASSERT_TRUE(r.log);
            auto entries = logMessages(*r.log);
            if (whole) {
                ASSERT_FALSE(entries.empty());
                EXPECT_EQ(entries.back(), rolledBack);
                entries.pop_back();
                EXPECT_EQ(destinationState(s), before);
            }
            // The rows before it, then the error, and nothing of the next table.
            auto table = tableEntries(entries, c.table);
            EXPECT_EQ(table.size(), c.logged + 2) << testing::PrintToString(table);
            if (table.size() != c.logged + 2) continue;
            EXPECT_EQ(table.front(), startLine(c.table));
            for (std::size_t k = 1; k <= c.logged; ++k)
                EXPECT_TRUE(table[k].starts_with("insert row(" + std::to_string(k) + "): "))
                    << table[k];
            EXPECT_EQ(table.back(), c.error + (whole ? "\n" : ""));
            EXPECT_EQ(std::find(entries.begin(), entries.end(), startLine(c.next)), entries.end());
        }
    }
}

const std::string exportOrderIdentity =
    "ALTER TABLE \"ExportOrder\" ALTER \"ID\" ADD GENERATED BY DEFAULT AS IDENTITY;";

// Only ever forward, and never an error once the rows are in.
TEST(Identifiers, SequenceOfACopiedColumnIsSetPastItsValuesOrWarnedOf) {
    const std::string reset =
        "Reset sequence \"ExportOrder_ID_seq\" of \"ExportOrder\".\"ID\": next value ";
    const std::string boundInTheWay =
        "Warning: sequence \"ExportOrder_ID_seq\" of \"ExportOrder\".\"ID\" cannot be set "
        "past its column: the column's largest value is 2, its MAXVALUE 2; its next value stays "
        "1\n";
    // The source's ExportOrder ids 3001 and 3002.
    const std::string idsFrom3001 = "UPDATE ExportOrder SET ID = ID + 3000;";
    struct Case {
        const char* what;
        std::string moreSource;
        std::vector<std::string> options;
        std::string line;  // on the console and in the log, after ExportOrder's summary; or none
        long nextValue;
        std::string identity = exportOrderIdentity;
    };
    const Case cases[] = {
        {"reset", "", {"--reset-sequences"}, reset + "3\n", 3},
        {"reset in one transaction",
         "",
         {"--reset-sequences", "--single-transaction"},
         reset + "3\n",
         3},
        {"empty table, nothing to be past",
         "DELETE FROM ExportOrder;",
         {"--reset-sequences"},
         "",
         1},
        {"numbered past the rows already, from its MINVALUE",
         idsFrom3001,
         {"--reset-sequences"},
         "",
         5000,
         "ALTER TABLE \"ExportOrder\" ALTER \"ID\" ADD GENERATED BY DEFAULT AS IDENTITY (START "
         "5000 MINVALUE 5000);"},
        {"numbered past the rows already, above its MINVALUE",
         idsFrom3001,
         {"--reset-sequences", "--single-transaction"},
         "",
         5000,
         "ALTER TABLE \"ExportOrder\" ALTER \"ID\" ADD GENERATED BY DEFAULT AS IDENTITY (START "
         "5000);"},
        {"MAXVALUE at the largest value",
         "",
         {"--reset-sequences"},
         boundInTheWay,
         1,
         "ALTER TABLE \"ExportOrder\" ALTER \"ID\" ADD GENERATED BY DEFAULT AS IDENTITY "
         "(MAXVALUE 2);"},
        {"MAXVALUE at the largest value, in one transaction",
         "",
         {"--reset-sequences", "--single-transaction"},
         boundInTheWay,
         1,
         "ALTER TABLE \"ExportOrder\" ALTER \"ID\" ADD GENERATED BY DEFAULT AS IDENTITY "
         "(MAXVALUE 2);"},
        {"left behind, and the verification says so",
         "",
         {"--verify"},
         "Warning: sequence \"ExportOrder_ID_seq\" of \"ExportOrder\".\"ID\" is behind its "
         "column: its next value is 1, the column's largest value 2; --reset-sequences sets it "
         "past the copied values\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql") + c.moreSource);
        s.destination(c.identity);

        const RunResult r = s.run(s.passwords(), c.options);

        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto shown = lines(r.out);
        const auto summary = std::find_if(shown.begin(), shown.end(), [](const std::string& line) {
            return line.starts_with("Complete migrate ExportOrder table.");
        });
        ASSERT_NE(summary, shown.end()) << r.out;
        const bool verifying = c.options[0] == "--verify";
        // Set before the verification; the verification's warning after it,
        // before the run's last line.
        ASSERT_GE(shown.size(), 2u);
        if (!c.line.empty()) {
            EXPECT_EQ(verifying ? shown[shown.size() - 2] : summary[1], c.line);
        }
        EXPECT_TRUE(shown.back().starts_with("Completed: 22 tables, ")) << shown.back();
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                [](const std::string& line) {
                                    return line.starts_with("Reset ") ||
                                           line.starts_with("Warning: ");
                                }),
                  c.line.empty() ? 0 : 1)
            << r.out;
        ASSERT_TRUE(r.log);
        const auto entries = logMessages(*r.log);
        if (!c.line.empty()) {
            EXPECT_NE(std::find(entries.begin(), entries.end(), c.line), entries.end());
        }
        EXPECT_EQ(s.query("SELECT nextval('\"ExportOrder_ID_seq\"')"),
                  (Rows{{std::to_string(c.nextValue)}}));
        // The identities the destination assigned during the run are past their rows already.
        EXPECT_EQ(s.query("SELECT nextval(pg_get_serial_sequence('\"GroupDesc\"', 'GroupID'))"),
                  (Rows{{"504"}}));
    }
}

TEST(Identifiers, CheckWarnsOfASequenceTheRunWouldLeaveBehind) {
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    s.destination(exportOrderIdentity);

    const RunResult r = s.run(s.passwords(), {"--check"});

    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto shown = lines(r.out);
    ASSERT_EQ(shown.size(), 4u) << r.out;
    EXPECT_EQ(shown[2],
              "Warning: sequence \"ExportOrder_ID_seq\" of \"ExportOrder\".\"ID\" would be left "
              "behind its column: the run restarts it at 1, and the source's largest ID is 2; "
              "--reset-sequences sets it past the copied values\n");
    EXPECT_TRUE(shown[3].starts_with("Ready: ")) << shown[3];
}

}  // namespace
