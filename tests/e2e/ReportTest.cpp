// --report: however a run ends, the file says how, and its figures are the
// ones the console and the log gave.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"
#include "Terminal.h"

using namespace testbed;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string reportName = "report.json";

const std::regex summary(
    R"(Complete migrate (\w+) table\. Total rows read = (\d+) Total migrated rows = (\d+)\. Migration time is (\d+) milliseconds\n)");

// Each table as the log tells it: not begun (no time), begun (the rows its
// lines name), or completed (its summary's figures).
void expectTablesAsLogged(const Json& tables, const RunResult& r) {
    const auto entries = logMessages(r.log.value_or(""));
    ASSERT_EQ(tables.size(), sampleLog.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const Json& table = tables[t];
        const std::string& name = sampleLog[t].first;
        SCOPED_TRACE(name);
        EXPECT_EQ(table["name"], name);
        const auto logged = tableEntries(entries, name);
        if (logged.empty()) {
            EXPECT_EQ(table["rowsRead"], 0);
            EXPECT_EQ(table["rowsMigrated"], 0);
            EXPECT_TRUE(table["milliseconds"].is_null());
            continue;
        }
        long rows = 0;
        std::smatch figures;
        for (const auto& entry : logged) {
            rows += entry.starts_with("insert row(");
            if (std::regex_match(entry, figures, summary)) {
                EXPECT_EQ(table["rowsRead"], std::stol(figures[2]));
                EXPECT_EQ(table["rowsMigrated"], std::stol(figures[3]));
                EXPECT_EQ(table["milliseconds"], std::stol(figures[4]));
            }
        }
        EXPECT_EQ(table["rowsMigrated"], rows);
        EXPECT_GE(table["rowsRead"], rows);
        EXPECT_TRUE(table["milliseconds"].is_number_integer()) << table;
    }
}

const Json& tableNamed(const Json& report, const std::string& name) {
    for (const Json& table : report["tables"])
        if (table["name"] == name) return table;
    throw std::runtime_error("no table " + name);
}

// 1,500 LoadedPositions rows, PosID 1200 refused by the destination.
void refusedInSecondBatch(Scenario& s) {
    s.source(moreLoadedPositions(1498));
    s.destination(
        "ALTER TABLE \"LoadedPositions\" ADD CONSTRAINT refused CHECK (\"PosID\" <> 1200);");
}

