#include "db/copy/PgSession.h"

#include <charconv>
#include <cstring>

namespace db::copy {

namespace {

// psqlODBC's native code for an error the server reported.
constexpr std::int32_t serverErrorCode = 1;
// And for a connection that cannot be made.
constexpr std::int32_t connectErrorCode = 101;

// ODBC's state for a link that broke, as the ODBC driver reports it.
constexpr const char* linkFailure = "08S01";

// libpq ends its messages with a line feed, which would break up the text built around them.
std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// "COPY T, line 260: ..." in a CONTEXT text, which may hold other lines first.
std::optional<std::uint64_t> copyLineOf(std::string_view context) {
    for (std::size_t at = 0; at < context.size();) {
        const std::size_t end = std::min(context.find('\n', at), context.size());
        const std::string_view line = context.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("COPY ")) continue;
        const std::size_t number = line.find(", line ");
        if (number == std::string_view::npos) continue;
        std::uint64_t value = 0;
        const char* first = line.data() + number + 7;
        if (std::from_chars(first, line.data() + line.size(), value).ec == std::errc())
            return value;
    }
    return std::nullopt;
}

}  // namespace

PgSession::PgSession(const Libpq& pq, const ConnectionParameters& parameters) : pq(pq) {
    // These point into `parameters`, which has to stay unchanged until PQconnectdbParams returns.
    std::vector<const char*> keywords, values;
    for (const auto& [keyword, value] : parameters.settings) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    // Goes last because libpq lets a later keyword win over an earlier one, also over a password
    // inside an expanded "dbname".
    if (!parameters.password.text().empty()) {
        keywords.push_back("password");
        values.push_back(parameters.password.text().c_str());
    }
    // libpq finds the end of the list by a null keyword, as no count is passed.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    connection = pq.PQconnectdbParams(keywords.data(), values.data(), parameters.expandFirst);
    if (!connection || pq.PQstatus(connection) != CONNECTION_OK) {
        // Copied before PQfinish frees the message. The connection is closed here because the
        // destructor does not run when a constructor throws.
        const std::string reason = connection ? trimmed(pq.PQerrorMessage(connection)) : "";
        if (connection) pq.PQfinish(connection);
        connection = nullptr;
        // As the ODBC driver reports a connection that cannot be made.
        throw SessionError("SQL Error: State = 08001 Code = " + std::to_string(connectErrorCode) +
                               " Message = " + reason,
                           "08001", connectErrorCode, std::nullopt);
    }
    // Notices, such as a TRUNCATE's cascade, are not the operator's business,
    // as they are not through the ODBC driver.
    pq.PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    // A separate object, so that another thread can cancel without touching the connection, which
    // libpq does not let two threads use at once.
    canceller = pq.PQgetCancel(connection);
}

PgSession::~PgSession() {
    if (canceller) pq.PQfreeCancel(canceller);
    if (connection) pq.PQfinish(connection);
}

// The caller keeps the returned object in a local until it has the server's answer; `this` has to
// outlive it.
cancellable::ForeignCall PgSession::underWay() {
    return cancellable::ForeignCall(
        [](void* session) noexcept { static_cast<PgSession*>(session)->cancel(); }, this);
}

void PgSession::fail(PGresult* result, const cancellable::ForeignCall* call) {
    const char* state = result ? pq.PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = result ? pq.PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* severity =
        result ? pq.PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
    // A session that broke was not stopped by the row it was at.
    const bool connected = pq.PQstatus(connection) == CONNECTION_OK;
    std::string text;
    std::optional<std::uint64_t> line;
    if (primary) {
        text = std::string(severity ? severity : "ERROR") + ": " + trimmed(primary);
        for (const auto& [field, label] :
             {std::pair{PG_DIAG_MESSAGE_DETAIL, "DETAIL"}, std::pair{PG_DIAG_MESSAGE_HINT, "HINT"},
              std::pair{PG_DIAG_CONTEXT, "CONTEXT"}})
            if (const char* value = pq.PQresultErrorField(result, field))
                text.append("\n").append(label).append(": ").append(trimmed(value));
        const char* context = pq.PQresultErrorField(result, PG_DIAG_CONTEXT);
        if (context && connected) line = copyLineOf(context);
    } else {
        text = trimmed(pq.PQerrorMessage(connection));
    }
    if (result) pq.PQclear(result);
    const std::string sqlState = state && connected ? state : linkFailure;
    if (call) call->failed(sqlState, serverErrorCode, text);
    throw SessionError("SQL Error: State = " + sqlState +
                           " Code = " + std::to_string(serverErrorCode) + " Message = " + text,
                       sqlState, serverErrorCode, line);
}

