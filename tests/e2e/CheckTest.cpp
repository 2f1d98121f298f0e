// --check: a preflight that says whether a run would succeed, one line per
// finding, and changes nothing: not the destination, not the last log.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"

using namespace testbed;

namespace {

// Every row of every table, and where every sequence stands.
std::vector<Rows> dump(Scenario& s) {
    // Casting a whole row to text lets one query serve tables of any shape, and the sort makes two
    // dumps comparable. The table names come from sampleLog, so a table a test adds itself is not
    // covered.
    std::vector<Rows> all;
    for (const auto& entry : sampleLog)
        all.push_back(s.query("SELECT t::text FROM \"" + entry.first + "\" t ORDER BY 1"));
    // Sequences are dumped too because a rollback does not undo nextval: a trial insert that was
    // rolled back would leave the rows as they were and still show here. last_value is NULL for a
    // sequence not used yet, which is shown as 0.
    all.push_back(
        s.query("SELECT sequencename, coalesce(last_value, 0) FROM pg_sequences ORDER BY 1"));
    return all;
}

// The report's lines that are findings.
std::vector<std::string> findings(const RunResult& r) {
    // Lines keep their line end and their order, so the expected findings end in a newline and
    // must be listed in the order the report prints them.
    std::vector<std::string> found;
    for (const auto& line : lines(r.out))
        if (line.starts_with("Problem: ") || line.starts_with("Warning: ")) found.push_back(line);
    return found;
}

// A destination ready for the sample, which fits it.
class Check : public testing::Test {
protected:
    // GoogleTest constructs a new fixture, and so a new Scenario, for each TEST_F. Tests that loop
    // over cases build a Scenario inside the loop instead, since one fixture would carry changes
    // from case to case.
    Check() {
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql"));
    }
    Scenario s;
};

// Whatever the options, and whether the estimate times rows or a batch
// (with --single-transaction, into a temporary table where the login may
// make one).
TEST(CheckReady, ReadyDestinationIsLeftAsItWasAndSoIsTheLog) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        // False takes away the right to make temporary tables, so that the estimate has to do
        // without one.
        bool temporaryTables = true;
    };
    const Case cases[] = {
        {"check", {"--check"}},
        {"check of a verified run", {"--check", "--verify"}},
        {"check of a run in one transaction", {"--check", "--single-transaction"}},
        {"check of a run in one transaction, no temporary tables",
         {"--check", "--single-transaction"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql"));
        // PostgreSQL grants TEMPORARY on a new database to PUBLIC, so revoking it from the login
        // alone would change nothing: the login would still have it through PUBLIC.
        if (!c.temporaryTables)
            s.asSuperuser("REVOKE TEMPORARY ON DATABASE " + s.database() + " FROM PUBLIC, " +
                          PgCluster::login);
        // A real run comes first, so that there are rows, used sequences and a log for the check
        // to disturb. On an empty destination much of the comparison below would hold trivially.
        const RunResult copied = s.run();
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
        // Taken between the copy and the check: any difference from the later dump is the check's
        // doing.
        const auto before = dump(s);

        const RunResult r = s.run(s.passwords(), c.options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto shown = lines(r.out);
        // Two prompts and the verdict, with no finding between them. It is an ASSERT because the
        // lines are indexed right after.
        ASSERT_EQ(shown.size(), 3u) << r.out;
        EXPECT_EQ(shown[0] + shown[1], prompts);
        // The estimate depends on the machine, so only the text before it and the unit after it,
        // singular or plural, are compared.
        EXPECT_TRUE(shown[2].starts_with("Ready: 22 tables, 41 rows to copy; about ")) << shown[2];
        EXPECT_TRUE(shown[2].ends_with(" seconds\n") || shown[2].ends_with(" second\n"))
            << shown[2];
        // The log must still be the one the copying run wrote, word for word.
        EXPECT_EQ(r.log, copied.log);
        EXPECT_EQ(dump(s), before);
        // The lock was only tried: a run may start at once.
        EXPECT_EQ(s.run().exitCode, 0);
    }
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
        EXPECT_TRUE(r.out.ends_with("\nNot ready: 1 problem\n")) << r.out;
        EXPECT_FALSE(r.log);
        EXPECT_EQ(t.query("SELECT count(*) FROM \"SystemData\""), (Rows{{"0"}}));
    }
}

// A warning is reported but does not refuse the run: the exit code stays 0 and the verdict is
// still Ready.
TEST_F(Check, TableOutsideThePlanThatTheCascadeEmptiesIsAWarning) {
    // The group has to exist before the notes, whose foreign key refers to it. The destination's
    // identity numbers its first group 501, which is the value the notes use.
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
    // The leading newline ties the verdict to the start of a line, after the warning.
    EXPECT_NE(r.out.find("\nReady: 22 tables, 41 rows to copy; about "), std::string::npos)
        << r.out;
    // Both notes are still there: the check counted the rows that the cascade would delete without
    // running it.
    EXPECT_EQ(s.query("SELECT count(*) FROM \"GroupNotes\""), (Rows{{"2"}}));
}

// A role other than the login, for tables the login does not own.
const std::string otherOwner = "dv_other_owner";

// Returns the change instead of making it, because a Case is built before its Scenario exists.
// `granted` is put into the GRANT as it stands, so it can be one privilege, a list or ALL.
std::function<void(Scenario&)> ownedByAnotherRole(const std::string& table,
                                                  const std::string& granted) {
    // Captures copies: the parameters refer to temporaries made from string literals, which are
    // gone by the time the function is called.
    return [=](Scenario& s) {
        // Roles belong to the whole cluster, not to one database, so an earlier case may have
        // created this one already; duplicate_object is therefore ignored. A new owner of a table
        // also becomes the owner of its identity sequence, and a grant on the table does not reach
        // that sequence. This is why ImportLog, granted with ALL, still cannot be truncated with
        // RESTART IDENTITY.
        s.asSuperuser("DO $$ BEGIN CREATE ROLE " + otherOwner +
                      "; EXCEPTION WHEN duplicate_object THEN NULL; END $$;"
                      "ALTER TABLE \"" +
                      table + "\" OWNER TO " + otherOwner + "; GRANT " + granted + " ON \"" +
                      table + "\" TO " + PgCluster::login + ";");
    };
}

// A table outside the plan that refers to GroupDesc, with a row and an identity.
const std::string groupNotes =
    "INSERT INTO \"GroupDesc\" (\"GroupCode\", \"GroupName\", \"disabled\", \"Mode\", "
    "\"DefWeight\", \"SplitOrders\") VALUES ('G', 'Group', 'N', 'AUTO', 1, 1);"
    "CREATE TABLE \"GroupNotes\" (\"NoteID\" integer GENERATED BY DEFAULT AS IDENTITY, "
    "\"GroupID\" integer REFERENCES \"GroupDesc\", \"Note\" text);"
    "INSERT INTO \"GroupNotes\" (\"GroupID\", \"Note\") VALUES (501, 'first');";

// DV_CreateSecGroupEx with one more parameter, which has a default.
const std::string secGroupWithNote =
    "DROP PROCEDURE \"DV_CreateSecGroupEx\"; CREATE PROCEDURE \"DV_CreateSecGroupEx\"("
    "\"pSecGCode\" varchar, \"pSecGName\" varchar, \"pDisabled\" varchar, \"pFilter\" varchar, "
    "\"pMode\" varchar, \"pRAgencies\" integer, \"pListLevel\" integer, OUT \"pID\" integer, "
    "\"pNote\" varchar DEFAULT '') LANGUAGE plpgsql AS $$ BEGIN INSERT INTO \"SecGroups\" "
    "(\"SecGCode\", \"SecGName\", \"disabled\", \"Filter\", \"mode\", \"RAgencies\", "
    "\"ListLevel\") VALUES (\"pSecGCode\", \"pSecGName\", \"pDisabled\", \"pFilter\", \"pMode\", "
    "\"pRAgencies\", \"pListLevel\") RETURNING \"ID\" INTO \"pID\"; END $$;";

// Works on its own copy of the text and replaces every occurrence. `from` must not be empty, as an
// empty text is found at every position and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A login of its own for a session that holds a lock: another role than the program's.
const std::string lockHolderRole = "dv_lock_holder";

// Whether a session of the destination waits for a lock on `table`; gives
// up after a minute.
bool waitsForLock(Scenario& s, const std::string& table) {
    // The steady clock keeps the limit at a minute even if the system time is changed meanwhile.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        // pg_locks lists a lock request that is still queued with granted false. The double quotes
        // keep the mixed case of the table name; for a name that does not exist to_regclass gives
        // NULL, which matches no row, so the wait would run to its end.
        if (s.query(
                "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = to_regclass('\"" +
                table + "\"')") != Rows{{"0"}})
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// DV_CreateSecGroupEx and another of its name that differs in one argument's type.
const std::string secGroupOverload =
    "CREATE PROCEDURE \"DV_CreateSecGroupEx\"(\"pSecGCode\" varchar, \"pSecGName\" varchar, "
    "\"pDisabled\" varchar, \"pFilter\" varchar, \"pMode\" varchar, \"pRAgencies\" bigint, "
    "\"pListLevel\" integer, OUT \"pID\" integer) LANGUAGE plpgsql AS $$ BEGIN \"pID\" := 1; "
    "END $$;";

std::string identityOfExportOrder(const std::string& options) {
    return "ALTER TABLE \"ExportOrder\" ALTER \"ID\" ADD GENERATED BY DEFAULT AS IDENTITY (" +
           options + ");";
}
const std::string exportIdsFrom3001 = "UPDATE ExportOrder SET ID = ID + 3000;";

const std::string rowSecurityRefuses =
    "row security on destination table \"SecMinQt\" lets none of the run's rows in: the run "
    "would fail with 42501\n";
const std::string rowSecurityHides =
    "row security on destination table \"SecMinQt\" hides its rows from the login: --verify "
    "reads it back\n";

// What --check says of a destination, and what a run then meets there,
// agree: every problem is one the run would fail on, or a copy that would
// not be the source, which --verify then finds.
TEST(CheckAgrees, CheckAndRunAgreeOnEveryDestination) {
    struct Case {
        const char* what;
        std::string destination = "";                   // run as the login
        std::vector<std::string> findings = {};         // of the check
        int exitCode = 0;                               // of the run
        std::string message = "";                       // the run's, on the console
        std::vector<std::string> options = {};          // of the check and the run
        bool bothModes = false;                         // where batches could differ
        std::function<void(Scenario&)> also = nullptr;  // further changes
        std::string sourceChange = "";
        std::string held = "";  // run by another session, which holds on
        bool runWaits = false;  // for that session, at a TRUNCATE
        // That session is of a role of its own, which the login may not see the details of.
        bool heldByAnotherRole = false;
        bool onStandby = false;  // the destination a standby of the test bed's server
    };
    const std::string problem = "Problem: ", warning = "Warning: ";
    const std::string poolIds =
        ": the run predicts 1, 2, 3, ... in the order it inserts the rows\n";
    const Case cases[] = {
        {.what = "NOT NULL column the INSERT leaves out",
         .destination = "ALTER TABLE \"SecMinQt\" ADD COLUMN \"Note\" text NOT NULL;",
         .findings = {problem +
                      "destination column \"SecMinQt\".\"Note\" is NOT NULL without a default, and "
                      "the INSERT does not write it: the run would fail with 23502\n"},
         .exitCode = 2,
         .message = "State = 23502"},
        {.what = "identity GENERATED ALWAYS that the INSERT writes",
         .destination =
             "ALTER TABLE \"Restrictions\" ALTER COLUMN \"ID\" ADD GENERATED ALWAYS AS IDENTITY;",
         .findings =
             {problem +
                  "destination column \"Restrictions\".\"ID\" is an identity GENERATED ALWAYS, "
                  "which the INSERT writes: the run would fail with 428C9\n",
              warning + "sequence \"Restrictions_ID_seq\" of \"Restrictions\".\"ID\" would be left "
                        "behind its column: the run restarts it at 1, and the source's largest ID "
                        "is 42; --reset-sequences sets it past the copied values\n"},
         .exitCode = 2,
         .message = "State = 428C9"},
        {.what = "generated column that the INSERT writes",
         .destination =
             "ALTER TABLE \"SecMinQt\" DROP COLUMN \"MinQty\", ADD COLUMN \"MinQty\" integer "
             "GENERATED ALWAYS AS (1) STORED;",
         .findings = {problem +
                      "destination column \"SecMinQt\".\"MinQty\" is a generated column, which the "
                      "INSERT writes: the run would fail with 428C9\n"},
         .exitCode = 2,
         .message = "State = 428C9"},
        {.what = "view in place of a table",
         .destination = "ALTER TABLE \"SecMinQt\" RENAME TO \"SecMinQtRows\";"
                        "CREATE VIEW \"SecMinQt\" AS SELECT * FROM \"SecMinQtRows\";",
         .findings = {problem +
                      "destination table \"SecMinQt\" is a view, not a table: its TRUNCATE would "
                      "fail with 42809\n"},
         .exitCode = 2,
         .message = "State = 42809"},
        {.what = "table of another role, TRUNCATE granted",
         .findings = {problem +
                      "the login does not own sequence \"ImportLog_ID_seq\" of table "
                      "\"ImportLog\", which the run's TRUNCATE ... RESTART IDENTITY restarts: it "
                      "would fail with 42501\n"},
         .exitCode = 2,
         .message = "State = 42501",
         .also = ownedByAnotherRole("ImportLog", "ALL")},
        {.what = "domain over a text too short",
         .destination = "CREATE DOMAIN short_code AS varchar(5);"
                        "ALTER TABLE \"SecMinQt\" ALTER COLUMN \"SecCode\" TYPE short_code;",
         .findings = {problem +
                      "destination column \"SecMinQt\".\"SecCode\" is short_code, a domain over "
                      "character varying(5), shorter than the 12 characters it may get\n"},
         .exitCode = 2,
         .message = "State = 22001",
         .bothModes = true},
        // The run meets the next three where it confirms the identifiers
        // PoolOrders got, before OrdersInPool is written.
        {.what = "PoolOrders identity that starts at 100",
         .destination = "ALTER TABLE \"PoolOrders\" ALTER COLUMN \"PoolID\" SET START WITH 100;",
         .findings = {problem +
                      "destination column \"PoolOrders\".\"PoolID\" takes its values from sequence "
                      "\"PoolOrders_PoolID_seq\", which starts at 100 and grows by 1" +
                      poolIds},
         .exitCode = 2,
         .message = "Error: row 1 in PoolOrders: the destination gave it PoolID 100, the run "
                    "predicted 1\n",
         .bothModes = true},
        {.what = "PoolOrders identity that grows by 2",
         .destination = "ALTER TABLE \"PoolOrders\" ALTER COLUMN \"PoolID\" SET INCREMENT BY 2;",
         .findings = {problem +
                      "destination column \"PoolOrders\".\"PoolID\" takes its values from sequence "
                      "\"PoolOrders_PoolID_seq\", which starts at 1 and grows by 2" +
                      poolIds},
         .exitCode = 2,
         .message = "Error: row 2 in PoolOrders: the destination gave it PoolID 3, the run "
                    "predicted 2\n",
         .bothModes = true},
        {.what = "PoolOrders numbered from a sequence of no column's",
         .destination =
             "ALTER TABLE \"PoolOrders\" ALTER COLUMN \"PoolID\" DROP IDENTITY;"
             "CREATE SEQUENCE pool_numbers; SELECT setval('pool_numbers', 10);"
             "ALTER TABLE \"PoolOrders\" ALTER COLUMN \"PoolID\" SET DEFAULT nextval('pool_numbers');",
         .findings = {problem +
                      "destination column \"PoolOrders\".\"PoolID\" takes its values from sequence "
                      "pool_numbers, which it does not own: TRUNCATE ... RESTART IDENTITY does not "
                      "restart it, and the run predicts 1, 2, 3, ... in the order it inserts the "
                      "rows\n"},
         .exitCode = 2,
         .message = "Error: row 1 in PoolOrders: the destination gave it PoolID 11, the run "
                    "predicted 1\n",
         .bothModes = true},
        {.what = "PoolOrders without an identity",
         .destination = "ALTER TABLE \"PoolOrders\" ALTER COLUMN \"PoolID\" DROP IDENTITY;",
         .findings =
             {problem +
                  "destination column \"PoolOrders\".\"PoolID\" is NOT NULL without a default, "
                  "and the INSERT does not write it: the run would fail with 23502\n",
              problem +
                  "destination column \"PoolOrders\".\"PoolID\" has no identity or sequence of "
                  "its own" +
                  poolIds},
         .exitCode = 2,
         .message = "State = 23502"},
        {.what = "another migration under way",
         .findings = {problem + "another migration holds the destination lock: HOLDER\n"},
         .exitCode = 1,
         .message = "Error: Another migration is running on the destination database\n",
         .held = "SELECT pg_advisory_lock(-4373667013024218163);"},
        {.what = "another session holding a lock on a table",
         .findings = {problem +
                      "another session holds a lock on \"LoadedPositions\" (HOLDER): the run would "
                      "wait at its TRUNCATE for as long as that lock is held\n"},
         .held = "BEGIN; LOCK TABLE \"LoadedPositions\" IN ACCESS SHARE MODE;",
         .runWaits = true},
        {.what = "another role's session holding a lock on a table",
         .findings = {problem +
                      "another session holds a lock on \"LoadedPositions\" (HOLDER): the run would "
                      "wait at its TRUNCATE for as long as that lock is held\n"},
         .exitCode = 2,
         .message = "Error: Gave up after 2 seconds waiting for a lock on \"LoadedPositions\" held "
                    "by HOLDER\n",
         .options = {"--lock-wait-timeout", "2"},
         .held = "BEGIN; LOCK TABLE \"LoadedPositions\" IN ACCESS SHARE MODE;",
         .heldByAnotherRole = true},
        {.what = "another role's session holding what an autovacuum worker holds",
         .findings = {warning +
                      "another session holds SHARE UPDATE EXCLUSIVE on \"LoadedPositions\" "
                      "(HOLDER): an autovacuum worker, which gives way to the run's TRUNCATE, or "
                      "a manual VACUUM, for which the run would wait at its TRUNCATE for as long "
                      "as it runs\n"},
         .held = "BEGIN; LOCK TABLE \"LoadedPositions\" IN SHARE UPDATE EXCLUSIVE MODE;",
         .runWaits = true,
         .heldByAnotherRole = true},
        {.what = "char(n) column, which pads",
         .destination = "ALTER TABLE \"Clients\" ALTER COLUMN \"Comment\" TYPE char(50);",
         .findings = {problem +
                      "destination column \"Clients\".\"Comment\" is character(50), which pads a "
                      "text with spaces: the copy would not be the source\n"},
         .exitCode = 4,
         .message = "Verification failed for Clients table",
         .options = {"--verify"}},
        {.what = "name column, which cuts",
         .destination = "ALTER TABLE \"PoolOrders\" ALTER COLUMN \"Source\" TYPE name;",
         .findings =
             {problem +
              "destination column \"PoolOrders\".\"Source\" is name, which keeps at most 63 "
              "bytes of a text: the copy would not be the source\n"},
         // The run's own read-back of the pools it numbered meets the cut text.
         .exitCode = 2,
         .message = "in PoolOrders: no destination row holds it, the run predicted ",
         .options = {"--verify"},
         .sourceChange =
             "UPDATE PoolOrders SET Source = 'file://pools/the-morning-pool-of-the-first-of-december-"
             "with-every-order.csv' WHERE PoolID = 5;"},
        {.what = "rule that keeps rows out",
         .destination = "CREATE RULE keep_out AS ON INSERT TO \"SecMinQt\" DO INSTEAD NOTHING;",
         .findings = {problem +
                      "destination table \"SecMinQt\" has rule \"keep_out\" on INSERT, which "
                      "rewrites the rows the run writes: the copy would not be the source\n"},
         .exitCode = 4,
         .message =
             "Verification failed for SecMinQt table: 2 rows in the source, 0 in the destination",
         .options = {"--verify"}},
        {.what = "table that cannot be read back",
         .destination = "REVOKE SELECT ON \"SecMinQt\" FROM CURRENT_USER;",
         .findings = {warning +
                      "the login may not SELECT from destination table \"SecMinQt\": --verify "
                      "reads it back\n"}},
        {.what = "table that cannot be read back, verified",
         .destination = "REVOKE SELECT ON \"SecMinQt\" FROM CURRENT_USER;",
         .findings = {problem +
                      "the login may not SELECT from destination table \"SecMinQt\": --verify "
                      "reads it back\n"},
         .exitCode = 2,
         .message = "permission denied for table SecMinQt",
         .options = {"--verify"}},
        {.what = "pools that cannot be read back",
         .destination = "REVOKE SELECT ON \"PoolOrders\" FROM CURRENT_USER;",
         .findings = {problem +
                      "the login may not SELECT from destination table \"PoolOrders\": the run "
                      "reads back the identifiers it predicts\n"},
         .exitCode = 2,
         .message = "permission denied for table PoolOrders"},
        {.what = "table outside the plan that the cascade empties",
         .destination = groupNotes,
         .findings = {warning +
                      "table \"GroupNotes\" refers to \"GroupDesc\", which the run empties with "
                      "CASCADE: its 1 row will be deleted and its sequence "
                      "\"GroupNotes_NoteID_seq\" (column \"NoteID\") restarted\n"}},
        {.what = "table of another role that the cascade empties",
         .destination = groupNotes,
         .findings =
             {warning + "table \"GroupNotes\" refers to \"GroupDesc\", which the run empties with "
                        "CASCADE: its 1 row will be deleted and its sequence "
                        "\"GroupNotes_NoteID_seq\" (column \"NoteID\") restarted\n",
              problem +
                  "the login may not TRUNCATE table \"GroupNotes\", which the run empties with "
                  "CASCADE: the run would fail with 42501\n",
              problem +
                  "the login does not own sequence \"GroupNotes_NoteID_seq\" of table "
                  "\"GroupNotes\", which the run's TRUNCATE ... RESTART IDENTITY restarts: it "
                  "would fail with 42501\n"},
         .exitCode = 2,
         .message = "State = 42501",
         .also = ownedByAnotherRole("GroupNotes", "SELECT")},
        {.what = "default from a sequence the login may not use",
         .destination =
             "CREATE SEQUENCE agency_numbers;"
             "ALTER TABLE \"RatingAgencies\" ALTER COLUMN \"AgencyID\" DROP IDENTITY, ALTER COLUMN "
             "\"AgencyID\" SET DEFAULT nextval('agency_numbers');"
             "REVOKE ALL ON SEQUENCE agency_numbers FROM CURRENT_USER;",
         .findings = {problem +
                      "the login may not use sequence agency_numbers, which the default of "
                      "destination column \"RatingAgencies\".\"AgencyID\" takes its values from: "
                      "the run would fail with 42501\n"},
         .exitCode = 2,
         .message = "State = 42501"},
        {.what = "INSERT granted on some of the columns written",
         .destination =
             "REVOKE INSERT ON \"SecMinQt\" FROM CURRENT_USER;"
             "GRANT INSERT (\"ClassCode\", \"SecCode\") ON \"SecMinQt\" TO CURRENT_USER;",
         .findings = {problem +
                      "the login may not INSERT into destination column \"SecMinQt\".\"MinQty\"\n"},
         .exitCode = 2,
         .message = "State = 42501"},
        {.what = "INSERT granted on exactly the columns written",
         .destination =
             "REVOKE INSERT ON \"SecMinQt\" FROM CURRENT_USER;"
             "GRANT INSERT (\"ClassCode\", \"SecCode\", \"MinQty\") ON \"SecMinQt\" TO CURRENT_USER;",
         .bothModes = true},
        {.what = "domain over integer",
         .destination = "CREATE DOMAIN quantity AS integer;"
                        "ALTER TABLE \"SecMinQt\" ALTER COLUMN \"MinQty\" TYPE quantity;",
         .bothModes = true},
        {.what = "procedure with a further parameter that has a default",
         .destination = secGroupWithNote,
         .bothModes = true},
        {.what = "enum column",
         .destination =
             "CREATE TYPE side AS ENUM ('B', 'S');"
             "ALTER TABLE \"OrdersInPool\" ALTER COLUMN \"Buy\" TYPE side USING \"Buy\"::side;",
         .bothModes = true},
        {.what = "row security forced, without a policy",
         .destination = "ALTER TABLE \"SecMinQt\" ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL "
                        "SECURITY;",
         .findings = {problem + rowSecurityRefuses, warning + rowSecurityHides},
         .exitCode = 2,
         .message = "State = 42501",
         .bothModes = true},
        {.what = "row security without a policy on a table of another role",
         .findings = {problem + rowSecurityRefuses, warning + rowSecurityHides},
         .exitCode = 2,
         .message = "State = 42501",
         .also =
             [](Scenario& s) {
                 ownedByAnotherRole("SecMinQt", "ALL")(s);
                 s.asSuperuser("ALTER TABLE \"SecMinQt\" ENABLE ROW LEVEL SECURITY;");
             }},
        // A procedure declared SECURITY DEFINER writes as its owner, which
        // bypasses row security here; the login still reads through it.
        {.what = "row security forced, rows written by a procedure of a role that bypasses it",
         .destination = "ALTER TABLE \"GroupDesc\" ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL "
                        "SECURITY;",
         .findings = {warning +
                      "row security on destination table \"GroupDesc\" hides its rows from the "
                      "login: --verify reads it back\n"},
         .also =
             [](Scenario& s) {
                 s.asSuperuser(
                     "DO $$ BEGIN CREATE ROLE dv_bypass BYPASSRLS; EXCEPTION WHEN "
                     "duplicate_object THEN NULL; END $$;"
                     "GRANT INSERT, SELECT ON \"GroupDesc\" TO dv_bypass;"
                     "ALTER PROCEDURE \"DV_CreateClientGroupEx\" SECURITY DEFINER;"
                     "ALTER PROCEDURE \"DV_CreateClientGroupEx\" OWNER TO dv_bypass;");
             }},
        {.what = "row security with a policy for INSERT only, verified",
         .destination = "ALTER TABLE \"SecMinQt\" ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL "
                        "SECURITY; CREATE POLICY rows_in ON \"SecMinQt\" FOR INSERT WITH CHECK "
                        "(true);",
         .findings = {problem + rowSecurityHides},
         .exitCode = 4,
         .message = "Verification failed for SecMinQt table: 2 rows in the source, 0 in the "
                    "destination",
         .options = {"--verify"}},
        // The run meets it where it confirms the identifiers PoolOrders got.
        {.what = "pools that row security hides",
         .destination = "ALTER TABLE \"PoolOrders\" ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL "
                        "SECURITY; CREATE POLICY pools_in ON \"PoolOrders\" FOR INSERT WITH "
                        "CHECK (true);",
         .findings = {problem +
                      "row security on destination table \"PoolOrders\" hides its rows from the "
                      "login: the run reads back the identifiers it predicts\n"},
         .exitCode = 2,
         .message =
             "Error: row 1 in PoolOrders: no destination row holds it, the run predicted 1\n",
         .bothModes = true},
        {.what = "partitioned table without a partition",
         .destination = "DROP TABLE \"SecMinQt\"; CREATE TABLE \"SecMinQt\" (\"ClassCode\" "
                        "varchar(12) NOT NULL, \"SecCode\" varchar(12) NOT NULL, \"MinQty\" "
                        "integer NOT NULL) PARTITION BY LIST (\"ClassCode\");",
         .findings = {problem +
                      "destination table \"SecMinQt\" is partitioned and has no partition: the "
                      "run would fail with 23514\n"},
         .exitCode = 2,
         .message = "State = 23514",
         .bothModes = true},
        {.what = "procedure overloaded with other argument types",
         .destination = secGroupOverload,
         .findings = {problem +
                      "destination procedure \"DV_CreateSecGroupEx\" is overloaded: 2 routines "
                      "of that name take the call's 8 arguments, which it sends without their "
                      "types (\"DV_CreateSecGroupEx\"(character varying,character "
                      "varying,character varying,character varying,character "
                      "varying,integer,integer), \"DV_CreateSecGroupEx\"(character "
                      "varying,character varying,character varying,character varying,character "
                      "varying,bigint,integer)): the run would fail with 42725 or call the wrong "
                      "one\n"},
         .exitCode = 2,
         .message = "State = 42725",
         .bothModes = true},
        {.what = "read-only sessions",
         .findings = {problem +
                      "the login's session on the destination is read-only "
                      "(default_transaction_read_only is on): the run would fail at its first "
                      "TRUNCATE with 25006\n"},
         .exitCode = 2,
         .message = "State = 25006",
         .bothModes = true,
         .also =
             [](Scenario& s) {
                 s.asSuperuser("ALTER DATABASE " + s.database() +
                               " SET default_transaction_read_only = on;");
             }},
        {.what = "standby server",
         .findings = {problem +
                      "the destination is a standby server (pg_is_in_recovery()), which takes no "
                      "writes: the run would fail at its first TRUNCATE with 25006\n"},
         .exitCode = 2,
         .message = "State = 25006",
         .bothModes = true,
         .onStandby = true},
        {.what = "PoolOrders identity that ends before the last pool",
         .destination = "ALTER TABLE \"PoolOrders\" ALTER COLUMN \"PoolID\" SET MINVALUE 0 SET "
                        "MAXVALUE 1;",
         .findings = {problem +
                      "destination column \"PoolOrders\".\"PoolID\" takes its values from sequence "
                      "\"PoolOrders_PoolID_seq\", which ends at 1 (MAXVALUE), short of the 2 rows "
                      "to copy: the run would fail with 2200H\n"},
         .exitCode = 2,
         .message = "State = 2200H",
         .bothModes = true},
        {.what = "PoolOrders identity that starts over before the last pool",
         .destination = "ALTER TABLE \"PoolOrders\" ALTER COLUMN \"PoolID\" SET MINVALUE 0 SET "
                        "MAXVALUE 1 SET CYCLE;",
         .findings = {problem +
                      "destination column \"PoolOrders\".\"PoolID\" takes its values from sequence "
                      "\"PoolOrders_PoolID_seq\", which ends at 1 (MAXVALUE) and then starts over "
                      "(CYCLE), short of the 2 rows to copy" +
                      poolIds},
         .exitCode = 2,
         .message = "Error: row 2 in PoolOrders: the destination gave it PoolID 0, the run "
                    "predicted 2\n",
         .bothModes = true},
        {.what = "table outside the plan that inherits from one the run empties",
         .destination = "CREATE TABLE \"SecMinQtArchive\" (\"ArchiveID\" integer GENERATED BY "
                        "DEFAULT AS IDENTITY) INHERITS (\"SecMinQt\");"
                        "INSERT INTO \"SecMinQtArchive\" VALUES ('C', 'S', 1);",
         .findings = {warning +
                      "table \"SecMinQtArchive\" inherits from \"SecMinQt\", which the run "
                      "empties: its 1 row will be deleted and its sequence "
                      "\"SecMinQtArchive_ArchiveID_seq\" (column \"ArchiveID\") restarted\n"},
         .bothModes = true},
        {.what = "child of another role that inherits from a table the run empties",
         .destination = "CREATE TABLE \"SecMinQtArchive\" (\"ArchiveID\" integer GENERATED BY "
                        "DEFAULT AS IDENTITY) INHERITS (\"SecMinQt\");",
         .findings = {warning +
                          "table \"SecMinQtArchive\" inherits from \"SecMinQt\", which the run "
                          "empties: its 0 rows will be deleted and its sequence "
                          "\"SecMinQtArchive_ArchiveID_seq\" (column \"ArchiveID\") restarted\n",
                      problem +
                          "the login does not own sequence \"SecMinQtArchive_ArchiveID_seq\" of "
                          "table \"SecMinQtArchive\", which the run's TRUNCATE ... RESTART "
                          "IDENTITY restarts: it would fail with 42501\n"},
         .exitCode = 2,
         .message = "State = 42501",
         .also = ownedByAnotherRole("SecMinQtArchive", "SELECT")},
        // --reset-sequences moves a sequence only forward, and never fails
        // once the rows are in.
        {.what = "sequence numbered past the rows from its MINVALUE",
         .destination = identityOfExportOrder("START 5000 MINVALUE 5000"),
         .options = {"--reset-sequences"},
         .bothModes = true,
         .sourceChange = exportIdsFrom3001},
        {.what = "sequence numbered past the rows above its MINVALUE",
         .destination = identityOfExportOrder("START 5000"),
         .options = {"--reset-sequences"},
         .sourceChange = exportIdsFrom3001},
        {.what = "sequence whose MAXVALUE is the largest value",
         .destination = identityOfExportOrder("MAXVALUE 2"),
         .findings = {problem +
                      "sequence \"ExportOrder_ID_seq\" of \"ExportOrder\".\"ID\" cannot be set "
                      "past the copied values: the source's largest ID is 2, its MAXVALUE 2\n"},
         // The copy is whole; the sequence is left as it is.
         .message = "Warning: sequence \"ExportOrder_ID_seq\" of \"ExportOrder\".\"ID\" cannot "
                    "be set past its column: the column's largest value is 2, its MAXVALUE 2; "
                    "its next value stays 1\n",
         .options = {"--reset-sequences"},
         .bothModes = true},
    };
    for (const auto& c : cases) {
        for (const bool batches : {false, true}) {
            if (batches && !c.bothModes) continue;
            SCOPED_TRACE(std::string(c.what) + (batches ? ", in one transaction" : ""));
            Scenario s;
            s.standardSchemas();
            s.source(sqlFile("sample_source.sql") + c.sourceChange);
            if (!c.destination.empty()) s.destination(c.destination);
            if (c.also) c.also(s);
            std::unique_ptr<PgCluster> standby;
            if (c.onStandby) {
                standby = std::make_unique<PgCluster>(
                    PgCluster::StandbyOf{TestBed::instance().cluster()});
                s.dsn("dv_destination")["Port"] = std::to_string(standby->port());
            }
            std::unique_ptr<PgSession> holder;
            std::string holderText;
            if (!c.held.empty()) {
                const PgCluster& cluster = TestBed::instance().cluster();
                if (c.heldByAnotherRole) {
                    s.asSuperuser("DO $$ BEGIN CREATE ROLE " + lockHolderRole +
                                  " LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$;"
                                  "GRANT SELECT, UPDATE ON \"LoadedPositions\" TO " +
                                  lockHolderRole);
                    holder = std::make_unique<PgSession>(
                        "host=" + cluster.socketDir() + " port=" + std::to_string(cluster.port()) +
                        " dbname=" + s.database() + " user=" + lockHolderRole);
                } else {
                    holder = cluster.session(s.database(), true);
                }
                holder->exec("SET application_name = 'holder';" + c.held);
                // Seen from another session, as the program sees it: a holder
                // outside a transaction has no xact_start there.
                const std::string pid = holder->query("SELECT pg_backend_pid()")[0][0];
                const Rows me =
                    cluster.session(s.database())
                        ->query(
                            "SELECT pid, date_trunc('second', coalesce(xact_start, backend_start)) FROM "
                            "pg_stat_activity WHERE pid = " +
                            pid);
                holderText =
                    "pid " + me[0][0] + ", user " +
                    (c.heldByAnotherRole ? lockHolderRole : PgCluster::login) +
                    ", application holder" +
                    (c.heldByAnotherRole ? ", another role: grant pg_read_all_stats to see more"
                                         : ", since " + me[0][1]);
            }
            std::vector<std::string> options = c.options;
            if (batches) options.push_back("--single-transaction");

            std::vector<std::string> checkArguments = options;
            checkArguments.insert(checkArguments.begin(), "--check");
            const RunResult check = s.run(s.passwords(), checkArguments);
            std::vector<std::string> expected;
            std::size_t problems = 0;
            for (const std::string& f : c.findings) {
                expected.push_back(replaced(f, "HOLDER", holderText));
                if (f.starts_with(problem)) ++problems;
            }
            EXPECT_EQ(findings(check), expected);
            if (problems > 0) {
                EXPECT_EQ(check.exitCode, 1) << check.err;
                const std::string counted =
                    std::to_string(problems) + (problems == 1 ? " problem" : " problems");
                EXPECT_TRUE(check.out.ends_with("\nNot ready: " + counted + "\n")) << check.out;
            } else {
                EXPECT_EQ(check.exitCode, 0) << check.err;
                EXPECT_NE(check.out.find("\nReady: 22 tables, "), std::string::npos) << check.out;
            }

            bool waited = false;
            const RunResult run = c.runWaits ? s.runWhile(
                                                   [&](ChildProcess&) {
                                                       waited = waitsForLock(s, "LoadedPositions");
                                                       holder->exec("COMMIT;");
                                                   },
                                                   options)
                                             : s.run(s.passwords(), options);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
            // A run's error goes to standard error, a refusal and a verification to the output.
            const std::string& shown = run.exitCode == 2 ? run.err : run.out;
            EXPECT_NE(shown.find(replaced(c.message, "HOLDER", holderText)), std::string::npos)
                << run.out << run.err;
            EXPECT_EQ(waited, c.runWaits);
        }
    }
}

}  // namespace
