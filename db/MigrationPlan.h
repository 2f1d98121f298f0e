// The engine's entry: the fixed plan of tables a run copies, in order. db/
// holds the engine of a default run; the batch writer, the preflight and the
// proof have rooms of their own beside it (db/batch, db/check, db/verify).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "db/EngineOptions.h"
#include "db/RowsSoFar.h"
#include "db/Sequences.h"
#include "db/TableFigures.h"

class DBConnection;

namespace db {

class Destination;

// One entry per table of the plan, in plan order, nothing done yet.
std::vector<TableFigures> planFigures();

// Told on the run's thread, before the next table begins, that the copy of
// as many tables as `completed` says has completed: the report follows the
// run by it.
using TableCompleted = std::function<void(std::size_t completed)>;

// Copies every table of the plan, keeping each table's figures in `figures`
// (from planFigures()), then resets the sequences of copied columns into
// `sequencesReset` if asked; returns when the last one is done, and with
// --verify once every table has been compared: false when a table differs.
// `rowsSoFar`, if any, is told as a table's rows go, when it asks.
bool runMigrationPlan(DBConnection& source, Destination& destination, const EngineOptions& options,
                      std::vector<TableFigures>& figures,
                      std::vector<SequenceReset>& sequencesReset,
                      const TableCompleted& tableCompleted, RowsSoFar* rowsSoFar = nullptr);

}  // namespace db