// A null result, which libpq gives when it could not send or ran out of memory, counts as a
// failure. fail() frees the result itself and does not return.
void PgSession::require(PGresult* result, ExecStatusType expected,
                        const cancellable::ForeignCall& call) {
    if (!result || pq.PQresultStatus(result) != expected) fail(result, &call);
    pq.PQclear(result);
}

std::vector<TextRow> PgSession::rowsOf(PGresult* result, const cancellable::ForeignCall& call) {
    if (!result || pq.PQresultStatus(result) != PGRES_TUPLES_OK) {
        // A statement that succeeds without returning rows, such as an INSERT without RETURNING,
        // gives an empty list, not an error.
        if (result && pq.PQresultStatus(result) == PGRES_COMMAND_OK) {
            pq.PQclear(result);
            return {};
        }
        fail(result, &call);
    }
    std::vector<TextRow> rows(static_cast<std::size_t>(pq.PQntuples(result)));
    const int columns = pq.PQnfields(result);
    // PQgetvalue gives an empty string for NULL too, so only PQgetisnull can tell the two apart.
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < columns; ++c)
            if (pq.PQgetisnull(result, r, c))
                rows[r].emplace_back();
            else
                rows[r].emplace_back(
                    std::string(pq.PQgetvalue(result, r, c),
                                static_cast<std::size_t>(pq.PQgetlength(result, r, c))));
    pq.PQclear(result);
    return rows;
}

void PgSession::execute(const std::string& sql) {
    const auto call = underWay();
    PGresult* result = pq.PQexec(connection, sql.c_str());
    // A SELECT run for its effect succeeds as well; its rows are dropped.
    if (result && pq.PQresultStatus(result) == PGRES_TUPLES_OK) {
        pq.PQclear(result);
        return;
    }
    require(result, PGRES_COMMAND_OK, call);
}

std::vector<TextRow> PgSession::query(const std::string& sql,
                                      const std::vector<const char*>& values) {
    const auto call = underWay();
    // With no types given, the server infers each parameter's from the statement; the final 0 asks
    // for results as text.
    return rowsOf(pq.PQexecParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0),
                  call);
}

void PgSession::prepare(const std::string& name, const std::string& sql, int parameters) {
    const auto call = underWay();
    require(pq.PQprepare(connection, name.c_str(), sql.c_str(), parameters, nullptr),
            PGRES_COMMAND_OK, call);
}

std::vector<TextRow> PgSession::runPrepared(const std::string& name,
                                            const std::vector<const char*>& values) {
    const auto call = underWay();
    return rowsOf(pq.PQexecPrepared(connection, name.c_str(), static_cast<int>(values.size()),
                                    values.data(), nullptr, nullptr, 0),
                  call);
}

void PgSession::beginCopyIn(const std::string& statement) {
    const auto call = underWay();
    require(pq.PQexec(connection, statement.c_str()), PGRES_COPY_IN, call);
}

void PgSession::putCopyData(std::string_view data) {
    const auto call = underWay();
    // Only a session that broke refuses data: the server's word on the rows comes at the end.
    if (pq.PQputCopyData(connection, data.data(), static_cast<int>(data.size())) != 1)
        fail(nullptr, &call);
}

void PgSession::endCopyIn() {
    const auto call = underWay();
    // A session that broke has no answer: its failure is the broken link's.
    pq.PQputCopyEnd(connection, nullptr);
    PGresult* result = pq.PQgetResult(connection);
    // One answer, then none: the rest of the COPY is not waited for.
    for (PGresult* more = pq.PQgetResult(connection); more; more = pq.PQgetResult(connection))
        pq.PQclear(more);
    require(result, PGRES_COMMAND_OK, call);
}

void PgSession::abandonCopyIn() noexcept {
    // The server rolls the statement back: the transaction has failed.
    pq.PQputCopyEnd(connection, "the copy was abandoned");
    for (PGresult* r = pq.PQgetResult(connection); r; r = pq.PQgetResult(connection)) pq.PQclear(r);
}

