// --check: a preflight that says whether a run would succeed, one line per
// finding, and changes nothing: not the destination, not the last log.
#include <gtest/gtest.h>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"

using namespace testbed;

namespace {

// Every row of every table, and where every sequence stands.
std::vector<Rows> dump(Scenario& s) {
    std::vector<Rows> all;
    for (const auto& entry : sampleLog)
        all.push_back(s.query("SELECT t::text FROM \"" + entry.first + "\" t ORDER BY 1"));
    all.push_back(
        s.query("SELECT sequencename, coalesce(last_value, 0) FROM pg_sequences ORDER BY 1"));
    return all;
}

// The report's lines that are findings.
std::vector<std::string> findings(const RunResult& r) {
    std::vector<std::string> found;
    for (const auto& line : lines(r.out))
        if (line.starts_with("Problem: ") || line.starts_with("Warning: ")) found.push_back(line);
    return found;
}

// A destination ready for the sample, which fits it.
class Check : public testing::Test {
protected:
    Check() {
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql"));
    }
    Scenario s;
};

TEST_F(Check, ReadyDestinationIsLeftAsItWasAndSoIsTheLog) {
    const RunResult copied = s.run();
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    const auto before = dump(s);

    const RunResult r = s.run(s.passwords(), {"--check"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto shown = lines(r.out);
    ASSERT_EQ(shown.size(), 3u) << r.out;
    EXPECT_EQ(shown[0] + shown[1], prompts);
    EXPECT_TRUE(shown[2].starts_with("Ready: 22 tables, 41 rows to copy; about ")) << shown[2];
    EXPECT_TRUE(shown[2].ends_with(" seconds\n") || shown[2].ends_with(" second\n")) << shown[2];
    EXPECT_EQ(r.log, copied.log);
    EXPECT_EQ(dump(s), before);
}

TEST(CheckNotReady, DestinationThatIsNotReadyIsNamedAndNothingIsCopied) {
    struct Case {
        const char* what;
        std::string destinationChange, sourceChange;
        std::string problem;
    };
    const Case cases[] = {
        {"missing table", "DROP TABLE \"RatingScales\";", "",
         "Problem: destination table \"RatingScales\" does not exist\n"},
        {"missing column", "ALTER TABLE \"Clients\" DROP COLUMN \"Comment\";", "",
         "Problem: destination table \"Clients\" has no column \"Comment\"\n"},
        {"text column too short",
         "ALTER TABLE \"SecMinQt\" ALTER COLUMN \"SecCode\" TYPE varchar(8);", "",
         "Problem: destination column \"SecMinQt\".\"SecCode\" is character varying(8), shorter "
         "than the 12 characters it may get\n"},
        {"missing procedure", "DROP PROCEDURE \"DV_CreateOrder\";", "",
         "Problem: destination procedure \"DV_CreateOrder\" does not exist\n"},
        {"foreign key onto ImportLog",
         "CREATE TABLE \"ImportNote\" (\"ImportID\" integer REFERENCES \"ImportLog\");", "",
         "Problem: foreign key \"ImportNote_ImportID_fkey\" of table \"ImportNote\" refers to "
         "\"ImportLog\", which the run empties without CASCADE: its TRUNCATE would fail with "
         "0A000\n"},
        {"procedure that cannot fill its table",
         "REVOKE INSERT ON \"GroupOrders\" FROM CURRENT_USER;", "",
         "Problem: destination procedure \"DV_CreateGroupOrder\" runs with the rights of the "
         "login, which may not INSERT into \"GroupOrders\"\n"},
        {"missing source table", "", "DROP TABLE Restrictions;",
         "Problem: source table Restrictions: SQL Error: State = S0002 Code = 208 Message = [DV "
         "StandIn][SQL Server]Invalid object name 'dbo.Restrictions'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario t;
        t.standardSchemas();
        t.source(sqlFile("sample_source.sql") + c.sourceChange);
        if (!c.destinationChange.empty()) t.destination(c.destinationChange);
        const RunResult r = t.run(t.passwords(), {"--check"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(findings(r), std::vector<std::string>{c.problem});
        EXPECT_TRUE(r.out.ends_with("\nNot ready: 1 problems\n")) << r.out;
        EXPECT_FALSE(r.log);
        EXPECT_EQ(t.query("SELECT count(*) FROM \"SystemData\""), (Rows{{"0"}}));
    }
}

TEST_F(Check, TableOutsideThePlanThatTheCascadeEmptiesIsAWarning) {
    s.destination(
        "INSERT INTO \"GroupDesc\" (\"GroupCode\", \"GroupName\", \"disabled\", \"Mode\", "
        "\"DefWeight\", \"SplitOrders\") VALUES ('G', 'Group', 'N', 'AUTO', 1, 1);"
        "CREATE TABLE \"GroupNotes\" (\"GroupID\" integer REFERENCES \"GroupDesc\", "
        "\"Note\" text);"
        "INSERT INTO \"GroupNotes\" VALUES (501, 'first'), (501, 'second');");
    const RunResult r = s.run(s.passwords(), {"--check"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(findings(r), std::vector<std::string>{
                               "Warning: table \"GroupNotes\" refers to \"GroupDesc\", which the "
                               "run empties with CASCADE: its 2 rows will be deleted\n"});
    EXPECT_NE(r.out.find("\nReady: 22 tables, 41 rows to copy; about "), std::string::npos)
        << r.out;
    EXPECT_EQ(s.query("SELECT count(*) FROM \"GroupNotes\""), (Rows{{"2"}}));
}

}  // namespace
