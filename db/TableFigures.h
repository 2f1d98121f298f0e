// What a run did to one table, filled in as the run goes: a run that ends
// early still tells how far each table got.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace db {

struct TableFigures {
    std::string table;
    std::uint64_t rowsRead = 0;
    // The rows the log names as inserted.
    std::uint64_t rowsMigrated = 0;
    // Once the table has ended, completed or not; none for a table not begun.
    std::optional<std::int64_t> milliseconds;
    // With --verify, once the table has been compared.
    std::optional<bool> verified;
};

}  // namespace db