TEST(Report, EveryEndingIsReported) {
    struct Ending {
        const char* what;
        std::function<void(Scenario&)> arrange;
        std::vector<std::string> options;
        std::function<void(Scenario&, ChildProcess&)> whileRunning;
        int exitCode;
        const char* mode;
        const char* result;
        Json error;  // null, or the text's start
        Json rolledBack;
        std::function<void(const Json&)> more;
    };
    const auto nothing = [](Scenario&) {};
    const Ending endings[] = {
        {"completed",
         nothing,
         {},
         nullptr,
         0,
         "default",
         "completed",
         nullptr,
         nullptr,
         [](const Json& report) {
             for (const Json& table : report["tables"]) {
                 EXPECT_FALSE(table["milliseconds"].is_null());
                 EXPECT_TRUE(table["verified"].is_null());
                 EXPECT_FALSE(table.contains("rowsToCopy"));
             }
         }},
        {"completed, verified, in one transaction",
         nothing,
         {"--verify", "--single-transaction"},
         nullptr,
         0,
         "single-transaction",
         "completed",
         nullptr,
         false,
         [](const Json& report) {
             for (const Json& table : report["tables"]) EXPECT_EQ(table["verified"], true);
         }},
        {"no configuration file",
         [](Scenario& s) { fs::remove(s.dir() + "/dv_migrate.ini"); },
         {},
         nullptr,
         1,
         "default",
         "failed",
         "Error: Configuration file does not exist",
         nullptr,
         nullptr},
        {"row that refers to a row that was not copied",
         [](Scenario& s) { s.source("UPDATE OrdersInPool SET PoolID = 7 WHERE OrderID = 71;"); },
         {},
         nullptr,
         3,
         "default",
         "failed",
         "invalid map<K, T> key",
         nullptr,
         [](const Json& report) {
             EXPECT_FALSE(tableNamed(report, "OrdersInPool")["milliseconds"].is_null());
             EXPECT_TRUE(tableNamed(report, "GroupStopOrders")["milliseconds"].is_null());
         }},
        {"interrupted mid-table",
         [](Scenario& s) { s.source(moreLoadedPositions(199998)); },
         {},
         [](Scenario& s, ChildProcess& program) {
             waitForRows(s, "LoadedPositions", 1000);
             // While a run goes on, no earlier run's report can pass for its own.
             EXPECT_FALSE(fs::exists(s.dir() + "/" + reportName));
             program.signal(SIGINT);
         },
         128 + SIGINT,
         "default",
         "interrupted",
         "Interrupted by SIGINT",
         nullptr,
         [](const Json& report) {
             EXPECT_GE(tableNamed(report, "LoadedPositions")["rowsMigrated"], 1000);
             EXPECT_TRUE(tableNamed(report, "RatingAgencies")["milliseconds"].is_null());
         }},
        {"verification that fails",
         [](Scenario& s) {
             s.destination(insertTrigger("LoadedPositions", roundFirstOpenBalance));
         },
         {"--verify"},
         nullptr,
         4,
         "default",
         "verification failed",
         nullptr,
         nullptr,
         [](const Json& report) {
             for (const Json& table : report["tables"])
                 EXPECT_EQ(table["verified"], table["name"] != "LoadedPositions") << table;
         }},
        {"rolled back",
         refusedInSecondBatch,
         {"--single-transaction"},
         nullptr,
         2,
         "single-transaction",
         "failed",
         // The COPY names the row the destination refused.
         "Error: row 1200 in LoadedPositions: ",
         true,
         [](const Json& report) {
             // As the log counts them: none, the first COPY held the refused row.
             EXPECT_EQ(tableNamed(report, "LoadedPositions")["rowsMigrated"], 0);
         }},
        {"check, ready",
         nothing,
         {"--check"},
         nullptr,
         0,
         "check",
         "completed",
         nullptr,
         nullptr,
         [](const Json& report) {
             for (std::size_t t = 0; t < sampleLog.size(); ++t) {
                 EXPECT_EQ(report["tables"][t]["rowsToCopy"], sampleLog[t].second.size());
                 EXPECT_EQ(report["tables"][t]["problems"], Json::array());
             }
             EXPECT_EQ(report["problems"], Json::array());
         }},
        {"check, not ready",
         [](Scenario& s) { s.destination("DROP TABLE \"ExportOrder\";"); },
         {"--check"},
         nullptr,
         1,
         "check",
         "not ready",
         nullptr,
         nullptr,
         [](const Json& report) {
             for (const Json& table : report["tables"])
                 EXPECT_EQ(table["problems"].empty(), table["name"] != "ExportOrder") << table;
             EXPECT_EQ(report["problems"], tableNamed(report, "ExportOrder")["problems"]);
         }},
    };
    const std::regex isoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        Scenario s;
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql"));
        e.arrange(s);
        // A report of an earlier run is replaced.
        std::ofstream(s.dir() + "/" + reportName) << "{\"earlier\": true}";

        std::vector<std::string> arguments = e.options;
        arguments.insert(arguments.end(), {"--report", reportName});
        const RunResult r =
            e.whileRunning
                ? s.runWhile([&](ChildProcess& program) { e.whileRunning(s, program); }, arguments)
                : s.run(s.passwords(), arguments);
        EXPECT_EQ(r.exitCode, e.exitCode) << r.err;

        const std::string text = fileBytes(s.dir() + "/" + reportName);
        EXPECT_FALSE(fs::exists(s.dir() + "/" + reportName + ".tmp"));
        const std::string destinationPassword = s.passwords().substr(s.passwords().find('\n') + 1);
        EXPECT_EQ(text.find("source-secret"), std::string::npos);
        EXPECT_EQ(text.find(destinationPassword.substr(0, destinationPassword.size() - 1)),
                  std::string::npos);
        const Json report = Json::parse(text);
        EXPECT_EQ(report["version"], "1.3.0");
        EXPECT_EQ(report["mode"], e.mode);
        EXPECT_EQ(report["result"], e.result);
        EXPECT_EQ(report["exitCode"], r.exitCode);
        EXPECT_EQ(report["rolledBack"], e.rolledBack);
        if (e.error.is_null()) {
            EXPECT_TRUE(report["error"].is_null()) << report["error"];
        } else {
            ASSERT_TRUE(report["error"].is_string()) << report["error"];
            const std::string error = report["error"];
            EXPECT_TRUE(error.starts_with(e.error.get<std::string>())) << error;
            // The same text as the log's and the console's.
            EXPECT_NE((r.out + r.err).find(error + "\n"), std::string::npos) << r.out << r.err;
        }
        const std::string started = report["started"], finished = report["finished"];
        EXPECT_TRUE(std::regex_match(started, isoTime)) << started;
        EXPECT_TRUE(std::regex_match(finished, isoTime)) << finished;
        EXPECT_LE(started, finished);
        if (e.mode != std::string("check")) expectTablesAsLogged(report["tables"], r);
        if (e.more) e.more(report);
    }
}

