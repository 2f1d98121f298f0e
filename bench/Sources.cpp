/*
 * Composes SQL scripts, returned as text, that fill a source database with generated rows. A
 * recursive query in front of each INSERT ... SELECT supplies the row numbers, and the values are
 * computed from that number i inside the database. The script over all tables takes its names,
 * order and column types from the schema file, which is parsed once on first use.
 */
#include "Sources.h"

#include <map>
#include <sstream>
#include <vector>

#include "TestBed.h"

namespace bench {

namespace {

// The starting row is selected before the limit is tested, so i runs from 1 to `rows`, and a
// `rows` of 0 still yields the single row 1.
std::string numbers(long rows) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(rows) + ") ";
}

struct ColumnSketch {
    std::string name;
    char kind;  // 'i' integer, 'f' float, 't' text of `size`
    int size;
};

// The tables in plan order with their columns, enough to fill them with
// plausible values.
const std::vector<std::pair<std::string, std::vector<ColumnSketch>>>& tables();

}  // namespace

std::string generic(long rows) {
    return "INSERT INTO SystemData VALUES ('dbver', '29');" + numbers(rows) +
           "INSERT INTO LoadedPositions SELECT i, i % 3, 'FIRM' || (i % 10), 'ACT' || (i % 100), "
           "'C' || i, i % 4, i * 0.25 FROM n;";
}

std::string mixed(long rows) {
    // The division drops the remainder and is held at one row at least: 2,250 rows give 102 per
    // table, and 10 rows give 1.
    const long perTable = rows / 22 > 0 ? rows / 22 : 1;
    // Plain integer columns hold i, so the identifiers run from 1 to k, and a reference has to
    // stay in that range. With k = 3, i = 1, 2, 3 refers to 2, 3, 1: each target once, none
    // missing.
    const std::string k = std::to_string(perTable);
    // Columns that refer to rows of a table copied earlier.
    const std::map<std::pair<std::string, std::string>, std::string> references = {
        {{"Clients", "GroupID"}, "1 + i % " + k},
        {{"GroupOrders", "GroupID"}, "1 + i % " + k},
        {{"Orders", "GroupOrderID"}, "1 + i % " + k},
        {{"LoadedSecuritiesClientPrices", "SecID"}, "1 + i % " + k},
        {{"OrdersInPool", "PoolID"}, "1 + i % " + k},
        {{"GroupNegOrders", "GroupID"}, "1 + i % " + k},
    };
    std::ostringstream sql;
    sql << "INSERT INTO SystemData VALUES ('dbver', '29');";
    for (const auto& [table, columns] : tables()) {
        // Its only row is the version row written above.
        if (table == "SystemData") continue;
        sql << numbers(perTable) << "INSERT INTO " << table << " SELECT ";
        const char* separator = "";
        // A reference takes precedence over the column's kind. Texts are cut to the declared size:
        // column Name of size 5 gets "Name-" for i = 12.
        for (const auto& c : columns) {
            sql << separator;
            separator = ", ";
            const auto reference = references.find({table, c.name});
            if (reference != references.end())
                sql << reference->second;
            else if (c.kind == 'i')
                sql << "i";
            else if (c.kind == 'f')
                sql << "i * 0.5";
            else
                sql << "substr('" << c.name << "-' || i, 1, " << c.size << ")";
        }
        sql << " FROM n;";
    }
    return sql.str();
}

namespace {

const std::vector<std::pair<std::string, std::vector<ColumnSketch>>>& tables() {
    static const auto list = [] {
        // Read off the source schema: "[Name] int", "[Name] float", "[Name] varchar(n)".
        std::vector<std::pair<std::string, std::vector<ColumnSketch>>> result;
        std::istringstream schema(testbed::sqlFile("source_schema.sql"));
        std::string line;
        while (std::getline(schema, line)) {
            if (line.rfind("CREATE TABLE ", 0) == 0) {
                result.push_back({line.substr(13, line.find(' ', 13) - 13), {}});
            } else if (line.rfind("    [", 0) == 0) {
                const auto close = line.find(']');
                ColumnSketch c{line.substr(5, close - 5), 'i', 0};
                // Skips the bracket and the space after it, leaving for instance "varchar(20)
                // ...", from which stoi reads 20 and stops at the parenthesis.
                const std::string type = line.substr(close + 2);
                if (type.rfind("float", 0) == 0) c.kind = 'f';
                if (type.rfind("varchar(", 0) == 0) {
                    c.kind = 't';
                    c.size = std::stoi(type.substr(8));
                }
                // Belongs to the latest CREATE TABLE line, so one must come before the first
                // column line.
                result.back().second.push_back(c);
            }
        }
        return result;
    }();
    return list;
}

}  // namespace

}  // namespace bench
