// What an operator sees when a run ends before the first table: console,
// standard error, log and exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "LogText.h"
#include "Scenario.h"
#include "TestBed.h"

using namespace testbed;

namespace {

// A refusal, not a failure: expectRefused wants it on standard output with exit code 1.
const std::string kindsMessage =
    "Error: Migration is only possible from Microsoft SQL Server to PostgreSQL";
const std::string versionMessage =
    "Error: Migration is possible only for version 29 of the Dorvane database";

// The driver manager's own text. It serves for a name that is not configured and for settings that
// give no name, since both reach the driver manager as a data source it cannot find.
const std::string unknownDataSource =
    "SQL Error: State = IM002 Code = 0 Message = [unixODBC][Driver Manager]Data source name not "
    "found and no default driver specified";

// Both sides ready for the plan, the source at the given version.
void sourceAtVersion(Scenario& s, const std::string& value) {
    // The schemas come first because the insert needs the SystemData table. The value is pasted
    // into the SQL as it stands, so callers pass the quotes too, as in "'29'".
    s.standardSchemas();
    s.source("INSERT INTO SystemData VALUES ('dbver', " + value + ");");
}

// A failure after the prompts: nothing more on standard output, the text on
// standard error, after what `shown` puts before it, and as the log's only entry.
void expectRuntimeFailure(const RunResult& r, const std::string& text,
                          const std::string& shown = "") {
    EXPECT_EQ(r.out, prompts);
    EXPECT_EQ(r.err, shown + text + "\n");
    ASSERT_TRUE(r.log);
    EXPECT_EQ(logMessages(*r.log), std::vector<std::string>{text});
    EXPECT_EQ(r.exitCode, 2);
}

// Standard error names the side that cannot connect, its data source and login.
std::string cannotConnect(const std::string& side, const std::string& dataSource,
                          const std::string& login) {
    return "Error: Cannot connect to the " + side + " data source \"" + dataSource + "\" as \"" +
           login + "\": ";
}
const std::string destinationCannotConnect =
    cannotConnect("destination", "dv_destination", PgCluster::login);

// psqlODBC reports every failed login or connection as 08001, native 101.
void expectConnectFailure(const RunResult& r, const std::string& containing) {
    ASSERT_TRUE(r.log);
    const auto messages = logMessages(*r.log);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("SQL Error: State = 08001 Code = 101 Message = [unixODBC]", 0), 0u)
        << messages[0];
    EXPECT_NE(messages[0].find(containing), std::string::npos) << messages[0];
    expectRuntimeFailure(r, messages[0], destinationCannotConnect);
}

// The counterpart of expectRuntimeFailure: the program decided to stop, so the message is on
// standard output, standard error is empty and the exit code is 1 instead of 2.
void expectRefused(const RunResult& r, const std::string& message) {
    EXPECT_EQ(r.out, prompts + message + "\n");
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(r.log);
    EXPECT_EQ(logMessages(*r.log), std::vector<std::string>{message});
    EXPECT_EQ(r.exitCode, 1);
}

TEST(Driver, MissingConfigurationAsksNothingAndLeavesTheOldLog) {
    Scenario s;
    std::filesystem::remove(s.dir() + "/dv_migrate.ini");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // program starts.
    std::ofstream(s.dir() + "/dv_db_migrate.log") << "earlier run";
    const RunResult r = s.run();
    EXPECT_EQ(r.out, "Error: Configuration file does not exist\n");
    EXPECT_EQ(r.err, "");
    // The old text survives unchanged, so this path neither truncates the log nor appends to it.
    EXPECT_EQ(r.log, "earlier run");
    EXPECT_EQ(r.exitCode, 1);
}

