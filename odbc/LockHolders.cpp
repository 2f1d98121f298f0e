/*
 * Asks PostgreSQL's lock and activity views which other sessions hold a lock, and words the answer
 * for an error message. The three queries differ in how they find the sessions but return the same
 * five text columns, which one helper turns into LockHolder entries. They read the moment of the
 * query only: a holder may be gone by the time its entry is reported.
 */
#include "odbc/LockHolders.h"

#include "odbc/Query.h"

namespace {

// Columns two to five of every query here, in the order holdersOf reads them; each query puts the
// relation, or an empty text, in front. A session without a transaction has no xact_start, so its
// backend_start stands in.
const char* const holderColumns =
    "a.pid::text, coalesce(a.usename::text, ''), coalesce(a.application_name, ''), "
    "coalesce(date_trunc('second', coalesce(a.xact_start, a.backend_start))::text, '')";

std::vector<LockHolder> holdersOf(SQLHDBC hdbc, const std::string& sql) {
    std::vector<LockHolder> holders;
    for (const TextRow& r : queryText(hdbc, sql))
        holders.push_back({r[0].value_or(""), r[1].value_or(""), r[2].value_or(""),
                           r[3].value_or(""), r[4].value_or("")});
    return holders;
}

}  // namespace

std::string describeHolder(const LockHolder& holder) {
    return "pid " + holder.pid + ", user " + holder.user + ", application " +
           (holder.application.empty() ? "(none)" : holder.application) + ", since " + holder.since;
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
    // PostgreSQL rejects an empty IN () as a syntax error, so no query is sent without oids.
    if (relationOids.empty()) return {};
    std::string oids;
    // Oids 16384 and 16390 become "16384, 16390". They go into the SQL unquoted, so each must be a
    // plain number.
    for (const std::string& oid : relationOids) oids += (oids.empty() ? "" : ", ") + oid;
    // An autovacuum worker gives way to the TRUNCATE that waits for it.
    return holdersOf(hdbc,
                     std::string("SELECT DISTINCT l.relation::regclass::text, ") + holderColumns +
                         " FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE "
                         "l.locktype = 'relation' AND l.granted AND l.pid <> pg_backend_pid() "
                         "AND a.backend_type <> 'autovacuum worker' "
                         "AND l.database = (SELECT oid FROM pg_database WHERE datname = "
                         "current_database()) AND l.relation IN (" +
                         oids + ") ORDER BY 1, 2");
}

std::vector<LockHolder> advisoryLockHolders(SQLHDBC hdbc, std::int64_t key) {
    // pg_locks splits a bigint key into two oids.
    const auto bits = static_cast<std::uint64_t>(key);
    // The key 4294967298 (2^32 + 2) is looked up as classid 1 and objid 2. The shift works on the
    // unsigned value, since a negative key would otherwise give a negative classid, which no oid
    // matches. objsubid 1 marks a lock taken with one bigint key; a pair of integer keys has 2.
    return holdersOf(hdbc, std::string("SELECT '', ") + holderColumns +
                               " FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE "
                               "l.locktype = 'advisory' AND l.granted AND l.objsubid = 1 AND "
                               "l.pid <> pg_backend_pid() AND l.classid = " +
                               std::to_string(bits >> 32) +
                               " AND l.objid = " + std::to_string(bits & 0xffffffffu) +
                               " AND l.database = (SELECT oid FROM pg_database WHERE datname = "
                               "current_database()) ORDER BY 2");
}

std::vector<LockHolder> blockersOf(SQLHDBC hdbc, long long pid) {
    const std::string waiter = std::to_string(pid);
    // A wait for a row usually shows as a wait for a transaction id, which has no relation: the
    // inner SELECT then finds no row and coalesce makes the relation empty.
    return holdersOf(
        hdbc, std::string("SELECT coalesce((SELECT w.relation::regclass::text FROM "
                          "pg_locks w WHERE w.pid = ") +
                  waiter + " AND NOT w.granted AND w.relation IS NOT NULL LIMIT 1), ''), " +
                  holderColumns + " FROM pg_stat_activity a WHERE a.pid = ANY (pg_blocking_pids(" +
                  waiter + ")) ORDER BY a.pid");
}
