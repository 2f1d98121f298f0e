// One migration at a time on a destination database: a session advisory
// lock, held until the session that takes it closes. The session that
// writes takes it (db::Destination), so that the lock lasts as long as the
// writing does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class DBConnection;

// FNV-1a in 64 bits, read as PostgreSQL's signed bigint.
constexpr std::int64_t fnv1a64(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return static_cast<std::int64_t>(hash);
}

// The lock's key: derived from the program's name, the same for every run
// and every version.
constexpr std::int64_t migrationLockKey = fnv1a64("dv_migrate");
static_assert(migrationLockKey == -4373667013024218163);

// Answers 1 when the session now holds the lock, 0 when another one does.
std::string takeMigrationLockQuery();
// Answers 1 while the session holds the lock, 0 once it no longer does.
std::string migrationLockHeldQuery();

// Whether another session holds the lock: tried and, when taken, released at
// once, so that a check keeps no run out. ODBC failures throw std::runtime_error.
bool migrationLockTaken(const DBConnection& destination);
