#include "BareLoop.h"

#include <chrono>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <vector>

#include "app/platform/Platform.h"
#include "db/Destination.h"
#include "db/MigrationPlan.h"
#include "db/PlannedTable.h"
#include "db/TablePlan.h"
#include "db/tables/LoadedPositionsAndSecurities.h"
#include "db/verify/Verification.h"
#include "odbc/DBConnection.h"
#include "odbc/Diagnostics.h"
#include "odbc/StatementHandle.h"

namespace bench {

namespace {

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
    if (!succeeded(rc)) throw odbcError(type, handle);
}

SQLCHAR* text(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

// LoadedPositions, call for call as the program makes them, minus the rest.
long genericCopy(DBConnection& source, DBConnection& destination) {
    // The program's own row record: its text buffers have room for four
    // bytes a character, and the driver fills and pads them all.
    using Row = db::DBRowLoadedPositions;
    Row in{}, out{};
    StatementHandle select, insert;
    // A failed allocation leaves no statement to ask, so the diagnostics are read from the
    // connection it was made on.
    check(select.allocate(source.hdbc()), SQL_HANDLE_DBC, source.hdbc());
    check(insert.allocate(destination.hdbc()), SQL_HANDLE_DBC, destination.hdbc());
    const SQLHSTMT s = select.get(), d = insert.get();
    // Without this a repeated run would add its rows to those already there.
    check(SQLExecDirect(d, text("TRUNCATE public.\"LoadedPositions\" RESTART IDENTITY;"), SQL_NTS),
          SQL_HANDLE_STMT, d);
    check(SQLExecDirect(s,
                        text("SELECT [PosID], [PosType], [FirmID], [ActiveCode], [ClientCode], "
                             "[LimitKind], [OpenBalance] FROM dbo.[LoadedPositions]"),
                        SQL_NTS),
          SQL_HANDLE_STMT, s);
    struct Field {
        SQLSMALLINT cType, sqlType;
        std::size_t offset, buffer, columnSize;
    };
    // The order is that of the SELECT list and of the VALUES markers, because the position becomes
    // both numbers: ActiveCode, the fourth entry, is column 4 and parameter 4.
    const Field fields[] = {
        {SQL_C_LONG, SQL_INTEGER, offsetof(Row, PosID), 4, 4},
        {SQL_C_LONG, SQL_INTEGER, offsetof(Row, PosType), 4, 4},
        {SQL_C_CHAR, SQL_VARCHAR, offsetof(Row, FirmID), sizeof in.FirmID, 13},
        {SQL_C_CHAR, SQL_VARCHAR, offsetof(Row, ActiveCode), sizeof in.ActiveCode, 13},
        {SQL_C_CHAR, SQL_VARCHAR, offsetof(Row, ClientCode), sizeof in.ClientCode, 13},
        {SQL_C_LONG, SQL_INTEGER, offsetof(Row, LimitKind), 4, 4},
        {SQL_C_DOUBLE, SQL_DOUBLE, offsetof(Row, OpenBalance), 8, 8},
    };
    check(SQLPrepare(d,
                     text("INSERT INTO public.\"LoadedPositions\"(\"PosID\", \"PosType\", "
                          "\"FirmID\", \"ActiveCode\", \"ClientCode\", \"LimitKind\", "
                          "\"OpenBalance\") VALUES(?, ?, ?, ?, ?, ?, ?);"),
                     SQL_NTS),
          SQL_HANDLE_STMT, d);
    SQLUSMALLINT number = 0;
    for (const Field& f : fields) {
        ++number;
        // No indicator is bound, so a NULL in a source column makes the fetch fail, and the copy
        // ends with an exception.
        check(SQLBindCol(s, number, f.cType, reinterpret_cast<char*>(&in) + f.offset,
                         static_cast<SQLLEN>(f.buffer), nullptr),
              SQL_HANDLE_STMT, s);
        // ODBC keeps the address and reads it at each execute, so `out` must stay in place until
        // the loop ends. Without a length pointer, text counts up to its terminating zero.
        check(SQLBindParameter(d, number, SQL_PARAM_INPUT, f.cType, f.sqlType, f.columnSize, 0,
                               reinterpret_cast<char*>(&out) + f.offset, 0, nullptr),
              SQL_HANDLE_STMT, d);
    }
    long rows = 0;
    // SQL_NO_DATA ends the loop before check sees it.
    for (SQLRETURN rc = SQLFetch(s); rc != SQL_NO_DATA; rc = SQLFetch(s)) {
        check(rc, SQL_HANDLE_STMT, s);
        // The parameters are bound to `out`, the columns to `in`: without this copy the insert
        // would send the previous contents of `out`.
        std::memcpy(&out, &in, sizeof in);
        check(SQLExecute(d), SQL_HANDLE_STMT, d);
        ++rows;
    }
    return rows;
}

// Table after table in plan order, as the maps need.
// `sent` and `figures`, when given, take each table's rows as sent, one per table.
long copyAll(DBConnection& source, db::Destination& destination,
             std::vector<db::Fingerprint>* sent = nullptr,
             std::vector<db::TableFigures>* figures = nullptr) {
    long rows = 0;
    for (std::size_t t = 0; t < db::migrationPlan.size(); ++t) {
        const auto pair = db::migrationPlan[t]->build(source, destination);
        if (sent) pair->fingerprintInto(sent->at(t));
        const long copied = pair->copyRows();
        if (figures) figures->at(t).rowsRead = figures->at(t).rowsMigrated = copied;
        rows += copied;
    }
    return rows;
}

// The bench's two data sources, connected with the client settings the
// program gives its drivers.
struct Connections {
    explicit Connections(const std::string& password)
        : secret(read(password)),
          source("dv_source", "sa", secret, "dbo."),
          destination("dv_destination", "dv_tester", secret, "public.") {
        platform::useUtf8WithDrivers();
        if (!source.connect() || !destination.connect())
            throw std::runtime_error("unknown product");
    }
    static Password read(const std::string& password) {
        Password secret;
        secret.append(password);
        return secret;
    }
    // Members are initialised in this order: the connections are built from `secret`, and `writer`
    // from `destination`.
    Password secret;
    DBConnection source, destination;
    db::Destination writer{destination};
};

}  // namespace

long bareLoop(const std::string& which, const std::string& password) {
    Connections c(password);
    return which == "generic" ? genericCopy(c.source, c.destination) : copyAll(c.source, c.writer);
}

long bareRead(const std::string& password, Fetches fetches) {
    const Password secret = Connections::read(password);
    DBConnection source("dv_source", "sa", secret, "dbo.");
    if (!source.connect()) throw std::runtime_error("unknown product");
    db::DBTableLoadedPositionsSrc reader(source);
    reader.open();
    if (fetches == Fetches::InBlocks) reader.readInBlocks();
    long rows = 0;
    while (reader.read()) ++rows;
    return rows;
}

double timedVerification(const std::string& password) {
    Connections c(password);
    std::vector<db::TableFigures> figures = db::planFigures();
    std::vector<db::Fingerprint> sent(figures.size());
    copyAll(c.source, c.writer, &sent, &figures);
    const auto start = std::chrono::steady_clock::now();
    db::verifyPlan(c.source, c.writer, figures, sent);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
