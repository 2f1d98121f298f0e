// The sequences that columns of the destination own (a serial column's or
// an identity's), which TRUNCATE ... RESTART IDENTITY restarts; and among
// them those of columns whose values the copy writes itself. The truncation
// restarts these, and the copied values may then lie ahead of them: the
// application's first insert after the migration would collide with a
// copied identifier. Sequences of columns the destination fills (left out of
// the INSERT, or set by a procedure) are not among them: they are past their
// rows already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {

class Destination;

struct OwnedSequence {
    std::size_t relation = 0;  // the place of its table in the list asked about
    std::string column;
    std::string oid;
    std::string name;        // as the destination writes it, with its schema when not on the path
    bool loginOwns = false;  // the login, or a role whose rights it has
    std::int64_t start = 1;
    std::int64_t increment = 1;
    std::int64_t minimum = 1;
    std::int64_t maximum = 0;
    bool cycles = false;

    // The value that follows `value`; none past MAXVALUE (MINVALUE for a
    // sequence that falls), where nextval fails or, with CYCLE, starts over.
    std::optional<std::int64_t> after(std::int64_t value) const;
    // "MAXVALUE", or "MINVALUE" for a sequence that falls: the bound it moves towards.
    const char* bound() const { return increment > 0 ? "MAXVALUE" : "MINVALUE"; }
    std::int64_t boundValue() const { return increment > 0 ? maximum : minimum; }
};

// Those owned by the columns of each relation, given as the destination
// writes their names (a missing one has none), in the list's order and then
// the columns'.
std::vector<OwnedSequence> ownedSequences(Destination& destination,
                                          const std::vector<std::string>& relations);

struct CopiedSequence {
    std::string table;  // as the plan names it
    OwnedSequence sequence;

    // "sequence "ExportOrder_ID_seq" of "ExportOrder"."ID""
    std::string described() const;
    // The value the copy's rows lie on the far side of: the largest, for a
    // sequence that grows.
    const char* extreme() const { return sequence.increment > 0 ? "largest" : "smallest"; }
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

// After the copy: moves each that is behind its column forward, so that its
// next value follows the column's values, and adds it to `reset`; one line
// for each on the console and in the log. A sequence at or past them is left
// as it is; one whose bound keeps it from going past them is a warning.
void resetSequences(Destination& destination, std::vector<SequenceReset>& reset);

// After the copy, without the reset: a warning on the console and in the log
// for each sequence whose next value the column holds already.
void warnOfSequencesBehind(Destination& destination);

}  // namespace db
