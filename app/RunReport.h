// The record of one run: how it ended and what it did to each table, kept
// whether or not it is written out; --report writes it as JSON.
#pragma once

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "db/PlanCheck.h"
#include "db/TableFigures.h"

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
    // With --check, once the check has ended.
    std::optional<db::CheckReport> check;
};

// The report as JSON text, ending with a line end.
std::string reportJson(const RunReport& report);

// ISO 8601 local time with its offset from UTC, e.g. 2026-12-19T09:30:00+01:00.
std::string isoTime(std::time_t t);

// The report's file. Its temporary, beside it, is created when the run
// starts, so that a report that could not be written stops the run before
// anything else; at the end the temporary is filled and renamed over the
// file, so that no reader ever sees half a report.
class ReportFile {
public:
    // Throws std::invalid_argument when the temporary cannot be created, or
    // the path names a folder, the configuration file or the log.
    ReportFile(const std::filesystem::path& path,
               const std::vector<std::filesystem::path>& protectedFiles);
    // Removes the temporary when the report was never written.
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Throws std::runtime_error when the text does not reach the file.
    void write(const std::string& text);

private:
    std::filesystem::path path;
    std::filesystem::path temporary;
    std::ofstream stream;
    bool written = false;
};
