// One test's world: a fresh folder the program runs in, its own source file
// and destination database, its own odbc.ini and dv_migrate.ini.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "PgCluster.h"
#include "Process.h"
#include "TestBed.h"

namespace testbed {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::optional<std::string> log;  // absent when no log file was written
};

class Scenario {
public:
    Scenario();
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    const std::string& dir() const { return folder; }

    // The source stand-in: SQL run on the SQLite file that the DSN attaches as dbo.
    void source(const std::string& sql);
    const std::string& sourceFile() const { return sourcePath; }
    // Another SQLite file beside it, for a DSN to attach; its path.
    std::string otherSourceFile(const std::string& name, const std::string& sql);

    // The destination database, worked on as the program's login.
    void destination(const std::string& sql);
    Rows query(const std::string& sql);
    // A session of the login for a series of queries: each query() above
    // opens a session of its own, which costs the server a backend.
    std::unique_ptr<PgSession> loginSession() const;
    // The same database as the superuser.
    void asSuperuser(const std::string& sql);
    const std::string& database() const { return databaseName; }

    // DSNs "dv_source" (stand-in) and "dv_destination" (PostgreSQL) exist from
    // the start; keys can be changed, and DSNs added, before a run.
    DsnKeys& dsn(const std::string& name) { return dsns[name]; }
    DsnKeys sourceDsn() const;
    DsnKeys destinationDsn() const;

    // Both sides get the tables the migration plan copies.
    void standardSchemas();

    // dv_migrate.ini: verbatim, or the usual two sections with the given schemas.
    void ini(const std::string& text);
    void standardIni(const std::string& sourceSchema = "dbo",
                     const std::string& destinationSchema = "public");

    // Both passwords the test bed accepts, one per line.
    std::string passwords() const;

    // Runs the program in dir() with `input` on its standard input and
    // `arguments` on its command line.
    RunResult run(const std::string& input, const std::vector<std::string>& arguments = {});
    RunResult run() { return run(passwords()); }
    // The same, started as `options` say (programOptions(), changed).
    RunResult run(const ProcessOptions& options, const std::string& input);
    // Started in the background, for faults injected while it runs.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments = {});
    // Runs the program with the passwords while `alongside` runs on a thread of its own.
    RunResult runWhile(const std::function<void(ChildProcess&)>& alongside,
                       const std::vector<std::string>& arguments = {});
    // How the program is started: in dir(), with the scenario's data sources.
    ProcessOptions programOptions(std::vector<std::string> argv = {programPath()});

private:
    void writeOdbcIni();
    RunResult resultOf(const ProcessResult& p) const;

    std::string folder;
    std::string sourcePath;
    std::string databaseName;
    std::map<std::string, DsnKeys> dsns;
};

}  // namespace testbed
