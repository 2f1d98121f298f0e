// A libpq session to the destination: the one a run in one transaction
// writes through, since it can stream COPY, which the ODBC driver cannot.
// The object owns its connection; statements that fail throw SessionError.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/copy/Libpq.h"
#include "odbc/Cancellable.h"
#include "odbc/Password.h"
#include "odbc/Query.h"

namespace db::copy {

// What PQconnectdbParams is given, the password kept apart.
struct ConnectionParameters {
    // A first "dbname" holding a connection string is read as one
    // (expand_dbname); a later "dbname" is a plain name.
    std::vector<std::pair<std::string, std::string>> settings;
    bool expandFirst = false;
    Password password;
};

// A statement the server refused, or a session that broke. Its text reads
// like an ODBC failure's: "SQL Error: State = <sqlstate> Code = 1 Message = ...".
class SessionError : public std::runtime_error {
public:
    SessionError(const std::string& text, std::string state, std::int32_t code,
                 std::optional<std::uint64_t> copyLine)
        : std::runtime_error(text), sqlState(std::move(state)), native(code), line(copyLine) {}
    const std::string& state() const { return sqlState; }
    std::int32_t nativeCode() const { return native; }
    // The line of COPY data the server stopped at, as its CONTEXT says.
    std::optional<std::uint64_t> copyLine() const { return line; }

private:
    std::string sqlState;
    std::int32_t native;
    std::optional<std::uint64_t> line;
};

class PgSession {
public:
    // Connects; a refusal throws SessionError with libpq's reason.
    PgSession(const Libpq& pq, const ConnectionParameters& parameters);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    void execute(const std::string& sql);
    // Every row, every column as text; `values` fill $1, $2, ... (null: NULL).
    std::vector<TextRow> query(const std::string& sql, const std::vector<const char*>& values = {});
    // A statement prepared once under `name`, then run with each set of values.
    void prepare(const std::string& name, const std::string& sql, int parameters);
    std::vector<TextRow> runPrepared(const std::string& name,
                                     const std::vector<const char*>& values);

    // COPY ... FROM STDIN, its data sent piece by piece, lines in COPY's
    // text format: the server's answer comes at the end. While a COPY is
    // under way nothing else runs on the session.
    void beginCopyIn(const std::string& statement);
    void putCopyData(std::string_view data);
    void endCopyIn();
    // Ends a COPY ... FROM STDIN that is not sent to its end: none of its rows stay.
    void abandonCopyIn() noexcept;
    // COPY ... TO STDOUT: each line, without its line end, to `line`, until
    // it returns false.
    void copyOut(const std::string& statement, const std::function<bool(std::string_view)>& line);

    void setClientEncoding(const std::string& encoding);

    void begin();
    // A COMMIT the server refused has rolled back; one whose answer was lost
    // with the connection may have committed: inTransaction() is then false.
    void commit();
    void rollBack() noexcept;
    bool inTransaction() const { return transactionOpen; }

    // From any thread: asks the server to cancel the statement under way.
    void cancel() noexcept;

private:
    // A call to the server, cancelled when a stop is asked for meanwhile.
    cancellable::ForeignCall underWay();
    // Throws unless the result has `expected` status; frees it either way.
    // A failure during `call` is a stop, or a lock wait past its limit, first.
    void require(PGresult* result, ExecStatusType expected, const cancellable::ForeignCall& call);
    [[noreturn]] void fail(PGresult* result, const cancellable::ForeignCall* call);
    std::vector<TextRow> rowsOf(PGresult* result, const cancellable::ForeignCall& call);
    // Ends a COPY ... TO that is not read to its end.
    void abandonCopyOut() noexcept;

    const Libpq& pq;
    PGconn* connection = nullptr;
    PGcancel* canceller = nullptr;
    bool transactionOpen = false;
};

}  // namespace db::copy
