// Other sessions that hold locks on destination tables, as pg_locks and
// pg_stat_activity show them: what an operator needs to find the holder.
// pg_locks shows every session's locks to every login; pg_stat_activity
// hides most of another role's session from a login without
// pg_read_all_stats, so a holder is found from the first and described
// from the second as far as it may be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odbc/Odbc.h"

struct LockHolder {
    std::string relation;  // the table, as regclass writes it
    std::string pid;       // empty for a prepared transaction, which has no session
    std::string user;
    std::string application;
    std::string since;  // the holder's transaction start, else its session start
    // Another role's session, whose start and kind the login may not read.
    bool hidden = false;
    // It holds nothing stronger on the relation than SHARE UPDATE EXCLUSIVE
    // (what an autovacuum worker holds, and a manual VACUUM too).
    bool vacuumLike = false;

    bool operator==(const LockHolder&) const = default;
};

// "pid 4242, user dv_writer, application psql, since 2026-12-19 05:40:02+00";
// for a hidden one "pid 4242, user dv_other, application psql, another role:
// grant pg_read_all_stats to see more"; "a prepared transaction (see
// pg_prepared_xacts)".
std::string describeHolder(const LockHolder& holder);

// "a lock on "LoadedPositions" held by pid 4242, ...", the holders apart by
// "; "; "a lock held by ..." when the lock is on no table (a row, a key).
std::string lockText(const std::vector<LockHolder>& holders);

// The sessions other than this one, and prepared transactions, holding a
// granted lock on any of the relations given by oid, one entry per relation
// and holder, ordered. An autovacuum worker that the login may see is left
// out: it gives way to a TRUNCATE that waits for it.
std::vector<LockHolder> lockHolders(SQLHDBC hdbc, const std::vector<std::string>& relationOids);

// The SQL condition on pg_locks' own columns for the session advisory lock
// of this bigint key, granted.
std::string advisoryLockCondition(std::int64_t key);

// The sessions other than this one holding the session advisory lock of
// this bigint key; their relation is empty.
std::vector<LockHolder> advisoryLockHolders(SQLHDBC hdbc, std::int64_t key);

// The sessions that backend `pid` waits for (pg_blocking_pids), each with
// the relation `pid` waits to lock, where it waits on one; empty while it
// waits for none.
std::vector<LockHolder> blockersOf(SQLHDBC hdbc, long long pid);
