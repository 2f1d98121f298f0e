// The record of one run: how it ended and what it did to each table, kept
// whether or not it is written out; --report writes it as JSON, when the run
// starts, after each table and at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Options.h"
#include "db/Sequences.h"
#include "db/TableFigures.h"
#include "db/check/PlanCheck.h"

// Where the error that ended a run was met and what it was, as far as it or
// the run's figures tell.
struct RunFailure {
    // Of a side that could not connect: "source" or "destination", and its data source.
    std::string side{};
    std::string dataSource{};
    std::string table{};         // empty when no table was under way
    std::uint64_t firstRow = 0;  // counted as the log counts rows; 0 for none
    std::uint64_t lastRow = 0;
    std::string sqlState{};  // empty when the error has none
    std::optional<std::int32_t> nativeCode{};
    std::string message{};  // the error's text without its place
};

struct RunReport {
    using Clock = std::chrono::system_clock;

    // The record of a run about to start with `options`: every table of the
    // plan, nothing done, "running".
    RunReport(Options options, std::vector<db::TableFigures> tables);

    // The end of a run that failed or was stopped, with the error's text as
    // the console shows it; `error`, if any, tells its place.
    void fail(const char* how, const std::string& text, std::exception_ptr error = nullptr);
    // The exit code and the time of the end.
    void finish(int exitCode);

    Options options;
    Clock::time_point started;
    std::optional<Clock::time_point> finished;  // none while running
    std::optional<std::int64_t> durationMs;     // of the whole run, once finished
    // "running" until the run ends; then "completed", "ready", "not ready",
    // "verification failed", "failed" or "interrupted"
    std::string result = "running";
    std::optional<int> exitCode;
    std::optional<std::string> error;
    std::optional<RunFailure> failure;
    // Whether the run writes the destination in one transaction: its rows
    // are the destination's only once it is committed.
    bool inOneTransaction = false;
    // In one transaction: whether the run rolled it back; none when nobody
    // can say (a COMMIT whose answer was lost), and in the other modes.
    std::optional<bool> rolledBack;
    // Once the plan has begun, the tables whose copy has completed, in plan
    // order: the next one is the table under way.
    bool copying = false;
    std::size_t tablesCompleted = 0;
    std::vector<db::TableFigures> tables;  // in plan order
    // With --reset-sequences: the sequences set, as they are set.
    std::vector<db::SequenceReset> sequencesReset;
    // With --check, once the check has ended.
    std::optional<db::CheckReport> check;

private:
    std::chrono::steady_clock::time_point startedSteady;
};

// The report as JSON text, ending with a line end.
std::string reportJson(const RunReport& report);

// UTC, ISO 8601 with milliseconds, e.g. 2026-12-19T03:47:39.123Z.
std::string isoTime(RunReport::Clock::time_point t);
// The whole seconds since 1970-01-01T00:00:00Z, for tools that cannot read the above.
std::int64_t epochSeconds(RunReport::Clock::time_point t);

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
