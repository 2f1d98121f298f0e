// Tables copied end to end: what reaches the destination, what the console
// and the log say, and what a failure part-way leaves behind.
#include <gtest/gtest.h>

#include "LogText.h"
#include "Scenario.h"

using namespace testbed;

namespace {

const std::string systemDataRows =
    "INSERT INTO SystemData VALUES ('dbver', '29');"
    "INSERT INTO SystemData VALUES ('TwentyCharacterKey__', '');"
    "INSERT INTO SystemData VALUES ('TwentyCharacterKey_2', "
    "'a value of fifty characters, as many as it takes..');";

const std::string importLogRows =
    "INSERT INTO ImportLog VALUES (10, 'Clients', 7, 'session-1', 1);"
    "INSERT INTO ImportLog VALUES (11, '', -3, '', 2);"
    "INSERT INTO ImportLog VALUES (57, 'Orders', 2147483647, 'session-2', 3);";

// A table's entries in the log, timings masked.
std::vector<std::string> logged(const RunResult& r, const std::string& table) {
    return untimed(tableEntries(logMessages(r.log.value_or("")), table));
}

// A table's lines on the console, timings masked.
std::vector<std::string> shown(const RunResult& r, const std::string& table) {
    return untimed(tableEntries(lines(r.out), table));
}

class Migration : public testing::Test {
protected:
    Migration() { s.standardSchemas(); }
    Scenario s;
};

TEST_F(Migration, SystemDataAndImportLogAreCopiedAsTheSourceHoldsThem) {
    s.source(systemDataRows + importLogRows);
    const RunResult r = s.run();

    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(shown(r, "SystemData"),
              (std::vector<std::string>{startLine("SystemData"), summaryLine("SystemData", 3)}));
    EXPECT_EQ(shown(r, "ImportLog"),
              (std::vector<std::string>{startLine("ImportLog"), summaryLine("ImportLog", 3)}));
    EXPECT_EQ(logged(r, "SystemData"),
              (std::vector<std::string>{
                  startLine("SystemData"),
                  "insert row(1): [KeyName] = dbver, [KeyValue] = 29;\n",
                  "insert row(2): [KeyName] = TwentyCharacterKey__, [KeyValue] = ;\n",
                  "insert row(3): [KeyName] = TwentyCharacterKey_2, [KeyValue] = a value of "
                  "fifty characters, as many as it takes..;\n",
                  summaryLine("SystemData", 3),
              }));
    EXPECT_EQ(logged(r, "ImportLog"),
              (std::vector<std::string>{
                  startLine("ImportLog"),
                  "insert row(1): [ID] = 10, [ImportType] = Clients, [DVUserID] = 7, "
                  "[DVSessionID] = session-1, [DVCounter] = 1;\n",
                  "insert row(2): [ID] = 11, [ImportType] = , [DVUserID] = -3, [DVSessionID] = , "
                  "[DVCounter] = 2;\n",
                  "insert row(3): [ID] = 57, [ImportType] = Orders, [DVUserID] = 2147483647, "
                  "[DVSessionID] = session-2, [DVCounter] = 3;\n",
                  summaryLine("ImportLog", 3),
              }));

    EXPECT_EQ(s.query("SELECT \"KeyName\", \"KeyValue\" FROM \"SystemData\" ORDER BY 1"),
              (Rows{{"TwentyCharacterKey_2", "a value of fifty characters, as many as it takes.."},
                    {"TwentyCharacterKey__", ""},
                    {"dbver", "29"}}));
    // The destination numbers the rows itself; empty texts arrive as '' and not NULL.
    EXPECT_EQ(s.query("SELECT * FROM \"ImportLog\" ORDER BY \"ID\""),
              (Rows{{"101", "Clients", "7", "session-1", "1"},
                    {"102", "", "-3", "", "2"},
                    {"103", "Orders", "2147483647", "session-2", "3"}}));
}

TEST_F(Migration, DestinationRowsFromBeforeAreGoneAndIdentitiesStartAfresh) {
    s.destination(
        "INSERT INTO \"SystemData\" VALUES ('dbver', '28'), ('Leftover', 'x');"
        "INSERT INTO \"ImportLog\" (\"ImportType\", \"DVUserID\", \"DVSessionID\", "
        "\"DVCounter\") VALUES ('old', 1, 's', 1), ('old', 1, 's', 2);");
    s.source("INSERT INTO SystemData VALUES ('dbver', '29');" + importLogRows);
    ASSERT_EQ(s.run().exitCode, 0);
    EXPECT_EQ(s.query("SELECT * FROM \"SystemData\""), (Rows{{"dbver", "29"}}));
    EXPECT_EQ(s.query("SELECT \"ID\", \"DVCounter\" FROM \"ImportLog\" ORDER BY 1"),
              (Rows{{"101", "1"}, {"102", "2"}, {"103", "3"}}));
}

TEST_F(Migration, EmptySourceTableStillEmptiesItsDestination) {
    s.destination(
        "INSERT INTO \"ImportLog\" (\"ImportType\", \"DVUserID\", \"DVSessionID\", "
        "\"DVCounter\") VALUES ('old', 1, 's', 1);");
    s.source("INSERT INTO SystemData VALUES ('dbver', '29');");
    const RunResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<std::string> nothing{startLine("ImportLog"), summaryLine("ImportLog", 0)};
    EXPECT_EQ(shown(r, "ImportLog"), nothing);
    EXPECT_EQ(logged(r, "ImportLog"), nothing);
    EXPECT_EQ(s.query("SELECT count(*) FROM \"ImportLog\""), (Rows{{"0"}}));
}

TEST_F(Migration, DestinationErrorOnTheFifthRowKeepsTheFourBefore) {
    s.destination("ALTER TABLE \"ImportLog\" ADD CONSTRAINT not_five CHECK (\"DVCounter\" <> 5);");
    std::string rows = "INSERT INTO SystemData VALUES ('dbver', '29');";
    for (int i = 1; i <= 6; ++i)
        rows += "INSERT INTO ImportLog VALUES (" + std::to_string(i) + ", 'T', 1, 's', " +
                std::to_string(i) + ");";
    s.source(rows);
    const RunResult r = s.run();

    EXPECT_TRUE(r.out.ends_with("milliseconds\n" + startLine("ImportLog"))) << r.out;
    EXPECT_EQ(r.exitCode, 2);
    const auto lines = logged(r, "ImportLog");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4].rfind("insert row(4): [ID] = 4,", 0), 0u);
    EXPECT_EQ(lines[5].rfind("SQL Error: State = 23514 Code = ", 0), 0u) << lines[5];
    EXPECT_NE(lines[5].find("not_five"), std::string::npos) << lines[5];
    EXPECT_EQ(r.err, lines[5] + "\n");
    EXPECT_EQ(s.query("SELECT \"DVCounter\" FROM \"ImportLog\" ORDER BY 1"),
              (Rows{{"1"}, {"2"}, {"3"}, {"4"}}));
}

