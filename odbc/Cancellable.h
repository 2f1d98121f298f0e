// The database calls that can take long: a statement the server works on or
// waits with, a fetch that reads from the network. Each is made through
// here, so that a stop asked for meanwhile can cancel it from another thread
// (psqlODBC turns SQLCancel into a cancel request to the server), and so
// that a lock it waits for can be named when the wait ends it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/LockHolders.h"
#include "odbc/Odbc.h"

namespace cancellable {

// Each throws Interrupted instead of starting once a stop has been asked
// for, and instead of returning SQL_ERROR when one was asked for meanwhile.
// A lock wait that ran past the session's lock_timeout throws OdbcError
// naming the lock and its holders as last seen, with the wait's SQLSTATE.
SQLRETURN execute(SQLHSTMT hstmt);
SQLRETURN executeDirect(SQLHSTMT hstmt, std::string_view sql);
SQLRETURN prepare(SQLHSTMT hstmt, std::string_view sql);
SQLRETURN fetch(SQLHSTMT hstmt);

struct Call;

// A call of another client library (libpq) under way while the object
// lives, registered as the calls above are: cancelAll() cancels it with
// `cancel(context)`. Throws Interrupted instead once a stop has been asked for.
class ForeignCall {
public:
    ForeignCall(void (*cancel)(void*) noexcept, void* context);
    ~ForeignCall();
    ForeignCall(const ForeignCall&) = delete;
    ForeignCall& operator=(const ForeignCall&) = delete;

    // For the call that failed with `state`, `nativeCode` and `message`:
    // throws Interrupted when a stop was asked for meanwhile, and the lock
    // wait's error when it ran past lock_timeout; returns otherwise.
    void failed(std::string_view state, std::int32_t nativeCode, const std::string& message) const;

private:
    Call* slot = nullptr;
};

// SQLCancel on every statement under way, and the cancel of every other
// call under way; for another thread than theirs.
void cancelAll() noexcept;

using Clock = std::chrono::steady_clock;

// How long the oldest call under way has run; zero when none is.
Clock::duration oldestCall();

// What the calls under way for at least `age` wait for, as another session sees it.
void noteLockHolders(const std::vector<LockHolder>& holders, Clock::duration age);

// The lock_timeout of the destination session, in seconds; 0 for none.
void setLockWaitLimit(int seconds);

}  // namespace cancellable