// Ctrl-C at a password prompt ends the run there, as without a report, and
// the report tells of it.
TEST(Report, CtrlCAtAPromptIsReported) {
    Scenario s;
    s.standardSchemas();
    TerminalProcess t(s.programOptions({programPath(), "--report", reportName}));
    ASSERT_TRUE(t.waitFor("Enter the password for source database: ")) << t.output();
    t.type("\x03");
    EXPECT_EQ(t.finish(), 128 + SIGINT) << t.output();
    EXPECT_TRUE(t.echoing());
    EXPECT_EQ(t.output(), "Enter the password for source database: \r\nInterrupted by SIGINT\r\n");
    EXPECT_EQ(logMessages(fileBytes(s.dir() + "/dv_db_migrate.log")),
              std::vector<std::string>{"Interrupted by SIGINT"});

    const Json report = Json::parse(fileBytes(s.dir() + "/" + reportName));
    EXPECT_EQ(report["result"], "interrupted");
    EXPECT_EQ(report["exitCode"], 128 + SIGINT);
    EXPECT_EQ(report["error"], "Interrupted by SIGINT");
    for (const Json& table : report["tables"]) EXPECT_TRUE(table["milliseconds"].is_null());
}

// A completed run whose report cannot be put in place does not end as a
// success: a script waiting for the report would read nothing.
TEST(Report, ReportThatCannotBePutInPlaceFailsACompletedRun) {
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    // The last table waits for this lock, so the report's path can be taken meanwhile.
    const auto lock = TestBed::instance().cluster().session(s.database());
    lock->exec("BEGIN; LOCK TABLE \"ExportOrder\" IN ACCESS EXCLUSIVE MODE;");
    const RunResult r = s.runWhile(
        [&](ChildProcess&) {
            waitForLog(s, "Complete migrate NegOrders table");
            fs::create_directories(s.dir() + "/" + reportName + "/taken");
            lock->exec("COMMIT;");
        },
        {"--report", reportName});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind("Error: Can't write report file report.json: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(s.dir() + "/" + reportName + ".tmp"));
    expectCompleteDestination(s, 2);
}

// What is in a scenario's folder: each entry's name, kind, and where a link
// leads; but the data sources, which each run writes anew.
std::map<std::string, std::string> entries(const std::string& dir) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() == "odbc.ini") continue;
        const fs::file_type kind = entry.symlink_status().type();
        found[entry.path().filename()] =
            std::to_string(static_cast<int>(kind)) +
            (kind == fs::file_type::symlink ? " " + fs::read_symlink(entry.path()).string() : "");
    }
    return found;
}

