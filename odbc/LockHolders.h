// Other sessions that hold locks on destination tables, as pg_locks and
// pg_stat_activity show them: what an operator needs to find the holder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odbc/Odbc.h"

struct LockHolder {
    std::string relation;  // the table, as regclass writes it
    std::string pid;
    std::string user;
    std::string application;
    std::string since;  // the holder's transaction start, else its session start

    bool operator==(const LockHolder&) const = default;
};

// "pid 4242, user dv_writer, application psql, since 2026-12-19 05:40:02+00"
std::string describeHolder(const LockHolder& holder);

// "a lock on "LoadedPositions" held by pid 4242, ...", the holders apart by
// "; "; "a lock held by ..." when the lock is on no table (a row, a key).
std::string lockText(const std::vector<LockHolder>& holders);

// The sessions other than this one holding a granted lock on any of the
// relations given by oid, one entry per relation and session, ordered.
std::vector<LockHolder> lockHolders(SQLHDBC hdbc, const std::vector<std::string>& relationOids);

// The sessions other than this one holding the session advisory lock of
// this bigint key; their relation is empty.
std::vector<LockHolder> advisoryLockHolders(SQLHDBC hdbc, std::int64_t key);

// The sessions that backend `pid` waits for (pg_blocking_pids), each with
// the relation `pid` waits to lock, where it waits on one; empty while it
// waits for none.
std::vector<LockHolder> blockersOf(SQLHDBC hdbc, long long pid);
