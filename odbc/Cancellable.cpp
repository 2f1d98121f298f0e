#include "odbc/Cancellable.h"

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "app/platform/Interruption.h"
#include "odbc/Diagnostics.h"

namespace cancellable {

namespace {

struct Call {
    SQLHSTMT statement = SQL_NULL_HSTMT;  // none: the slot is free
    Clock::time_point started;
    std::vector<LockHolder> holders;
};

// The run, its batch writer and the lock watch make calls: a few slots do.
std::mutex callsGuard;
std::array<Call, 8> calls;
std::atomic<int> lockWaitLimit{0};

// A call from its start to its end. The statement is cancelled only while
// it is registered: it is not freed meanwhile.
class UnderWay {
public:
    explicit UnderWay(SQLHSTMT statement) : statement(statement) {
        interruption::stopIfRequested();
        const std::lock_guard lock(callsGuard);
        for (Call& c : calls)
            if (c.statement == SQL_NULL_HSTMT) {
                c = {statement, Clock::now(), {}};
                slot = &c;
                return;
            }
    }
    ~UnderWay() {
        if (!slot) return;
        const std::lock_guard lock(callsGuard);
        slot->statement = SQL_NULL_HSTMT;
    }
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;

    SQLRETURN finished(SQLRETURN rc) const {
        if (rc != SQL_ERROR) return rc;
        // A cancelled call fails with 57014; so may one that failed of itself
        // meanwhile: the stop is what ended the run either way.
        interruption::stopIfRequested();
        if (const int limit = lockWaitLimit;
            limit > 0 && firstState(SQL_HANDLE_STMT, statement) == "55P03")
            throw std::runtime_error(lockWaitTimedOut(limit));
        return rc;
    }

private:
    std::string lockWaitTimedOut(int limit) const {
        std::vector<LockHolder> holders;
        if (slot) {
            const std::lock_guard lock(callsGuard);
            holders = slot->holders;
        }
        const std::string gaveUp =
            "Error: Gave up after " + std::to_string(limit) + " seconds waiting for ";
        if (holders.empty())
            return gaveUp + "a lock: " + sqlErrorMessage(SQL_HANDLE_STMT, statement);
        return gaveUp + lockText(holders);
    }

    SQLHSTMT statement;
    Call* slot = nullptr;
};

template <class Odbc>
SQLRETURN underWay(SQLHSTMT hstmt, Odbc call) {
    const UnderWay busy(hstmt);
    return busy.finished(call());
}

}  // namespace

SQLRETURN execute(SQLHSTMT hstmt) {
    return underWay(hstmt, [&] { return SQLExecute(hstmt); });
}

SQLRETURN executeDirect(SQLHSTMT hstmt, std::string_view sql) {
    return underWay(hstmt, [&] {
        return SQLExecDirect(hstmt, sqlText(sql), static_cast<SQLINTEGER>(sql.size()));
    });
}

SQLRETURN prepare(SQLHSTMT hstmt, std::string_view sql) {
    return underWay(hstmt, [&] {
        return SQLPrepare(hstmt, sqlText(sql), static_cast<SQLINTEGER>(sql.size()));
    });
}

SQLRETURN fetch(SQLHSTMT hstmt) {
    return underWay(hstmt, [&] { return SQLFetch(hstmt); });
}

void cancelAll() noexcept {
    const std::lock_guard lock(callsGuard);
    for (const Call& c : calls)
        if (c.statement != SQL_NULL_HSTMT) SQLCancel(c.statement);
}

Clock::duration oldestCall() {
    const auto now = Clock::now();
    Clock::duration oldest{};
    const std::lock_guard lock(callsGuard);
    for (const Call& c : calls)
        if (c.statement != SQL_NULL_HSTMT && now - c.started > oldest) oldest = now - c.started;
    return oldest;
}

void noteLockHolders(const std::vector<LockHolder>& holders, Clock::duration age) {
    const auto now = Clock::now();
    const std::lock_guard lock(callsGuard);
    for (Call& c : calls)
        if (c.statement != SQL_NULL_HSTMT && now - c.started >= age) c.holders = holders;
}

void setLockWaitLimit(int seconds) {
    lockWaitLimit = seconds;
}

}  // namespace cancellable
