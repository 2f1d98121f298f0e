#include "Loaders.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// A read-only SQLite connection, closed when it goes.
struct Sqlite {
    explicit Sqlite(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file + ": " + sqlite3_errmsg(db));
    }
    ~Sqlite() { sqlite3_close(db); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    // Calls `row` with each row's statement.
    template <class Row>
    void each(const std::string& sql, Row row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error("SQLite: " + std::string(sqlite3_errmsg(db)) + " in " + sql);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            throw std::runtime_error("SQLite: " + std::string(sqlite3_errmsg(db)) + " in " + sql);
    }

    sqlite3* db = nullptr;
};

// COPY text escapes: the three characters that would end a field or a line,
// and the backslash itself.
void copyField(std::ostream& out, const unsigned char* text) {
    if (!text) {
        out << "\\N";
        return;
    }
    for (const unsigned char* c = text; *c; ++c) switch (*c) {
            case '\\':
                out << "\\\\";
                break;
            case '\t':
                out << "\\t";
                break;
            case '\n':
                out << "\\n";
                break;
            case '\r':
                out << "\\r";
                break;
            default:
                out << *c;
        }
}

}  // namespace

std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    return "";
}

std::map<std::string, long> sqliteCounts(const std::string& file) {
    Sqlite source(file);
    std::vector<std::string> tables;
    source.each("SELECT name FROM sqlite_master WHERE type = 'table'", [&](sqlite3_stmt* s) {
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    });
    std::map<std::string, long> counts;
    for (const auto& table : tables)
        source.each("SELECT count(*) FROM \"" + table + "\"",
                    [&](sqlite3_stmt* s) { counts[table] = sqlite3_column_int64(s, 0); });
    return counts;
}

long exportCopyText(const std::string& sqliteFile, const std::string& table,
                    const std::string& copyFile) {
    Sqlite source(sqliteFile);
    std::ofstream out(copyFile, std::ios::binary);
    long rows = 0;
    // SQLite's own text of each value; a REAL as 15 significant digits, as
    // the SQLite ODBC driver hands it to the program too.
    source.each("SELECT * FROM \"" + table + "\"", [&](sqlite3_stmt* s) {
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            if (c > 0) out << '\t';
            copyField(out, sqlite3_column_text(s, c));
        }
        out << '\n';
        ++rows;
    });
    if (!out.flush()) throw std::runtime_error("cannot write " + copyFile);
    return rows;
}

std::string pgloaderCommand(const std::string& sqliteFile, const std::string& table,
                            const std::string& url) {
    // Into the schema as it stands: no tables, indexes or sequences of its
    // own, and the source's mixed-case names quoted as the destination has
    // them (pgloader would fold them to lower case).
    std::ostringstream command;
    command << "LOAD DATABASE\n"
            << "  FROM sqlite://" << sqliteFile << "\n"
            << "  INTO " << url << "\n"
            << "  WITH data only, truncate, create no tables, create no indexes,\n"
            << "       reset no sequences, quote identifiers\n"
            << "  INCLUDING ONLY TABLE NAMES LIKE '" << table << "';\n";
    return command.str();
}

}  // namespace bench
