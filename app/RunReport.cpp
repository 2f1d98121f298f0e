#include "app/RunReport.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/ConnectionError.h"
#include "app/platform/Platform.h"
#include "db/RowError.h"
#include "db/ValueError.h"
#include "db/copy/PgSession.h"
#include "odbc/Diagnostics.h"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// `committed`: whether the rows sent are the destination's.
Json tableJson(const db::TableFigures& figures, const db::TableCheck* check, bool checking,
               bool committed) {
    Json table = {{"name", figures.table},
                  {"rowsRead", figures.rowsRead},
                  {"rowsSent", figures.rowsMigrated},
                  {"rowsMigrated", committed ? figures.rowsMigrated : 0},
                  {"durationMs", orNull(figures.milliseconds)},
                  {"verified", orNull(figures.verified)}};
    if (checking) {
        table["rowsToCopy"] = check ? Json(check->rowsToCopy) : Json(nullptr);
        table["problems"] = check ? Json(check->problems) : Json::array();
    }
    return table;
}

Json optionsJson(const Options& options) {
    return {{"check", options.check},
            {"verify", options.verify},
            {"singleTransaction", options.singleTransaction},
            {"inserts", options.inserts},
            {"dryRun", options.dryRun},
            {"resetSequences", options.resetSequences},
            {"lockWaitTimeout",
             options.lockWaitSeconds > 0 ? Json(options.lockWaitSeconds) : Json(nullptr)},
            {"report", options.reportPath.empty() ? Json(nullptr) : Json(options.reportPath)}};
}

// Only the facts the error holds: a key that does not apply is left out.
Json failureJson(const RunFailure& failure) {
    Json json = Json::object();
    if (!failure.side.empty()) json["side"] = failure.side;
    if (!failure.dataSource.empty()) json["dataSource"] = failure.dataSource;
    if (!failure.table.empty()) json["table"] = failure.table;
    if (failure.firstRow > 0 && failure.firstRow == failure.lastRow)
        json["row"] = failure.firstRow;
    else if (failure.firstRow > 0)
        json["rows"] = {{"first", failure.firstRow}, {"last", failure.lastRow}};
    if (!failure.sqlState.empty()) json["sqlState"] = failure.sqlState;
    if (failure.nativeCode) json["nativeCode"] = *failure.nativeCode;
    json["message"] = failure.message;
    return json;
}

// Where `path` leads once the links in its place are followed; links in the
// folders above are the file system's to follow.
fs::path leadsTo(const fs::path& path) {
    std::error_code ec;
    fs::path at = fs::absolute(path, ec);
    // As many links as Linux follows before it gives up.
    for (int link = 0; link < 40 && fs::is_symlink(fs::symlink_status(at, ec)); ++link) {
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) break;
        at = at.parent_path() / target;
    }
    return at;
}

// Whether two paths lead to one file, whether or not it exists yet: the same
// file where both exist, the same name in the same folder where neither does.
bool sameFile(const fs::path& a, const fs::path& b) {
    const fs::path endA = leadsTo(a), endB = leadsTo(b);
    std::error_code ec;
    const bool existsA = fs::exists(endA, ec), existsB = fs::exists(endB, ec);
    if (existsA || existsB) return existsA && existsB && fs::equivalent(endA, endB, ec);
    return platform::sameEntryName(endA.filename(), endB.filename()) &&
           fs::equivalent(endA.parent_path(), endB.parent_path(), ec);
}

std::string displayed(const fs::path& path) {
    return reinterpret_cast<const char*>(path.u8string().c_str());
}

// The one message for a report that cannot be written, whatever the step.
std::string cannotWrite(const fs::path& path, const std::string& reason) {
    return "Error: Can't write report file " + displayed(path) + ": " + reason;
}

