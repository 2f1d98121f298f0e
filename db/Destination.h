// The destination of a run: the ODBC connection, which checks and, by
// default, writes; and, when the run is one transaction that COPY can carry,
// the libpq session to the same database that writes instead, the whole
// transaction on it. The session that writes holds the migration lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/copy/PgSession.h"
#include "db/pipeline/SendStage.h"
#include "odbc/DBConnection.h"
#include "odbc/Query.h"

namespace db {

class Destination {
public:
    explicit Destination(DBConnection& connection,
                         std::unique_ptr<copy::PgSession> session = nullptr);
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    DBConnection& connection() const { return odbc; }
    // The session that writes in COPY; none when the ODBC connection writes.
    copy::PgSession* copySession() const { return session.get(); }
    const std::string& schema() const { return odbc.schema(); }
    Transactions transactions() const { return odbc.transactions(); }

    // Statements of the run, on the session that writes.
    void execute(const std::string& sql);
    std::vector<TextRow> queryText(const std::string& sql);
    // The single number the query answers, e.g. a COUNT(*).
    long long queryNumber(const std::string& sql);

    // The migration lock, on the session that writes: whether it took it
    // (false: another session holds it).
    bool takeMigrationLock();
    // Throws std::runtime_error "Error: The migration lock was lost: ..."
    // unless the session that writes still holds it.
    void confirmMigrationLock();

    // The run's one transaction, on the session that writes; as
    // DBConnection's.
    void beginTransaction();
    void commit();
    void rollBack() noexcept;
    bool inTransaction() const;

    // The run's one thread that batches are sent on, table after table.
    SendStage& sendStage() { return sending; }

private:
    DBConnection& odbc;
    std::unique_ptr<copy::PgSession> session;
    // After the session, so that nothing it sends is under way once the session goes.
    SendStage sending;
};

}  // namespace db
