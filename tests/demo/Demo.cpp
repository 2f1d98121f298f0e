// A complete migration run on throwaway servers: a PostgreSQL cluster in a
// temporary folder and a sample source behind the stand-in driver.
#include <fstream>
#include <iostream>

#include "LogText.h"
#include "Scenario.h"
#include "TestBed.h"

using namespace testbed;

namespace {

int demonstrate() {
    Scenario s;
    std::cout << "== Throwaway PostgreSQL on 127.0.0.1:" << TestBed::instance().cluster().port()
              << ", database " << s.database() << "\n";
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    std::cout << "== Sample source: " << s.sourceFile() << "\n";
    std::cout << "== dv_migrate.ini:\n";
    std::ifstream ini(s.dir() + "/dv_migrate.ini");
    std::cout << ini.rdbuf() << "\n";

    std::cout << "== Running dv_migrate in " << s.dir() << ", typing both passwords\n";
    const RunResult r = s.run();
    std::cout << r.out << r.err;
    std::cout << "== Exit code " << r.exitCode << "\n";
    if (r.log) std::cout << "== dv_db_migrate.log:\n" << *r.log << "\n";

    // A few columns of the tables whose identifiers the migration remaps.
    const char* const views[][2] = {
        {"GroupDesc", "\"GroupID\", \"GroupCode\""},
        {"Clients", "\"ClientCode\", \"GroupID\""},
        {"GroupOrders", "\"ID\", \"GroupID\", \"PoolID\", \"DVCounter\""},
        {"Orders", "\"OrderID\", \"GroupOrderID\", \"OrderInPoolID\""},
        {"PoolOrders", "\"PoolID\", \"BrokerPoolID\""},
        {"OrdersInPool", "\"OrderID\", \"PoolID\", \"Comment\""},
        {"GroupNegOrders", "\"ID\", \"GroupID\", \"Price\", \"RepoRate\", \"RepoTerm\""},
        {"ExportOrder", "\"ID\", \"PoolID\", \"BrokerPoolID\""},
    };
    for (const auto& [table, columns] : views) {
        std::cout << "== Destination " << table << ": " << columns << "\n";
        for (const auto& row :
             s.query(std::string("SELECT ") + columns + " FROM \"" + table + "\" ORDER BY 1")) {
            const char* separator = "   ";
            for (const auto& value : row) std::cout << separator << value, separator = " | ";
            std::cout << "\n";
        }
    }
    return r.exitCode;
}

}  // namespace

int main() {
    int code = 1;
    try {
        code = demonstrate();
    } catch (const std::exception& e) {
        std::cerr << "demonstration failed: " << e.what() << "\n";
    }
    TestBed::instance().shutdown();
    return code;
}
