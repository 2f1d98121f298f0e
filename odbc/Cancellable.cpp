#include "odbc/Cancellable.h"

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "app/platform/Interruption.h"
#include "odbc/Diagnostics.h"

namespace cancellable {

struct Call {
    bool busy = false;
    SQLHSTMT statement = SQL_NULL_HSTMT;  // an ODBC call's; or another library's:
    void (*cancel)(void*) noexcept = nullptr;
    void* context = nullptr;
    Clock::time_point started;
    std::vector<LockHolder> holders;
};

namespace {

// The run, its batch writer and the lock watch make calls: a few slots do.
std::mutex callsGuard;
std::array<Call, 8> calls;
std::atomic<int> lockWaitLimit{0};

// A call from its start to its end. The statement is cancelled only while
// it is registered: it is not freed meanwhile.
// Takes a free slot for a call of `statement`, or of another library's with
// `cancel`; none when all are taken.
Call* enter(SQLHSTMT statement, void (*cancel)(void*) noexcept = nullptr, void* context = nullptr) {
    interruption::stopIfRequested();
    const std::lock_guard lock(callsGuard);
    for (Call& c : calls)
        if (!c.busy) {
            c = Call{};
            c.busy = true;
            c.statement = statement;
            c.cancel = cancel;
            c.context = context;
            c.started = Clock::now();
            return &c;
        }
    return nullptr;
}

void leave(Call* slot) {
    if (!slot) return;
    const std::lock_guard lock(callsGuard);
    *slot = Call{};
}

std::string lockWaitTimedOut(const Call* slot, int limit, const std::string& message) {
    std::vector<LockHolder> holders;
    if (slot) {
        const std::lock_guard lock(callsGuard);
        holders = slot->holders;
    }
    const std::string gaveUp = "Error: Gave up after " + std::to_string(limit) +
                               (limit == 1 ? " second" : " seconds") + " waiting for ";
    if (holders.empty()) return gaveUp + "a lock: " + message;
    return gaveUp + lockText(holders);
}

// What a call that failed with `state`, `nativeCode` and `message` ends in,
// whichever library made it: Interrupted when a stop was asked for
// meanwhile (a cancelled call fails with 57014; so may one that failed of
// itself meanwhile: the stop is what ended the run either way), and the lock
// wait's error, with the call's SQLSTATE and code, when it ran past
// lock_timeout; nothing otherwise.
void mapFailure(const Call* slot, std::string_view state, std::int32_t nativeCode,
                const std::string& message) {
    interruption::stopIfRequested();
    if (const int limit = lockWaitLimit; limit > 0 && state == "55P03")
        throw OdbcError(lockWaitTimedOut(slot, limit, message), std::string(state), nativeCode);
}

class UnderWay {
public:
    explicit UnderWay(SQLHSTMT statement) : statement(statement), slot(enter(statement)) {}
    ~UnderWay() { leave(slot); }
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;

    SQLRETURN finished(SQLRETURN rc) const {
        if (rc == SQL_ERROR) {
            const OdbcError error = odbcError(SQL_HANDLE_STMT, statement);
            mapFailure(slot, error.sqlState, error.nativeCode, error.what());
        }
        return rc;
    }

private:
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

ForeignCall::ForeignCall(void (*cancel)(void*) noexcept, void* context)
    : slot(enter(SQL_NULL_HSTMT, cancel, context)) {}

ForeignCall::~ForeignCall() {
    leave(slot);
}

void ForeignCall::failed(std::string_view state, std::int32_t nativeCode,
                         const std::string& message) const {
    mapFailure(slot, state, nativeCode, message);
}

void cancelAll() noexcept {
    const std::lock_guard lock(callsGuard);
    for (const Call& c : calls) {
        if (!c.busy) continue;
        if (c.statement != SQL_NULL_HSTMT)
            SQLCancel(c.statement);
        else if (c.cancel)
            c.cancel(c.context);
    }
}

Clock::duration oldestCall() {
    const auto now = Clock::now();
    Clock::duration oldest{};
    const std::lock_guard lock(callsGuard);
    for (const Call& c : calls)
        if (c.busy && now - c.started > oldest) oldest = now - c.started;
    return oldest;
}

void noteLockHolders(const std::vector<LockHolder>& holders, Clock::duration age) {
    const auto now = Clock::now();
    const std::lock_guard lock(callsGuard);
    for (Call& c : calls)
        if (c.busy && now - c.started >= age) c.holders = holders;
}

void setLockWaitLimit(int seconds) {
    lockWaitLimit = seconds;
}

}  // namespace cancellable