// The report's text until it is renamed over the report: a new file beside
// it, under a name nobody can plant ahead of the run, taken away again
// unless it was put in place.
class Temporary {
public:
    explicit Temporary(const fs::path& report) {
        std::random_device random;
        const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        // Another name only when one was taken, as by a run in the same folder.
        for (int attempt = 0; attempt < 100 && !file; ++attempt) {
            std::string tag(12, ' ');
            for (char& c : tag) c = letters[random() % (sizeof letters - 1)];
            path = fs::path(report) += "." + tag + ".tmp";
            file = platform::createNewFile(path);
            if (!file && errno != EEXIST) break;
        }
        if (!file) {
            const int error = errno;
            path.clear();
            throw std::system_error(error, std::generic_category());
        }
    }
    ~Temporary() {
        if (file) std::fclose(file);
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    void write(const std::string& text) {
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        const int writeError = errno;
        if (std::fclose(std::exchange(file, nullptr)) != 0 || !written)
            throw std::system_error(written ? errno : writeError, std::generic_category());
    }

    // Over a regular file or nothing: whatever else took the report's place
    // meanwhile stays.
    void putInPlaceOf(const fs::path& report) {
        std::error_code ec;
        const fs::file_type found = fs::symlink_status(report, ec).type();
        if (found != fs::file_type::not_found && found != fs::file_type::regular &&
            found != fs::file_type::directory)
            throw std::system_error(std::make_error_code(std::errc::file_exists));
        fs::rename(path, report);
        path.clear();
    }

private:
    fs::path path;
    std::FILE* file = nullptr;
};

}  // namespace

RunReport::RunReport(Options options, std::vector<db::TableFigures> tables)
    : options(std::move(options)),
      started(Clock::now()),
      tables(std::move(tables)),
      startedSteady(std::chrono::steady_clock::now()) {
    inOneTransaction = this->options.singleTransaction && !this->options.check;
    if (inOneTransaction) rolledBack = false;
}

void RunReport::fail(const char* how, const std::string& text, std::exception_ptr cause) {
    result = how;
    error = text;
    RunFailure place{.message = text};
    // A run by rows meets these at a row's fetch or insert without naming it.
    bool ofARow = false;
    try {
        if (cause) std::rethrow_exception(cause);
    } catch (const db::RowPlace& placed) {
        failure = RunFailure{.table = placed.table,
                             .firstRow = placed.firstRow,
                             .lastRow = placed.lastRow,
                             .sqlState = placed.sqlState,
                             .message = placed.message};
        if (!placed.sqlState.empty()) failure->nativeCode = placed.nativeCode;
        return;
    } catch (const db::ValueError& e) {
        failure = RunFailure{.table = e.fault.table,
                             .firstRow = e.fault.row,
                             .lastRow = e.fault.row,
                             .sqlState = e.fault.state,
                             .message = text};
        if (!e.fault.state.empty()) failure->nativeCode = e.fault.nativeCode;
        return;
    } catch (const ConnectionError& e) {
        failure = RunFailure{.side = e.side,
                             .dataSource = e.dataSource,
                             .sqlState = e.sqlState,
                             .message = e.what()};
        if (!e.sqlState.empty()) failure->nativeCode = e.nativeCode;
        return;
    } catch (const OdbcError& e) {
        place.sqlState = e.sqlState;
        if (!e.sqlState.empty()) place.nativeCode = e.nativeCode;
        ofARow = true;
    } catch (const db::copy::SessionError& e) {
        place.sqlState = e.state();
        place.nativeCode = e.nativeCode();
        ofARow = true;
    } catch (const std::out_of_range&) {
        ofARow = true;
    } catch (...) {
    }
    if (copying && tablesCompleted < tables.size()) {
        const db::TableFigures& underWay = tables[tablesCompleted];
        place.table = underWay.table;
        // A table's time is kept once its rows have begun: such an error came
        // at the row after the last one the log names.
        if (ofARow && underWay.milliseconds)
            place.firstRow = place.lastRow = underWay.rowsMigrated + 1;
    }
    failure = std::move(place);
}

void RunReport::finish(int code) {
    exitCode = code;
    finished = Clock::now();
    durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - startedSteady)
                     .count();
}

