/*
 * Keeps what the tests of one process have in common: a temporary ODBC folder, written when
 * instance() is first called, and a PostgreSQL cluster, started when cluster() is. shutdown()
 * stops the one and removes the other; instance() hands out the same object afterwards, without
 * its folder, so it belongs after the last test.
 */
#include "TestBed.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testbed {

// The constructor writes these names into odbcinst.ini, so instance() must not be called while
// another file's globals are being initialized: the strings may not exist yet.
const std::string TestBed::standInDriver = "DV StandIn";
const std::string TestBed::postgresDriver = "DV PostgreSQL";

std::string programPath() {
    return DV_MIGRATE_PATH;
}
std::string sqlDir() {
    return DV_TEST_SQL_DIR;
}
std::string postgresDriverFile() {
    return DV_PSQLODBC_PATH;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string sqlFile(const std::string& name) {
    const std::string path = sqlDir() + "/" + name;
    // fileBytes() would return empty text for a missing file, and empty SQL runs without an error,
    // so a wrong name has to be caught here.
    if (!std::filesystem::is_regular_file(path))
        throw std::runtime_error("no test SQL file " + name);
    return fileBytes(path);
}

void useProcessDataSources(const std::map<std::string, DsnKeys>& dsns) {
    static std::map<std::string, DsnKeys> fixed;
    if (!fixed.empty()) {
        if (fixed != dsns) throw std::logic_error("the process's data sources are already fixed");
        return;
    }
    auto& bed = TestBed::instance();
    const std::string path = bed.odbcSystemDir() + "/process-odbc.ini";
    std::ofstream out(path);
    for (const auto& [name, keys] : dsns) {
        out << "[" << name << "]\n";
        for (const auto& [key, value] : keys) out << key << "=" << value << "\n";
        out << "\n";
    }
    // Closed before the variables point to it, so that the driver manager finds the file complete.
    out.close();
    setenv("ODBCSYSINI", bed.odbcSystemDir().c_str(), 1);
    setenv("ODBCINI", path.c_str(), 1);
    fixed = dsns;
}

TestBed& TestBed::instance() {
    static TestBed bed;
    return bed;
}

TestBed::TestBed() {
    char pattern[] = "/tmp/dv-odbc-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    systemDir = pattern;
    std::ofstream(systemDir + "/odbcinst.ini")
        << "[ODBC]\nTrace=No\n\n"
        << "[" << standInDriver << "]\nDriver=" << DV_STANDIN_PATH << "\n\n"
        << "[" << postgresDriver << "]\nDriver=" << DV_PSQLODBC_PATH << "\nDebug=0\nCommLog=0\n";
    // Left empty, so that with ODBCSYSINI set to this folder the machine's own system data sources
    // stay out of the tests.
    std::ofstream(systemDir + "/odbc.ini");
}

PgCluster& TestBed::cluster() {
    if (!server) server = std::make_unique<PgCluster>();
    return *server;
}

std::string TestBed::newDatabaseName() {
    // Process 4711 gets dv_4711_1, then dv_4711_2. Scenario puts the name into its SQL without
    // quotes, so it must stay a plain lower-case identifier.
    return "dv_" + std::to_string(getpid()) + "_" + std::to_string(++databases);
}

void TestBed::shutdown() {
    server.reset();
    std::error_code ignored;
    if (!systemDir.empty()) std::filesystem::remove_all(systemDir, ignored);
    systemDir.clear();
}

}  // namespace testbed
