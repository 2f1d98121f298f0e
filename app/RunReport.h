// The record of one run: how it ended and what it did to each table, kept
// whether or not it is written out; --report writes it as JSON.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/Sequences.h"
#include "db/TableFigures.h"
#include "db/check/PlanCheck.h"

struct RunReport {
    std::string mode;  // "default", "single-transaction" or "check"
    std::time_t started = 0;
    std::time_t finished = 0;
    // "completed", "failed", "interrupted", "verification failed" or "not ready"
    std::string result;
    int exitCode = 0;
    std::optional<std::string> error;
    // With --single-transaction: whether the run rolled its transaction back;
    // none when nobody can say (a COMMIT whose answer was lost), and in the
    // other modes.
    std::optional<bool> rolledBack;
    std::vector<db::TableFigures> tables;  // in plan order
    // With --reset-sequences: the sequences set, as they are set.
    bool resettingSequences = false;
    std::vector<db::SequenceReset> sequencesReset;
    // With --check, once the check has ended.
    std::optional<db::CheckReport> check;
};

// The report as JSON text, ending with a line end.
std::string reportJson(const RunReport& report);

// ISO 8601 local time with its offset from UTC, e.g. 2026-12-19T09:30:00+01:00.
std::string isoTime(std::time_t t);

// Readies `path` for the run's report before anything else, so that a
// report that could not be written stops the run first: a temporary beside it
// must be creatable, and a report an earlier run left there is removed, so
// that `path` holds this run's report or none. Only a regular file is ever
// removed: throws std::invalid_argument, with nothing changed, also for a
// folder, a link, a FIFO, a socket or a device at `path`, and for a path
// that leads to one of `protectedFiles`, whether or not it exists yet.
void prepareReport(const std::filesystem::path& path,
                   const std::vector<std::filesystem::path>& protectedFiles);

// Writes `text` to a new temporary beside `path`, under a name nobody can
// plant ahead, and renames it over `path`: no reader ever sees half a report.
// Throws std::runtime_error when it could not, leaving whatever other than a
// regular file took the report's place meanwhile.
void writeReport(const std::filesystem::path& path, const std::string& text);