TEST_F(Migration, DestinationTableThatCannotBeEmptiedEndsTheRunBeforeItsStart) {
    struct Case {
        const char* what;
        std::string schemaChange;
        std::string state;
    };
    const Case cases[] = {
        {"missing table", "DROP TABLE \"ImportLog\";", "42P01"},
        {"referenced without CASCADE",
         "CREATE TABLE \"ImportNote\" (\"ImportID\" integer REFERENCES \"ImportLog\");", "0A000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario t;
        t.standardSchemas();
        t.destination(c.schemaChange);
        t.source("INSERT INTO SystemData VALUES ('dbver', '29');" + importLogRows);
        const RunResult r = t.run();
        EXPECT_EQ(withoutTimings(lines(r.out).back()), summaryLine("SecMinQt", 0));
        EXPECT_EQ(r.exitCode, 2);
        ASSERT_TRUE(r.log);
        const auto entries = logMessages(*r.log);
        EXPECT_EQ(entries.back().rfind("SQL Error: State = " + c.state + " Code = ", 0), 0u)
            << entries.back();
        EXPECT_EQ(logged(r, "ImportLog"), std::vector<std::string>{});
        EXPECT_EQ(t.query("SELECT count(*) FROM \"SystemData\""), (Rows{{"1"}}));
    }
}

// A fetch that fails is reported, never taken for the end of the table.
TEST_F(Migration, FailedFetchEndsTheRunWithTheStatementsDiagnostic) {
    struct Case {
        const char* what;
        std::string rows;
        DsnKeys fault;
        std::string error;
        Rows systemData, importLog;
    };
    const Case cases[] = {
        {"NULL in a bound column",
         "INSERT INTO SystemData VALUES ('dbver', '29'), ('Broken', NULL), ('After', 'x');",
         {},
         "SQL Error: State = 22002 Code = 0 Message = [DV StandIn]Indicator variable required "
         "but not supplied",
         {{"dbver", "29"}},
         {{"old"}}},
        {"source connection lost",
         "INSERT INTO SystemData VALUES ('dbver', '29');" + importLogRows,
         {{"FailFetchAt", "3"}, {"FailFetchMatch", "[ImportLog]"}},
         "SQL Error: State = 08S01 Code = 0 Message = [DV StandIn]Communication link failure",
         {{"dbver", "29"}},
         {{"Clients"}, {""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario t;
        t.standardSchemas();
        t.destination(
            "INSERT INTO \"ImportLog\" (\"ImportType\", \"DVUserID\", \"DVSessionID\", "
            "\"DVCounter\") VALUES ('old', 1, 's', 1);");
        t.source(c.rows);
        for (const auto& [key, value] : c.fault) t.dsn("dv_source")[key] = value;
        const RunResult r = t.run();
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.error + "\n");
        ASSERT_TRUE(r.log);
        EXPECT_EQ(logMessages(*r.log).back(), c.error);
        EXPECT_EQ(t.query("SELECT \"KeyName\", \"KeyValue\" FROM \"SystemData\""), c.systemData);
        EXPECT_EQ(t.query("SELECT \"ImportType\" FROM \"ImportLog\" ORDER BY \"ID\""), c.importLog);
    }
}

TEST_F(Migration, ConfiguredSchemasPrefixEveryTableName) {
    // The version lives in dbo; the tables to copy live in sales and go to dv.
    s.source("INSERT INTO SystemData VALUES ('dbver', '29'), ('From', 'main');");
    const std::string sales = s.otherSourceFile(
        "sales.db", sqlFile("source_schema.sql") +
                        "INSERT INTO SystemData VALUES ('dbver', '29'), ('From', 'sales');"
                        "INSERT INTO ImportLog VALUES (5, 'Sales', 1, 's', 1);");
    s.dsn("dv_source")["InitSQL2"] = "ATTACH DATABASE '" + sales + "' AS sales";
    s.destination("CREATE SCHEMA dv; SET search_path TO dv;" + sqlFile("destination_schema.sql"));

    s.standardIni("sales", "dv");
    ASSERT_EQ(s.run().exitCode, 0);
    EXPECT_EQ(s.query("SELECT * FROM dv.\"SystemData\" ORDER BY 1"),
              (Rows{{"From", "sales"}, {"dbver", "29"}}));
    EXPECT_EQ(s.query("SELECT \"ImportType\" FROM dv.\"ImportLog\""), (Rows{{"Sales"}}));
    EXPECT_EQ(s.query("SELECT count(*) FROM public.\"SystemData\""), (Rows{{"0"}}));

    // No schema on either side: the source's own tables, the destination's search path.
    s.standardIni("", "");
    ASSERT_EQ(s.run().exitCode, 0);
    EXPECT_EQ(s.query("SELECT * FROM public.\"SystemData\" ORDER BY 1"),
              (Rows{{"From", "main"}, {"dbver", "29"}}));
}

}  // namespace
