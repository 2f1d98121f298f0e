// The sequences owned by columns whose values the copy writes itself. The
// truncation restarts them, and the copied values may then lie ahead of
// them: the application's first insert after the migration would collide
// with a copied identifier. Sequences of columns the destination fills
// (left out of the INSERT, or set by a procedure) are not among them: they
// are past their rows already.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {

class Destination;

struct CopiedSequence {
    std::string table;   // as the plan names it
    std::string column;  // as the INSERT names it
    std::string oid;
    std::string name;  // as the destination writes it, with its schema when not on the path
    std::int64_t start = 1;
    std::int64_t increment = 1;

    // "sequence "ExportOrder_ID_seq" of "ExportOrder"."ID""
    std::string described() const;
    // The value the copy's rows lie on the far side of: the largest, for a
    // sequence that grows.
    const char* extreme() const { return increment > 0 ? "largest" : "smallest"; }
};

// Those of the destination's tables of the plan, in plan and column order.
std::vector<CopiedSequence> copiedSequences(Destination& destination);

// Whether a sequence whose next value is `next` would give a value the
// column holds already, when its extreme value is `extreme`.
bool behind(const CopiedSequence& sequence, std::int64_t next, std::optional<std::int64_t> extreme);

struct SequenceReset {
    std::string sequence;  // as the destination writes it
    std::string table;
    std::string column;
    std::int64_t nextValue = 0;
};

// After the copy: sets each so that its next value follows the column's
// values, or to its start for an empty table, and adds it to `reset` once
// set; one line for each on the console and in the log.
void resetSequences(Destination& destination, std::vector<SequenceReset>& reset);

// After the copy, without the reset: a warning on the console and in the log
// for each sequence whose next value the column holds already.
void warnOfSequencesBehind(Destination& destination);

}  // namespace db
