#include "app/RunReport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "app/platform/Platform.h"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json tableJson(const db::TableFigures& figures, const db::TableCheck* check, bool checking) {
    Json table = {{"name", figures.table},
                  {"rowsRead", figures.rowsRead},
                  {"rowsMigrated", figures.rowsMigrated},
                  {"milliseconds", orNull(figures.milliseconds)},
                  {"verified", orNull(figures.verified)}};
    if (checking) {
        table["rowsToCopy"] = check ? Json(check->rowsToCopy) : Json(nullptr);
        table["problems"] = check ? Json(check->problems) : Json::array();
    }
    return table;
}

// Whether two paths name one file, existing or not yet.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

fs::path temporaryOf(const fs::path& path) {
    return fs::path(path) += ".tmp";
}

std::string displayed(const fs::path& path) {
    return reinterpret_cast<const char*>(path.u8string().c_str());
}

// The one message for a report that cannot be written, whatever the step.
std::string cannotWrite(const fs::path& path, const std::string& reason) {
    return "Error: Can't write report file " + displayed(path) + ": " + reason;
}

}  // namespace

std::string isoTime(std::time_t t) {
    const platform::LocalTime local = platform::localTime(t);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local.fields);
    const int offset = std::abs(local.utcOffsetMinutes);
    std::snprintf(text + n, sizeof text - n, "%c%02d:%02d", local.utcOffsetMinutes < 0 ? '-' : '+',
                  offset / 60, offset % 60);
    return text;
}

std::string reportJson(const RunReport& report) {
    const bool checking = report.mode == "check";
    Json tables = Json::array();
    for (std::size_t t = 0; t < report.tables.size(); ++t) {
        const db::TableCheck* check = nullptr;
        if (report.check && t < report.check->tables.size()) check = &report.check->tables[t];
        tables.push_back(tableJson(report.tables[t], check, checking));
    }
    Json json = {{"version", DV_VERSION},
                 {"mode", report.mode},
                 {"started", isoTime(report.started)},
                 {"finished", isoTime(report.finished)},
                 {"result", report.result},
                 {"exitCode", report.exitCode},
                 {"error", orNull(report.error)},
                 {"rolledBack", orNull(report.rolledBack)},
                 {"tables", std::move(tables)}};
    if (report.resettingSequences) {
        Json sequences = Json::array();
        for (const db::SequenceReset& s : report.sequencesReset)
            sequences.push_back({{"sequence", s.sequence},
                                 {"table", s.table},
                                 {"column", s.column},
                                 {"nextValue", s.nextValue}});
        json["sequencesReset"] = std::move(sequences);
    }
    if (checking) {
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
    if (fs::is_directory(path, ec))
        throw std::invalid_argument("Error: Report file " + displayed(path) + " is a folder");
    for (const fs::path& file : protectedFiles)
        if (sameFile(path, file))
            throw std::invalid_argument("Error: The report cannot be written over " +
                                        displayed(file.filename()));
    const fs::path temporary = temporaryOf(path);
    if (!std::ofstream(temporary, std::ios::binary | std::ios::trunc))
        throw std::invalid_argument(cannotWrite(path, std::strerror(errno)));
    fs::remove(temporary, ec);
    if (fs::remove(path, ec); ec) throw std::invalid_argument(cannotWrite(path, ec.message()));
}

void writeReport(const fs::path& path, const std::string& text) {
    const fs::path temporary = temporaryOf(path);
    std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
    stream << text;
    stream.close();
    if (!stream) {
        const std::string reason = std::strerror(errno);
        std::error_code ec;
        fs::remove(temporary, ec);
        throw std::runtime_error(cannotWrite(path, reason));
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error(cannotWrite(path, ec.message()));
    }
}
