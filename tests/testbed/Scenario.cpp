#include "Scenario.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "TestBed.h"

namespace fs = std::filesystem;

namespace testbed {

Scenario::Scenario() {
    char pattern[] = "/tmp/dv-run-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    fs::create_directory(folder + "/data");
    sourcePath = folder + "/data/source.db";
    auto& bed = TestBed::instance();
    databaseName = bed.newDatabaseName();
    bed.cluster()
        .session("postgres")
        ->exec("CREATE DATABASE " + databaseName + " OWNER " + PgCluster::login);
    // The order matters: sourceDsn() reads sourcePath and destinationDsn() reads databaseName, so
    // both must be set by now.
    dsns["dv_source"] = sourceDsn();
    dsns["dv_destination"] = destinationDsn();
    standardIni();
}

// FORCE ends sessions still connected to the database, which would otherwise make the drop fail.
// Errors are swallowed because an exception leaving a destructor ends the whole test program.
Scenario::~Scenario() {
    try {
        TestBed::instance()
            .cluster()
            .session("postgres")
            ->exec("DROP DATABASE IF EXISTS " + databaseName + " WITH (FORCE)");
    } catch (...) {
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

namespace {
// Creates the file if it is missing. sqlite3_exec stops at the first statement that fails, and the
// ones before it stay in effect unless the SQL opened a transaction. The message is copied before
// sqlite3_free releases it, and the database is closed before the throw.
void runSqlite(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("source SQL failed: " + message);
}
}  // namespace

void Scenario::source(const std::string& sql) {
    runSqlite(sourcePath, sql);
}

std::string Scenario::otherSourceFile(const std::string& name, const std::string& sql) {
    const std::string path = folder + "/data/" + name;
    runSqlite(path, sql);
    return path;
}

void Scenario::destination(const std::string& sql) {
    TestBed::instance().cluster().session(databaseName, true)->exec(sql);
}

Rows Scenario::query(const std::string& sql) {
    return loginSession()->query(sql);
}

std::unique_ptr<PgSession> Scenario::loginSession() const {
    return TestBed::instance().cluster().session(databaseName, true);
}

void Scenario::asSuperuser(const std::string& sql) {
    TestBed::instance().cluster().session(databaseName)->exec(sql);
}

// The same file is both the main database and the one attached as dbo, so a table answers to its
// bare name and to dbo.name.
DsnKeys Scenario::sourceDsn() const {
    return {{"Driver", TestBed::standInDriver},
            {"Database", sourcePath},
            {"InitSQL", "ATTACH DATABASE '" + sourcePath + "' AS dbo"}};
}

DsnKeys Scenario::destinationDsn() const {
    return {{"Driver", TestBed::postgresDriver},
            {"Servername", "127.0.0.1"},
            {"Port", std::to_string(TestBed::instance().cluster().port())},
            {"Database", databaseName}};
}

void Scenario::standardSchemas() {
    source(sqlFile("source_schema.sql"));
    destination(sqlFile("destination_schema.sql"));
}

// The stream is a temporary, so the file is replaced, flushed and closed by the end of the
// statement, before a program can be started on it.
void Scenario::ini(const std::string& text) {
    std::ofstream(folder + "/dv_migrate.ini") << text;
}

void Scenario::standardIni(const std::string& sourceSchema, const std::string& destinationSchema) {
    ini("[DBSource]\ndb_connection_name=dv_source\ndb_connection_login=sa\ndb_schema=" +
        sourceSchema +
        "\n\n[DBDestination]\ndb_connection_name=dv_destination\ndb_connection_login=" +
        PgCluster::login + "\ndb_schema=" + destinationSchema + "\n");
}

std::string Scenario::passwords() const {
    return "source-secret\n" + TestBed::instance().cluster().password() + "\n";
}

// Keys and values are written as they stand, without quoting, so a value must not hold a line
// break.
void Scenario::writeOdbcIni() {
    std::ofstream out(folder + "/odbc.ini");
    for (const auto& [name, keys] : dsns) {
        out << "[" << name << "]\n";
        for (const auto& [key, value] : keys) out << key << "=" << value << "\n";
        out << "\n";
    }
}

// Writing odbc.ini is part of the call: a key changed through dsn() afterwards reaches the program
// only when this is called again, which run() and start() with arguments do.
ProcessOptions Scenario::programOptions(std::vector<std::string> argv) {
    writeOdbcIni();
    ProcessOptions options;
    options.argv = std::move(argv);
    options.workDir = folder;
    // Leaving PGPASSFILE or PGSERVICEFILE unset would make libpq fall back to the files in the
    // user's home folder, so they name files that nothing here creates.
    options.env = {{"ODBCSYSINI", TestBed::instance().odbcSystemDir()},
                   {"ODBCINI", folder + "/odbc.ini"},
                   // Nothing but the typed password may log the program in.
                   {"PGPASSWORD", std::nullopt},
                   {"PGPASSFILE", folder + "/no-such-pgpass"},
                   {"PGSERVICEFILE", folder + "/no-such-service"},
                   {"PGHOST", std::nullopt},
                   {"PGPORT", std::nullopt},
                   {"PGUSER", std::nullopt},
                   {"PGDATABASE", std::nullopt}};
    return options;
}

namespace {
std::vector<std::string> commandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{programPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}
}  // namespace

RunResult Scenario::run(const std::string& input, const std::vector<std::string>& arguments) {
    return run(programOptions(commandLine(arguments)), input);
}

// odbc.ini is not written here; the program finds it as the last programOptions() call left it.
RunResult Scenario::run(const ProcessOptions& options, const std::string& input) {
    return resultOf(runProcess(options, input));
}

// The thread works on the child through a reference, so it is joined before `running` goes out of
// scope. That makes the call last until `alongside` returns, even if the program ended earlier. An
// exception must not leave `alongside`, since on a thread of its own it would end the test
// program.
RunResult Scenario::runWhile(const std::function<void(ChildProcess&)>& alongside,
                             const std::vector<std::string>& arguments) {
    const auto running = start(arguments);
    std::thread beside(alongside, std::ref(*running));
    const ProcessResult p = running->communicate(passwords());
    beside.join();
    return resultOf(p);
}

// The folder outlives a run, so after a second run in the same scenario the log is whatever the
// file holds by then.
RunResult Scenario::resultOf(const ProcessResult& p) const {
    RunResult result{p.exitCode, p.out, p.err, std::nullopt};
    const std::string logPath = folder + "/dv_db_migrate.log";
    if (fs::is_regular_file(logPath)) result.log = fileBytes(logPath);
    return result;
}

std::unique_ptr<ChildProcess> Scenario::start(const std::vector<std::string>& arguments) {
    return std::make_unique<ChildProcess>(programOptions(commandLine(arguments)));
}

}  // namespace testbed
