#include "odbc/LockHolders.h"

#include "odbc/Query.h"

namespace {

// Over a holder's pid `h.pid` and its pg_stat_activity row `a`, joined
// LEFT: a row another role's session shows a login without
// pg_read_all_stats has backend_type NULL, which no visible session has.
const char* const holderColumns =
    "coalesce(h.pid::text, ''), coalesce(a.usename::text, ''), "
    "coalesce(a.application_name, ''), "
    "coalesce(date_trunc('second', coalesce(a.xact_start, a.backend_start))::text, ''), "
    "(a.pid IS NOT NULL AND a.backend_type IS NULL)::int";

// The rows of `sql`: the relation, holderColumns, then whether it holds
// only SHARE UPDATE EXCLUSIVE.
std::vector<LockHolder> holdersOf(SQLHDBC hdbc, const std::string& sql) {
    std::vector<LockHolder> holders;
    for (const TextRow& r : queryText(hdbc, sql))
        holders.push_back({r[0].value_or(""), r[1].value_or(""), r[2].value_or(""),
                           r[3].value_or(""), r[4].value_or(""), r[5] == "1", r[6] == "1"});
    return holders;
}

// On pg_locks' own column.
const char* const inThisDatabase =
    " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())";

}  // namespace

std::string describeHolder(const LockHolder& holder) {
    if (holder.pid.empty()) return "a prepared transaction (see pg_prepared_xacts)";
    const std::string who = "pid " + holder.pid + ", user " +
                            (holder.user.empty() ? "(none)" : holder.user) + ", application " +
                            (holder.application.empty() ? "(none)" : holder.application);
    if (holder.hidden) return who + ", another role: grant pg_read_all_stats to see more";
    return who + ", since " + holder.since;
}

std::string lockText(const std::vector<LockHolder>& holders) {
    std::string text = "a lock";
    // The relation comes from the first holder alone; the others add only their session to the
    // text.
    if (!holders.empty() && !holders.front().relation.empty())
        text += " on " + holders.front().relation;
    text += " held by ";
    for (std::size_t k = 0; k < holders.size(); ++k)
        text += (k ? "; " : "") + describeHolder(holders[k]);
    return text;
}

std::vector<LockHolder> lockHolders(SQLHDBC hdbc, const std::vector<std::string>& relationOids) {
    if (relationOids.empty()) return {};
    std::string oids;
    for (const std::string& oid : relationOids) oids += (oids.empty() ? "" : ", ") + oid;
    // A prepared transaction's locks have no pid.
    return holdersOf(
        hdbc, std::string("SELECT h.relation, ") + holderColumns +
                  ", h.vacuumLike::int FROM (SELECT l.relation::regclass::text AS relation, l.pid, "
                  "bool_and(l.mode = 'ShareUpdateExclusiveLock') AS vacuumLike FROM pg_locks l "
                  "WHERE l.locktype = 'relation' AND l.granted AND l.pid IS DISTINCT FROM "
                  "pg_backend_pid()" +
                  inThisDatabase + " AND l.relation IN (" + oids +
                  ") GROUP BY 1, 2) h LEFT JOIN pg_stat_activity a ON a.pid = h.pid WHERE "
                  "coalesce(a.backend_type, '') <> 'autovacuum worker' ORDER BY 1, 2");
}

std::string advisoryLockCondition(std::int64_t key) {
    // pg_locks splits a bigint key into two oids.
    const auto bits = static_cast<std::uint64_t>(key);
    return "locktype = 'advisory' AND granted AND objsubid = 1 AND classid = " +
           std::to_string(bits >> 32) + " AND objid = " + std::to_string(bits & 0xffffffffu);
}

std::vector<LockHolder> advisoryLockHolders(SQLHDBC hdbc, std::int64_t key) {
    return holdersOf(hdbc, std::string("SELECT '', ") + holderColumns +
                               ", 0 FROM pg_locks h LEFT JOIN pg_stat_activity a ON a.pid = h.pid "
                               "WHERE " +
                               advisoryLockCondition(key) +
                               " AND h.pid IS DISTINCT FROM pg_backend_pid()" + inThisDatabase +
                               " ORDER BY 2");
}

std::vector<LockHolder> blockersOf(SQLHDBC hdbc, long long pid) {
    const std::string waiter = std::to_string(pid);
    // The waiter's ungranted lock and its blockers are two looks at the lock
    // table: rows only where both show the wait, so that a wait ending
    // between them shows no holder rather than a holder of no lock. A
    // backend waits for one lock at a time; a prepared transaction that
    // blocks is pid 0 there.
    return holdersOf(hdbc, "SELECT coalesce(w.relation::regclass::text, ''), " +
                               std::string(holderColumns) +
                               ", 0 FROM (SELECT relation FROM pg_locks WHERE pid = " + waiter +
                               " AND NOT granted LIMIT 1) w CROSS JOIN unnest(pg_blocking_pids(" +
                               waiter +
                               ")) AS b(pid) CROSS JOIN LATERAL (SELECT nullif(b.pid, 0) AS pid) h "
                               "LEFT JOIN pg_stat_activity a ON a.pid = h.pid ORDER BY b.pid");
}
