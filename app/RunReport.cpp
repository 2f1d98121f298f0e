#include "app/RunReport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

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