// A report that could not be written stops the run before the prompts, and
// never takes the place of the configuration, the log, or anything that is
// not a regular file: all of them stay as they were.
TEST(Report, UnwritableReportStopsTheRunFirst) {
    struct Case {
        const char* what;
        std::string path;
        std::string out;
        // What is put at the path first; false when this machine does not allow it.
        std::function<bool(const std::string&)> arrange = [](const std::string&) { return true; };
    };
    const Case cases[] = {
        {"missing folder", "no/such/folder/r.json",
         "Error: Can't write report file no/such/folder/r.json: No such file or directory\n"},
        {"a folder", ".", "Error: Report file . is a folder\n"},
        {"the configuration", "dv_migrate.ini",
         "Error: The report cannot be written over dv_migrate.ini\n"},
        {"the log, not written yet", "./dv_db_migrate.log",
         "Error: The report cannot be written over dv_db_migrate.log\n"},
        {"the log's name, not written yet", "dv_db_migrate.log",
         "Error: The report cannot be written over dv_db_migrate.log\n"},
        {"a FIFO", "r.json", "Error: Report file r.json is not a regular file\n",
         [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
        {"a socket", "r.json", "Error: Report file r.json is not a regular file\n",
         [](const std::string& path) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound =
                 bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             close(fd);
             return bound;
         }},
        // Like the null device; making one needs root's rights.
        {"a device", "r.json", "Error: Report file r.json is not a regular file\n",
         [](const std::string& path) {
             return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         }},
        {"a link to a file", "r.json", "Error: Report file r.json is a symbolic link\n",
         [](const std::string& path) {
             std::ofstream(path + ".kept") << "kept";
             fs::create_symlink("r.json.kept", path);
             return true;
         }},
        {"a link to nothing yet", "r.json", "Error: Report file r.json is a symbolic link\n",
         [](const std::string& path) {
             fs::create_symlink("r.json.later", path);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.standardIni();
        if (!c.arrange(s.dir() + "/" + c.path)) {
            std::cout << "not tried here (" << c.what << "): " << std::strerror(errno) << "\n";
            continue;
        }
        const auto before = entries(s.dir());
        const std::string ini = fileBytes(s.dir() + "/dv_migrate.ini");
        const RunResult r = s.run(s.passwords(), {"--report", c.path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(r.log);
        EXPECT_EQ(entries(s.dir()), before);
        EXPECT_EQ(fileBytes(s.dir() + "/dv_migrate.ini"), ini);
        if (fs::exists(s.dir() + "/r.json.kept")) {
            EXPECT_EQ(fileBytes(s.dir() + "/r.json.kept"), "kept");
        }
    }
}

// A link planted where the report's temporary used to go is not followed:
// the file it leads to keeps its bytes, and the run leaves nothing beside
// its report.
TEST(Report, LinkPlantedBesideTheReportIsNotFollowed) {
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    std::ofstream(s.dir() + "/kept") << "kept";
    fs::create_symlink("kept", s.dir() + "/" + reportName + ".tmp");
    auto expected = entries(s.dir());
    const RunResult r = s.run(s.passwords(), {"--report", reportName});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(fileBytes(s.dir() + "/" + reportName))["result"], "completed");
    EXPECT_EQ(fileBytes(s.dir() + "/kept"), "kept");
    expected[reportName] = std::to_string(static_cast<int>(fs::file_type::regular));
    expected["dv_db_migrate.log"] = expected[reportName];
    EXPECT_EQ(entries(s.dir()), expected);
}

}  // namespace
