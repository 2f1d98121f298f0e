#include "TestBed.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testbed {

const std::string TestBed::standInDriver = "DV StandIn";
const std::string TestBed::postgresDriver = "DV PostgreSQL";

std::string programPath() { return DV_MIGRATE_PATH; }
std::string sqlDir() { return DV_TEST_SQL_DIR; }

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
        << "[" << postgresDriver << "]\nDriver=" << DV_PSQLODBC_PATH
        << "\nDebug=0\nCommLog=0\n";
    std::ofstream(systemDir + "/odbc.ini");
}

PgCluster& TestBed::cluster() {
    if (!server) server = std::make_unique<PgCluster>();
    return *server;
}

std::string TestBed::newDatabaseName() {
    return "dv_" + std::to_string(getpid()) + "_" + std::to_string(++databases);
}

void TestBed::shutdown() {
    server.reset();
    std::error_code ignored;
    if (!systemDir.empty()) std::filesystem::remove_all(systemDir, ignored);
    systemDir.clear();
}

}  // namespace testbed
