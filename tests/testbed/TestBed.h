// What every test shares: one throwaway PostgreSQL cluster, started on first
// use and stopped when the test program ends, and a private unixODBC driver
// list naming the stand-in source driver and the PostgreSQL driver.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "PgCluster.h"

namespace testbed {

using DsnKeys = std::map<std::string, std::string>;

class TestBed {
public:
    static TestBed& instance();

    PgCluster& cluster();
    // The folder ODBCSYSINI points at: odbcinst.ini and an empty odbc.ini.
    const std::string& odbcSystemDir() const { return systemDir; }
    std::string newDatabaseName();
    void shutdown();

    static const std::string standInDriver;  // driver names in odbcinst.ini
    static const std::string postgresDriver;

private:
    TestBed();
    std::string systemDir;
    std::unique_ptr<PgCluster> server;
    int databases = 0;
};

// Paths fixed by the build.
std::string programPath();
std::string sqlDir();
// The PostgreSQL ODBC driver's library.
std::string postgresDriverFile();
std::string sqlFile(const std::string& name);

// A file's bytes; empty when it cannot be read.
std::string fileBytes(const std::string& path);

// For tests that connect from inside the test process. The driver manager
// reads its configuration once per process, so the first call fixes the
// process's data sources for good; a later call must name the same ones.
void useProcessDataSources(const std::map<std::string, DsnKeys>& dsns);

}  // namespace testbed
