// A complete migration run on throwaway servers: a PostgreSQL cluster in a
// temporary folder and a sample source behind the stand-in driver.
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "LogText.h"
#include "Scenario.h"
#include "Terminal.h"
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

    // At a terminal, as an operator runs it: each password typed once its
    // prompt shows, and not echoed.
    std::cout << "== Running dv_migrate in " << s.dir() << ", typing both passwords\n";
    TerminalProcess run(s.programOptions());
    const std::vector<std::pair<std::string, std::string>> typing = {
        {"Enter the password for source database: ", "source-secret"},
        {"Enter the password for destination database: ", TestBed::instance().cluster().password()},
    };
    for (const auto& [prompt, password] : typing) {
        if (!run.waitFor(prompt)) throw std::runtime_error("no prompt: " + run.output());
        run.type(password + "\n");
    }
    const int exitCode = run.finish();
    for (const auto& line : screenLines(run.output())) std::cout << line << "\n";
    std::cout << "== Exit code " << exitCode << "\n";
    std::ifstream log(s.dir() + "/dv_db_migrate.log");
    std::cout << "== dv_db_migrate.log:\n" << log.rdbuf() << "\n";

    // A few columns of the tables whose identifiers the migration remaps, and
    // texts that fill their columns in Cyrillic, CJK and emoji.
    const char* const views[][2] = {
        {"GroupDesc", "\"GroupID\", \"GroupCode\""},
        {"Clients", "\"ClientCode\", \"GroupID\""},
        {"GroupOrders", "\"ID\", \"GroupID\", \"PoolID\", \"DVCounter\""},
        {"Orders", "\"OrderID\", \"GroupOrderID\", \"OrderInPoolID\""},
        {"PoolOrders", "\"PoolID\", \"BrokerPoolID\""},
        {"OrdersInPool", "\"OrderID\", \"PoolID\", \"Comment\""},
        {"GroupNegOrders", "\"ID\", \"GroupID\", \"Price\", \"RepoRate\", \"RepoTerm\""},
        {"ExportOrder", "\"ID\", \"PoolID\", \"BrokerPoolID\""},
        {"SecMinQt", "\"ClassCode\", \"SecCode\", \"MinQty\""},
        {"LoadedSecurities", "\"SecID\", \"SecName\", \"SecStyle\", \"SecType\""},
        {"SecGroups", "\"ID\", \"SecGName\""},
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
    return exitCode;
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
