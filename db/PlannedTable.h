// One table of the plan without its types: what the plan, the check, the
// verification, the benchmark and the tests do with a table, as functions
// that each table unit's source (db/tables/*.cpp) instantiates once for its
// tables. What handles the whole plan then compiles none of the tables'
// templates, and an edit to one table recompiles its own source only.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class DBConnection;

namespace db {

struct CheckedTable;
class Destination;
class Fingerprint;
struct ParamBinding;
class RowsSoFar;
struct TableFigures;
struct TablePlace;
struct TableVerification;

// A table's reader and writer once built, which empties the destination
// table; they live as long as this object.
class TableCopy {
public:
    virtual ~TableCopy() = default;

    virtual const std::string& tableName() const = 0;
    // From now on every row sent is added to `sent`, for the proof.
    virtual void fingerprintInto(Fingerprint& sent) = 0;
    // The table's copy by the one copy loop (migrateTable).
    virtual void migrate(TableFigures& figures, const TablePlace& place, RowsSoFar* rowsSoFar) = 0;
    // Fetch and insert, row after row, without the log, the row texts or the
    // console: the benchmark's measure of what the loop adds. The rows copied.
    virtual long copyRows() = 0;

    // The SELECT and the INSERT or CALL as composed, and the writer's markers.
    virtual const std::string& selectText() const = 0;
    virtual const std::string& writeText() const = 0;
    virtual const std::vector<ParamBinding>& parameterBindings() const = 0;
};

struct PlannedTable {
    // What the table unit's Writing says, for what reads it without a writer.
    const char* table;
    const char* trail;
    std::string_view target;  // the table an INSERT writes, the procedure a CALL calls
    bool calls;
    std::span<const char* const> markerColumns;  // in marker order

    // Builds the reader, then the writer.
    std::unique_ptr<TableCopy> (*build)(DBConnection& source, Destination& destination);
    // The table as --check reads it: its reader built on `source` and its
    // writer's Writing, without building the writer.
    CheckedTable (*checked)(DBConnection& source);
    // The table's part of --verify, once every table has been copied: its
    // figures and the rows its writer sent.
    TableVerification (*verify)(DBConnection& source, Destination& destination,
                                const TableFigures& figures, const Fingerprint& sent);
};

}  // namespace db