void PgSession::copyOut(const std::string& statement,
                        const std::function<bool(std::string_view)>& line) {
    const auto call = underWay();
    require(pq.PQexec(connection, statement.c_str()), PGRES_COPY_OUT, call);
    char* buffer = nullptr;
    int length;
    // Each call blocks until it has one whole row. Both the end (-1) and an error (-2) leave the
    // loop, and the result read below tells them apart.
    while ((length = pq.PQgetCopyData(connection, &buffer, 0)) > 0) {
        std::string_view text(buffer, static_cast<std::size_t>(length));
        if (text.ends_with('\n')) text.remove_suffix(1);
        bool more;
        try {
            more = line(text);
        } catch (...) {
            // An exception from the callback may not leave the row unfreed or the session in the
            // copy state, so both are settled before it goes on.
            pq.PQfreemem(buffer);
            abandonCopyOut();
            throw;
        }
        pq.PQfreemem(buffer);
        if (!more) {
            // An early stop is a success for the caller. Inside a transaction, though, the
            // cancelled COPY may leave it failed, and commit() then throws.
            abandonCopyOut();
            return;
        }
    }
    PGresult* result = pq.PQgetResult(connection);
    for (PGresult* more = pq.PQgetResult(connection); more; more = pq.PQgetResult(connection))
        pq.PQclear(more);
    require(result, PGRES_COMMAND_OK, call);
}

void PgSession::abandonCopyOut() noexcept {
    // The session must leave the copy state before anything else runs on
    // it; the server's error for the cancelled COPY is no error of the run.
    cancel();
    // A cancel is only a request: rows already on their way still arrive and have to be read
    // before the final result can be.
    char* buffer = nullptr;
    while (pq.PQgetCopyData(connection, &buffer, 0) > 0) pq.PQfreemem(buffer);
    for (PGresult* r = pq.PQgetResult(connection); r; r = pq.PQgetResult(connection)) pq.PQclear(r);
}

void PgSession::setClientEncoding(const std::string& encoding) {
    if (pq.PQsetClientEncoding(connection, encoding.c_str()) != 0) fail(nullptr, nullptr);
}

void PgSession::begin() {
    execute("BEGIN");
    // Set only once BEGIN has succeeded, as execute() throws otherwise.
    transactionOpen = true;
}

void PgSession::commit() {
    const auto call = underWay();
    PGresult* result = pq.PQexec(connection, "COMMIT");
    // The status alone is not enough: for a failed transaction the server also answers COMMIT with
    // success, but with the tag ROLLBACK.
    if (result && pq.PQresultStatus(result) == PGRES_COMMAND_OK &&
        std::strcmp(pq.PQcmdStatus(result), "COMMIT") == 0) {
        pq.PQclear(result);
        transactionOpen = false;
        return;
    }
    // Only a lost connection leaves the outcome unknown. After a refusal over a live one the flag
    // stays true, which tells the caller that nothing was committed; a rollBack() then draws no
    // more than a warning.
    if (pq.PQstatus(connection) != CONNECTION_OK) transactionOpen = false;
    if (result && pq.PQresultStatus(result) == PGRES_COMMAND_OK) {
        // A transaction that had failed ends with ROLLBACK however it is ended.
        pq.PQclear(result);
        throw SessionError(
            "SQL Error: State = 25P02 Code = 1 Message = ERROR: the transaction "
            "had failed, and COMMIT rolled it back",
            "25P02", serverErrorCode, std::nullopt);
    }
    fail(result, &call);
}

// Holds no ForeignCall, so a stop does not cancel the rollback. A failure is ignored: when the
// link is gone, the server rolls back by itself as the session ends.
void PgSession::rollBack() noexcept {
    transactionOpen = false;
    if (PGresult* result = pq.PQexec(connection, "ROLLBACK")) pq.PQclear(result);
}

// PQcancel sends the request over a connection of its own, and its outcome is not checked. If it
// takes effect, the statement under way fails and its own method reports that.
void PgSession::cancel() noexcept {
    char error[256];
    if (canceller) pq.PQcancel(canceller, error, sizeof error);
}

}  // namespace db::copy