std::string isoTime(RunReport::Clock::time_point t) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const auto day = floor<days>(ms);
    const year_month_day date(day);
    const hh_mm_ss time(ms - day);
    char text[32];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::int64_t epochSeconds(RunReport::Clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string reportJson(const RunReport& report) {
    const Options& options = report.options;
    const bool checking = options.check;
    const bool running = report.result == "running";
    const bool committed = !report.inOneTransaction || (!running && report.rolledBack == false);
    Json tables = Json::array();
    for (std::size_t t = 0; t < report.tables.size(); ++t) {
        const db::TableCheck* check = nullptr;
        if (report.check && t < report.check->tables.size()) check = &report.check->tables[t];
        tables.push_back(tableJson(report.tables[t], check, checking, committed));
    }
    std::optional<std::int64_t> finishedEpoch;
    if (report.finished) finishedEpoch = epochSeconds(*report.finished);
    Json json = {{"formatVersion", 2},
                 {"version", DV_VERSION},
                 {"mode", checking                    ? "check"
                          : options.singleTransaction ? "single-transaction"
                                                      : "default"},
                 {"options", optionsJson(options)},
                 {"started", isoTime(report.started)},
                 {"startedEpoch", epochSeconds(report.started)},
                 {"finished", report.finished ? Json(isoTime(*report.finished)) : Json(nullptr)},
                 {"finishedEpoch", orNull(finishedEpoch)},
                 {"durationMs", orNull(report.durationMs)},
                 {"result", report.result},
                 {"exitCode", orNull(report.exitCode)},
                 {"error", orNull(report.error)},
                 {"failure", report.failure ? failureJson(*report.failure) : Json(nullptr)},
                 // Nobody can say yet while the run goes on.
                 {"rolledBack", running ? Json(nullptr) : orNull(report.rolledBack)},
                 {"tablesCompleted", report.tablesCompleted},
                 {"tables", std::move(tables)}};
    if (options.resetSequences) {
        Json sequences = Json::array();
        for (const db::SequenceReset& s : report.sequencesReset)
            sequences.push_back({{"sequence", s.sequence},
                                 {"table", s.table},
                                 {"column", s.column},
                                 {"nextValue", s.nextValue}});
        json["sequencesReset"] = std::move(sequences);
    }
    if (checking) {
        const auto estimate = report.check ? report.check->estimatedSeconds : std::nullopt;
        // To the millisecond, as the other durations.
        json["estimatedSeconds"] =
            estimate ? Json(std::round(*estimate * 1000) / 1000) : Json(nullptr);
        // Also what belongs to no table: the connections, the foreign keys.
        json["problems"] = report.check ? Json(report.check->problems) : Json::array();
        json["warnings"] = report.check ? Json(report.check->warnings) : Json::array();
    }
    // A driver's message may hold bytes that are not UTF-8; they must not
    // cost the report.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void prepareReport(const fs::path& path, const std::vector<fs::path>& protectedFiles) {
    std::error_code ec;
    const fs::file_type found = fs::symlink_status(path, ec).type();
    const auto refuse = [&](const char* what) {
        throw std::invalid_argument("Error: Report file " + displayed(path) + " is " + what);
    };
    if (found == fs::file_type::symlink) refuse("a symbolic link");
    if (found == fs::file_type::directory) refuse("a folder");
    if (found != fs::file_type::not_found && found != fs::file_type::regular)
        refuse("not a regular file");
    for (const fs::path& file : protectedFiles)
        if (sameFile(path, file))
            throw std::invalid_argument("Error: The report cannot be written over " +
                                        displayed(file.filename()));
    try {
        const Temporary writable(path);
    } catch (const std::system_error& e) {
        throw std::invalid_argument(cannotWrite(path, e.code().message()));
    }
    if (found == fs::file_type::regular && (fs::remove(path, ec), ec))
        throw std::invalid_argument(cannotWrite(path, ec.message()));
}

void writeReport(const fs::path& path, const std::string& text) {
    try {
        Temporary temporary(path);
        temporary.write(text);
        temporary.putInPlaceOf(path);
    } catch (const std::system_error& e) {
        throw std::runtime_error(cannotWrite(path, e.code().message()));
    }
}
