// The engine's entry: the fixed plan of tables a run copies, in order. db/
// holds the engine of a default run; the batch writer, the preflight and the
// proof have rooms of their own beside it (db/batch, db/check, db/verify).
#pragma once

#include <vector>

#include "db/EngineOptions.h"
#include "db/Sequences.h"
#include "db/TableFigures.h"

class DBConnection;

namespace db {

class Destination;

// One entry per table of the plan, in plan order, nothing done yet.
std::vector<TableFigures> planFigures();

// Copies every table of the plan, keeping each table's figures in `figures`
// (from planFigures()), then resets the sequences of copied columns into
// `sequencesReset` if asked; returns when the last one is done, and with
// --verify once every table has been compared: false when a table differs.
bool runMigrationPlan(DBConnection& source, Destination& destination, const EngineOptions& options,
                      std::vector<TableFigures>& figures,
                      std::vector<SequenceReset>& sequencesReset);

}  // namespace db
