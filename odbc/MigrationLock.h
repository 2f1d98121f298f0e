// One migration at a time on a destination database: a session advisory
// lock, held until the connection closes.
#pragma once

#include <cstdint>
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

// Whether this connection now holds the lock; false when another session
// holds it. ODBC failures throw std::runtime_error.
bool takeMigrationLock(const DBConnection& destination);

// Whether another session holds the lock: tried and, when taken, released at
// once, so that a check keeps no run out.
bool migrationLockTaken(const DBConnection& destination);