TEST(Driver, ChecksPassAndTheRunCompletes) {
    Scenario s;
    sourceAtVersion(s, "'29'");
    const RunResult r = s.run();
    // 31 is the length of "Start migrate SystemData table" with its newline. Output that is too
    // short makes substr return less, which fails the comparison without throwing.
    EXPECT_EQ(r.out.substr(0, prompts.size() + 31), prompts + "Start migrate SystemData table\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(Driver, LogThatCannotBeOpenedWarnsAndLaterFailuresShowOnStandardError) {
    Scenario s;
    sourceAtVersion(s, "'29'");
    // A folder in the log's place makes opening it as a file fail, whatever rights the user has.
    std::filesystem::create_directory(s.dir() + "/dv_db_migrate.log");
    RunResult r = s.run();
    EXPECT_EQ(r.out.rfind("Warning: Can't open log file\n" + prompts, 0), 0u) << r.out;
    EXPECT_EQ(r.exitCode, 0);

    // The source file is now attached only as "other", so the name dbo.SystemData no longer
    // resolves and the version check fails. With no log, standard error is the one place left for
    // the diagnostic.
    s.dsn("dv_source")["InitSQL"] = "ATTACH DATABASE '" + s.sourceFile() + "' AS other";
    r = s.run();
    EXPECT_EQ(r.out, "Warning: Can't open log file\n" + prompts);
    EXPECT_NE(r.err.find("Invalid object name"), std::string::npos) << r.err;
    EXPECT_EQ(r.exitCode, 2);
    // Nothing was written inside the folder in place of the log.
    EXPECT_TRUE(std::filesystem::is_empty(s.dir() + "/dv_db_migrate.log"));
}

TEST(Driver, WrongPasswordIsLoggedWithTheConnectionDiagnosticsAndNeverShown) {
    Scenario s;
    sourceAtVersion(s, "'29'");
    const std::string wrong = "Wr0ng-Pa55word";
    const RunResult r = s.run("Src-Pa55word\n" + wrong + "\n");
    expectConnectFailure(r, "");
    for (const std::string& secret : {wrong, std::string("Src-Pa55word")}) {
        EXPECT_EQ(r.out.find(secret), std::string::npos);
        EXPECT_EQ(r.err.find(secret), std::string::npos);
        EXPECT_EQ(r.log->find(secret), std::string::npos);
    }
}

TEST(Driver, ServerThatRefusesIsLoggedWithTheConnectionDiagnostics) {
    Scenario s;
    sourceAtVersion(s, "'29'");
    // No server listens on port 1, so the connection is refused before any login.
    s.dsn("dv_destination")["Port"] = "1";
    const RunResult r = s.run();
    expectConnectFailure(r, "Connection refused");
}

TEST(Driver, ConfigurationThatIsAFolderReadsAsEmptySettings) {
    Scenario s;
    std::filesystem::remove(s.dir() + "/dv_migrate.ini");
    std::filesystem::create_directory(s.dir() + "/dv_migrate.ini");
    expectRuntimeFailure(s.run(), unknownDataSource, cannotConnect("source", "", ""));
}

TEST(Driver, UnknownDataSourceNameIsTheDriverManagersDiagnostic) {
    Scenario s;
    s.ini(
        "[DBSource]\ndb_connection_name=no_such_dsn\n[DBDestination]\n"
        "db_connection_name=dv_destination\n");
    expectRuntimeFailure(s.run(), unknownDataSource, cannotConnect("source", "no_such_dsn", ""));
}

TEST(Driver, ConfigurationWithOnlyTheSourceFailsAtTheDestination) {
    Scenario s;
    sourceAtVersion(s, "'29'");
    s.ini("[DBSource]\ndb_connection_name=dv_source\ndb_schema=dbo\n");
    expectRuntimeFailure(s.run(), unknownDataSource, cannotConnect("destination", "", ""));
}

TEST(Driver, EndOfInputGivesEmptyPasswordsAndTheRunGoesOnToConnect) {
    Scenario s;
    sourceAtVersion(s, "'29'");
    // Input that ends at once is not an error in itself: both passwords are empty, the source
    // accepts that and PostgreSQL does not.
    const RunResult r = s.run("");
    expectConnectFailure(r, "");
}

TEST(Driver, KindsMustBeSqlServerToPostgreSql) {
    struct Case {
        const char* what;
        bool sourceIsPostgres;
        bool destinationIsStandIn;
    };
    for (const Case c : {Case{"swapped", true, true}, Case{"both SQL Server", false, true},
                         Case{"both PostgreSQL", true, false}}) {
        Scenario s;
        sourceAtVersion(s, "'29'");
        // Assigning the whole key set replaces the driver too, so the side really becomes the
        // other kind of database.
        if (c.sourceIsPostgres) s.dsn("dv_source") = s.destinationDsn();
        if (c.destinationIsStandIn) s.dsn("dv_destination") = s.sourceDsn();
        // Both logins and passwords fit PostgreSQL; the stand-in takes any.
        const std::string login = PgCluster::login;
        s.ini("[DBSource]\ndb_connection_name=dv_source\ndb_connection_login=" + login +
              "\n[DBDestination]\ndb_connection_name=dv_destination\ndb_connection_login=" + login +
              "\n");
        // Given for both prompts, since PostgreSQL is on a different side from case to case.
        const std::string password = TestBed::instance().cluster().password();
        SCOPED_TRACE(c.what);
        expectRefused(s.run(password + "\n" + password + "\n"), kindsMessage);
    }
}

TEST(Driver, UnrecognisedSourceEndsTheRunWithoutConnectingTheDestination) {
    // The product name has to match exactly: another product, other letter case, an added version
    // and an underscore for a space are each refused.
    for (const char* product :
         {"SQLite", "MICROSOFT SQL SERVER", "Microsoft SQL Server 2019", "Microsoft_SQL_Server"}) {
        Scenario s;
        sourceAtVersion(s, "'29'");
        s.dsn("dv_source")["DBMSName"] = product;
        // Connecting this destination would fail loudly.
        s.dsn("dv_destination")["Servername"] = "no-such-host.invalid";
        SCOPED_TRACE(product);
        // Exit code 1 also proves the order of steps: had the destination been connected first,
        // its unknown host would have given a connection failure with exit code 2.
        expectRefused(s.run(), kindsMessage);
    }
}

TEST(Driver, UnrecognisedDestinationEndsTheRun) {
    Scenario s;
    sourceAtVersion(s, "'29'");
    s.dsn("dv_destination") = s.sourceDsn();
    s.dsn("dv_destination")["DBMSName"] = "PostgreSQL 15";
    expectRefused(s.run(), kindsMessage);
}

TEST(Driver, SchemaVersionMustBe29AndNothingIsTouchedOtherwise) {
    Scenario s;
    sourceAtVersion(s, "'30'");
    // A marker row that differs from the source's. Emptying or copying SystemData would remove or
    // replace it, so finding it afterwards shows the refusal came first.
    s.destination("INSERT INTO \"SystemData\" VALUES ('dbver', '28');");
    expectRefused(s.run(), versionMessage);
    EXPECT_EQ(s.query("SELECT * FROM \"SystemData\""), (Rows{{"dbver", "28"}}));
}

TEST(Driver, VersionRowThatCannotBeReadIsTheStatementsDiagnostic) {
    struct Case {
        const char* what;
        const char* sql;
        // The whole expected text. With no dbver row nothing follows "SQL Error: ", because a
        // query that finds no row leaves no diagnostic record.
        std::string logged;
    };
    const Case cases[] = {
        {"no dbver row",
         "CREATE TABLE SystemData (KeyName varchar(20), KeyValue varchar(50));"
         "INSERT INTO SystemData VALUES ('version', '29');",
         "SQL Error: "},
        {"NULL version",
         "CREATE TABLE SystemData (KeyName varchar(20), KeyValue varchar(50));"
         "INSERT INTO SystemData VALUES ('dbver', NULL);",
         "SQL Error: State = 22002 Code = 0 Message = [DV StandIn]Indicator variable required "
         "but not supplied"},
        {"non-numeric version",
         "CREATE TABLE SystemData (KeyName varchar(20), KeyValue varchar(50));"
         "INSERT INTO SystemData VALUES ('dbver', 'twenty-nine');",
         "SQL Error: State = 22005 Code = 0 Message = [DV StandIn]Invalid character value for "
         "cast specification"},
        {"no SystemData table", "CREATE TABLE Other (x int);",
         "SQL Error: State = S0002 Code = 208 Message = [DV StandIn][SQL Server]Invalid object "
         "name 'dbo.SystemData'."},
    };
    for (const auto& c : cases) {
        Scenario s;
        // Each case creates its own SystemData, or none, so the standard schemas are left out
        // here.
        s.source(c.sql);
        SCOPED_TRACE(c.what);
        expectRuntimeFailure(s.run(), c.logged);
    }
}

TEST(Driver, VersionIsReadFromDboWhateverSchemaIsConfigured) {
    Scenario s;
    sourceAtVersion(s, "'29'");
    // The configured schema does exist and holds SystemData, so a version query that followed the
    // setting would succeed. The failure naming dbo shows that it does not.
    s.dsn("dv_source")["InitSQL"] = "ATTACH DATABASE '" + s.sourceFile() + "' AS sales";
    s.standardIni("sales", "public");
    expectRuntimeFailure(s.run(),
                         "SQL Error: State = S0002 Code = 208 Message = [DV StandIn][SQL "
                         "Server]Invalid object name 'dbo.SystemData'.");
}

TEST(Driver, OnlyTheFirstVersionRowCounts) {
    Scenario s;
    s.standardSchemas();
    // 29 goes in first. A source with 30 alone is refused, so a completed run means the second row
    // was not considered.
    s.source("INSERT INTO SystemData VALUES ('dbver', '29'), ('dbver', '30');");
    EXPECT_EQ(s.run().exitCode, 0);
}

}  // namespace
