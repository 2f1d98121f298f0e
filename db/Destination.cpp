#include "db/Destination.h"

#include <stdexcept>

#include "odbc/MigrationLock.h"

namespace db {

// The connection is only referenced and must outlive this object; the session is owned.
Destination::Destination(DBConnection& connection, std::unique_ptr<copy::PgSession> session)
    : odbc(connection), session(std::move(session)) {}

void Destination::execute(const std::string& sql) {
    if (session)
        session->execute(sql);
    else
        executeStatement(odbc.hdbc(), sql);
}

std::vector<TextRow> Destination::queryText(const std::string& sql) {
    // Without the leading :: the name would find this one-argument member.
    return session ? session->query(sql) : ::queryText(odbc.hdbc(), sql);
}

long long Destination::queryNumber(const std::string& sql) {
    const auto rows = queryText(sql);
    // No row, no column or an unset first value counts as 0; text without a leading number makes
    // std::stoll throw.
    if (rows.empty() || rows[0].empty() || !rows[0][0]) return 0;
    return std::stoll(*rows[0][0]);
}

bool Destination::takeMigrationLock() {
    return queryNumber(takeMigrationLockQuery()) == 1;
}

void Destination::confirmMigrationLock() {
    const std::string lost = "Error: The migration lock was lost: ";
    long long held = 0;
    try {
        held = queryNumber(migrationLockHeldQuery());
    } catch (const std::runtime_error& e) {
        // The session is gone, and the lock with it.
        throw std::runtime_error(lost + e.what());
    }
    if (held != 1) throw std::runtime_error(lost + "the session that writes no longer holds it");
}

void Destination::beginTransaction() {
    if (session)
        session->begin();
    else
        odbc.beginTransaction();
}

void Destination::commit() {
    if (session)
        session->commit();
    else
        odbc.commit();
}

void Destination::rollBack() noexcept {
    if (session)
        session->rollBack();
    else
        odbc.rollBack();
}

bool Destination::inTransaction() const {
    return session ? session->inTransaction() : odbc.inTransaction();
}

}  // namespace db
