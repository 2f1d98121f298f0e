// What the program is measured against outside ODBC: pgloader, which reads
// the SQLite source file itself, and psql's \copy of a text file, the limit
// of what a client can load.
#pragma once

#include <map>
#include <string>

namespace bench {

// The absolute path of a program on PATH; empty when there is none.
std::string onPath(const std::string& name);

// Rows in each table of a SQLite file.
std::map<std::string, long> sqliteCounts(const std::string& file);

// Writes a table of a SQLite file as COPY text, one line per row, its
// columns in their declared order; returns the rows written.
long exportCopyText(const std::string& sqliteFile, const std::string& table,
                    const std::string& copyFile);

// A pgloader command file's text: `table` from the SQLite file into the
// table of the same name that already exists at `url`, data only, after
// truncating it.
std::string pgloaderCommand(const std::string& sqliteFile, const std::string& table,
                            const std::string& url);

}  // namespace bench
