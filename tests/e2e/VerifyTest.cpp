// --verify: after the copy every table is read back on both sides; a table
// whose destination does not hold the rows sent is named, with its rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"

using namespace testbed;

namespace {

std::string verified(const std::string& table, std::size_t rows) {
    return "Verified " + table + " table: " + std::to_string(rows) +
           (rows == 1 ? " row identical\n" : " rows identical\n");
}

// The console's lines after the prompts and the copy's two lines per table.
std::vector<std::string> afterCopy(const RunResult& r) {
    const auto all = lines(r.out);
    return {all.begin() + std::min<std::size_t>(all.size(), 2 + 2 * sampleLog.size()), all.end()};
}

TEST(Verify, CleanCopyIsVerifiedTableByTable) {
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    const RunResult r = s.run(s.passwords(), {"--verify"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected;
    for (const auto& [table, rows] : sampleLog) expected.push_back(verified(table, rows.size()));
    expected.push_back("Completed: 22 tables, 41 rows in _; verified\n");
    EXPECT_EQ(untimed(afterCopy(r)), expected);
    ASSERT_TRUE(r.log);
    const auto entries = logMessages(*r.log);
    EXPECT_EQ(untimed(std::vector<std::string>(entries.end() - 23, entries.end())), expected);
    // What was proven is the sample's copy, new identifiers included.
    for (const auto& [table, rows] : sampleDestination) {
        SCOPED_TRACE(table);
        EXPECT_EQ(destinationContents(s, table), rows);
    }
}

TEST(Verify, DestinationThatAltersOrDropsARowFailsTheProof) {
    struct Case {
        const char* table;
        std::string schemaChange;
        std::string trigger;  // the body of a BEFORE INSERT row trigger
        std::string failure;
        std::vector<std::string> rows;  // the differing rows the log shows
    };
    const Case cases[] = {
        {"LoadedPositions",
         "",
         roundFirstOpenBalance,
         "Verification failed for LoadedPositions table: 2 rows in the source and in the "
         "destination, not the same rows\n",
         {"source row(1): [PosID] = 1, [PosType] = 2, [FirmID] = 'FIRM01', [ActiveCode] = 'SUR', "
          "[ClientCode] = 'C001', [LimitKind] = 0, [OpenBalance] = -1500.5;\n",
          "destination row: [PosID] = 1, [PosType] = 2, [FirmID] = 'FIRM01', [ActiveCode] = "
          "'SUR', [ClientCode] = 'C001', [LimitKind] = 0, [OpenBalance] = -1500;\n"}},
        // One bit apart: each double as the text that reads back to its bits.
        {"LoadedPositions",
         "",
         "IF NEW.\"PosID\" = 1 THEN NEW.\"OpenBalance\" := NEW.\"OpenBalance\" * (1 + "
         "2.220446049250313e-16); END IF; RETURN NEW;",
         "Verification failed for LoadedPositions table: 2 rows in the source and in the "
         "destination, not the same rows\n",
         {"source row(1): [PosID] = 1, [PosType] = 2, [FirmID] = 'FIRM01', [ActiveCode] = 'SUR', "
          "[ClientCode] = 'C001', [LimitKind] = 0, [OpenBalance] = -1500.5;\n",
          "destination row: [PosID] = 1, [PosType] = 2, [FirmID] = 'FIRM01', [ActiveCode] = "
          "'SUR', [ClientCode] = 'C001', [LimitKind] = 0, [OpenBalance] = -1500.5000000000002;\n"}},
        // The row as sent: under the new identifier of its group.
        {"Clients",
         "",
         "IF NEW.\"ClientCode\" = 'C002' THEN RETURN NULL; END IF; RETURN NEW;",
         "Verification failed for Clients table: 2 rows in the source, 1 in the destination\n",
         {"source row(2): [ClientCode] = 'C002', [GroupID] = 503, [Num] = 2, [Weight] = "
          "1234.56789, [Comment] = '';\n"}},
        // Pools 1 and 2 swap identifiers once the run has confirmed them:
        // the same rows, under other PoolIDs than the run recorded.
        {"PoolOrders",
         "CREATE FUNCTION swap() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.\"Comment\" "
         "= 'pool nine' THEN UPDATE \"PoolOrders\" SET \"PoolID\" = \"PoolID\" + 10; UPDATE "
         "\"PoolOrders\" SET \"PoolID\" = 13 - \"PoolID\"; END IF; RETURN NEW; END $$; CREATE "
         "TRIGGER swap BEFORE INSERT ON \"OrdersInPool\" FOR EACH ROW EXECUTE FUNCTION swap();",
         "RETURN NEW;",
         "Verification failed for PoolOrders table: row 1 of the run: the destination gave it "
         "PoolID 2, the run predicted 1\n",
         {}},
        // A NULL, which no row record holds, still shows as what it is,
        // and apart from the text NULL.
        {"RatingAgencies",
         "ALTER TABLE \"RatingAgencies\" ALTER COLUMN \"AgencyName\" DROP NOT NULL;",
         "IF NEW.\"AgencyCode\" = 'AG18' THEN NEW.\"AgencyName\" := NULL; END IF; IF "
         "NEW.\"AgencyCode\" = 'AG17' THEN NEW.\"AgencyName\" := 'NULL'; END IF; RETURN NEW;",
         "Verification failed for RatingAgencies table: 2 rows in the source and in the "
         "destination, not the same rows\n",
         {"source row(1): [AgencyCode] = 'AG17', [AgencyName] = 'Agency seventeen';\n",
          "destination row: [AgencyCode] = 'AG17', [AgencyName] = 'NULL';\n",
          "source row(2): [AgencyCode] = 'AG18', [AgencyName] = 'Agency eighteen';\n",
          "destination row: [AgencyCode] = 'AG18', [AgencyName] = NULL;\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        Scenario t;
        t.standardSchemas();
        t.source(sqlFile("sample_source.sql"));
        t.destination(c.schemaChange + insertTrigger(c.table, c.trigger));
        const RunResult r = t.run(t.passwords(), {"--verify"});
        EXPECT_EQ(r.exitCode, 4) << r.err;
        std::vector<std::string> expected;
        for (const auto& [table, rows] : sampleLog)
            expected.push_back(table == c.table ? c.failure : verified(table, rows.size()));
        EXPECT_EQ(afterCopy(r), expected);

        ASSERT_TRUE(r.log);
        const auto entries = logMessages(*r.log);
        const auto failure = std::find(entries.begin(), entries.end(), c.failure);
        ASSERT_NE(failure, entries.end());
        std::vector<std::string> shown(failure + 1, failure + 1 + c.rows.size());
        std::sort(shown.begin(), shown.end());
        std::vector<std::string> rows = c.rows;
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(shown, rows);
        EXPECT_EQ(failure[1 + c.rows.size()].rfind("Verified ", 0), 0u);
    }
}

}  // namespace
