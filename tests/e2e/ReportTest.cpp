// --report: however a run ends, the file says how, and its figures are the
// ones the console and the log gave.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"
#include "Terminal.h"

using namespace testbed;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Passed to the program as a relative name and read back under the scenario's folder. The expected
// `options` objects spell the same name out, so they must change with it.
const std::string reportName = "report.json";

// Groups: 1 the table, 2 the rows read, 3 the rows migrated, 4 the milliseconds. It is used with
// `regex_match`, so an entry must fit as a whole, its final newline included.
const std::regex summary(
    R"(Complete migrate (\w+) table\. Total rows read = (\d+) Total migrated rows = (\d+)\. Migration time is (\d+) milliseconds\n)");

// Each table as the log tells it: not begun (no time), begun (the rows its
// lines name), or completed (its summary's figures). The rows the log names
// were sent; they are migrated unless the run rolled them back.
void expectTablesAsLogged(const Json& tables, const RunResult& r, bool rolledBack) {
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
            EXPECT_EQ(table["rowsSent"], 0);
            EXPECT_EQ(table["rowsMigrated"], 0);
            EXPECT_TRUE(table["durationMs"].is_null());
            continue;
        }
        long rows = 0;
        std::smatch figures;
        for (const auto& entry : logged) {
            rows += entry.starts_with("insert row(");
            if (std::regex_match(entry, figures, summary)) {
                EXPECT_EQ(table["rowsRead"], std::stol(figures[2]));
                EXPECT_EQ(table["rowsSent"], std::stol(figures[3]));
                EXPECT_EQ(table["durationMs"], std::stol(figures[4]));
            }
        }
        EXPECT_EQ(table["rowsSent"], rows);
        EXPECT_EQ(table["rowsMigrated"], rolledBack ? 0 : rows);
        EXPECT_GE(table["rowsRead"], rows);
        EXPECT_TRUE(table["durationMs"].is_number_integer()) << table;
    }
}

// The result refers into `report`, which must outlive it. A missing name throws, which GoogleTest
// records as a failure of the running test.
const Json& tableNamed(const Json& report, const std::string& name) {
    for (const Json& table : report["tables"])
        if (table["name"] == name) return table;
    throw std::runtime_error("no table " + name);
}

// A value's JSON kind as the README names it.
std::string kindOf(const Json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "boolean";
    // Integers must be asked for before numbers in general, since `is_number()` is true for them
    // as well.
    if (value.is_number_integer()) return "integer";
    if (value.is_number()) return "number";
    if (value.is_string()) return "string";
    return value.is_array() ? "array" : "object";
}

// Each key the README lists and the kinds it may hold, "|" between them.
using Keys = std::map<std::string, std::string>;

// `object` holds every key of `always`, may hold those of `sometimes`, and no other.
void expectKeys(const Json& object, const Keys& always, const Keys& sometimes = {}) {
    ASSERT_TRUE(object.is_object()) << object;
    // Finds the keys that are missing; the loop after it goes the other way and finds keys too
    // many or of the wrong kind.
    for (const auto& [key, kinds] : always) EXPECT_TRUE(object.contains(key)) << key;
    for (const auto& [key, value] : object.items()) {
        const auto documented = always.contains(key) ? always.find(key) : sometimes.find(key);
        ASSERT_NE(documented, sometimes.end()) << "undocumented key " << key;
        // The bars on both sides make a kind match only as a whole word: "integer|null" becomes
        // "|integer|null|", in which "|null|" is found. An integer does not pass for "number", so
        // a key of that kind must be written with a fraction or an exponent.
        EXPECT_NE(("|" + documented->second + "|").find("|" + kindOf(value) + "|"),
                  std::string::npos)
            << key << " holds " << value;
    }
}

const Keys reportKeys = {{"formatVersion", "integer"},
                         {"version", "string"},
                         {"mode", "string"},
                         {"options", "object"},
                         {"started", "string"},
                         {"startedEpoch", "integer"},
                         {"finished", "string|null"},
                         {"finishedEpoch", "integer|null"},
                         {"durationMs", "integer|null"},
                         {"result", "string"},
                         {"exitCode", "integer|null"},
                         {"error", "string|null"},
                         {"failure", "object|null"},
                         {"rolledBack", "boolean|null"},
                         {"tablesCompleted", "integer"},
                         {"tables", "array"}};
const Keys optionalReportKeys = {{"sequencesReset", "array"},
                                 {"estimatedSeconds", "number|null"},
                                 {"problems", "array"},
                                 {"warnings", "array"}};
const Keys optionKeys = {{"check", "boolean"},
                         {"verify", "boolean"},
                         {"singleTransaction", "boolean"},
                         {"inserts", "boolean"},
                         {"dryRun", "boolean"},
                         {"resetSequences", "boolean"},
                         {"lockWaitTimeout", "integer|null"},
                         {"report", "string|null"}};
const Keys tableKeys = {
    {"name", "string"},          {"rowsRead", "integer"},        {"rowsSent", "integer"},
    {"rowsMigrated", "integer"}, {"durationMs", "integer|null"}, {"verified", "boolean|null"}};
const Keys checkTableKeys = {{"name", "string"},
                             {"rowsRead", "integer"},
                             {"rowsSent", "integer"},
                             {"rowsMigrated", "integer"},
                             {"durationMs", "integer|null"},
                             {"verified", "boolean|null"},
                             {"rowsToCopy", "integer|null"},
                             {"problems", "array"}};
const Keys failureKeys = {
    {"side", "string"}, {"dataSource", "string"}, {"table", "string"},      {"row", "integer"},
    {"rows", "object"}, {"sqlState", "string"},   {"nativeCode", "integer"}};

// The report holds the keys the README lists, of the kinds it says.
void expectDocumentedReport(const Json& report) {
    // Adds the whole report to the message of any check that fails below, including those in
    // `expectKeys`.
    SCOPED_TRACE(report.dump());
    expectKeys(report, reportKeys, optionalReportKeys);
    expectKeys(report["options"], optionKeys);
    // The mode written in the report itself chooses the table keys, so the same function serves
    // copying runs and checks.
    const bool checking = report["mode"] == "check";
    for (const Json& table : report["tables"])
        expectKeys(table, checking ? checkTableKeys : tableKeys);
    if (!report["failure"].is_null()) {
        expectKeys(report["failure"], {{"message", "string"}}, failureKeys);
        if (report["failure"].contains("rows"))
            expectKeys(report["failure"]["rows"], {{"first", "integer"}, {"last", "integer"}});
    }
    // Equality in both directions: a check must have these two keys, and another run must not have
    // them.
    EXPECT_EQ(report.contains("estimatedSeconds"), checking);
    EXPECT_EQ(report.contains("problems"), checking);
}

// The failure as expected, its message only from its start.
void expectFailure(const Json& failure, const Json& expected) {
    if (expected.is_null()) {
        EXPECT_TRUE(failure.is_null()) << failure;
        return;
    }
    // The message is compared by its start and then overwritten with the expected text in this
    // copy. The final comparison is therefore exact for the rest: a missing, extra or different
    // key such as `row` or `nativeCode` fails.
    Json found = failure;
    const std::string message = failure.value("message", "");
    EXPECT_TRUE(message.starts_with(expected["message"].get<std::string>())) << message;
    found["message"] = expected["message"];
    EXPECT_EQ(found, expected);
}

// The whole seconds since the epoch of a time in UTC such as 2026-12-19T03:47:39.123Z.
long long epochOf(const std::string& utc) {
    std::tm t{};
    std::istringstream(utc) >> std::get_time(&t, "%Y-%m-%dT%H:%M:%S");
    return static_cast<long long>(timegm(&t));
}

// 1,500 LoadedPositions rows, PosID 1200 refused by the destination.
void refusedInSecondBatch(Scenario& s) {
    // The sample itself brings the two rows that make up the 1,500.
    s.source(moreLoadedPositions(1498));
    // A CHECK constraint makes the server itself refuse the row, with SQL state 23514, which the
    // endings that use this function expect.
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
        Json error;    // null, or the text's start
        Json failure;  // null, or the object, its message from the start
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
         nullptr,
         [](const Json& report) {
             EXPECT_EQ(report["options"], Json({{"check", false},
                                                {"verify", false},
                                                {"singleTransaction", false},
                                                {"inserts", false},
                                                {"dryRun", false},
                                                {"resetSequences", false},
                                                {"lockWaitTimeout", nullptr},
                                                {"report", "report.json"}}));
             EXPECT_EQ(report["tablesCompleted"], 22);
             for (const Json& table : report["tables"]) {
                 EXPECT_FALSE(table["durationMs"].is_null());
                 EXPECT_TRUE(table["verified"].is_null());
             }
             EXPECT_FALSE(report.contains("sequencesReset"));
         }},
        {"completed, sequences reset",
         [](Scenario& s) {
             s.destination(
                 "ALTER TABLE \"ExportOrder\" ALTER \"ID\" ADD GENERATED BY DEFAULT "
                 "AS IDENTITY;");
         },
         {"--reset-sequences"},
         nullptr,
         0,
         "default",
         "completed",
         nullptr,
         nullptr,
         nullptr,
         [](const Json& report) {
             const Json reset = {{"sequence", "\"ExportOrder_ID_seq\""},
                                 {"table", "ExportOrder"},
                                 {"column", "ID"},
                                 {"nextValue", 3}};
             EXPECT_EQ(report["sequencesReset"], Json::array({reset}));
             EXPECT_EQ(report["options"]["resetSequences"], true);
         }},
        {"completed, verified, in one transaction",
         nothing,
         {"--verify", "--single-transaction", "--lock-wait-timeout", "60"},
         nullptr,
         0,
         "single-transaction",
         "completed",
         nullptr,
         nullptr,
         false,
         [](const Json& report) {
             EXPECT_EQ(report["options"], Json({{"check", false},
                                                {"verify", true},
                                                {"singleTransaction", true},
                                                {"inserts", false},
                                                {"dryRun", false},
                                                {"resetSequences", false},
                                                {"lockWaitTimeout", 60},
                                                {"report", "report.json"}}));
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
         {{"message", "Error: Configuration file does not exist"}},
         nullptr,
         [](const Json& report) { EXPECT_EQ(report["tablesCompleted"], 0); }},
        {"row that refers to a row that was not copied",
         [](Scenario& s) { s.source("UPDATE OrdersInPool SET PoolID = 7 WHERE OrderID = 71;"); },
         {},
         nullptr,
         3,
         "default",
         "failed",
         "invalid map<K, T> key",
         {{"table", "OrdersInPool"}, {"row", 2}, {"message", "invalid map<K, T> key"}},
         nullptr,
         [](const Json& report) {
             EXPECT_EQ(report["tablesCompleted"], 16);
             EXPECT_FALSE(tableNamed(report, "OrdersInPool")["durationMs"].is_null());
             EXPECT_TRUE(tableNamed(report, "GroupStopOrders")["durationMs"].is_null());
         }},
        {"row the destination refuses",
         refusedInSecondBatch,
         {},
         nullptr,
         2,
         "default",
         "failed",
         "SQL Error: State = 23514 ",
         {{"table", "LoadedPositions"},
          {"row", 1200},
          {"sqlState", "23514"},
          {"nativeCode", 1},
          {"message", "SQL Error: State = 23514 "}},
         nullptr,
         [](const Json& report) {
             EXPECT_EQ(tableNamed(report, "LoadedPositions")["rowsMigrated"], 1199);
         }},
        {"interrupted mid-table",
         [](Scenario& s) { s.source(moreLoadedPositions(199998)); },
         {},
         [](Scenario& s, ChildProcess& program) {
             waitForRows(s, "LoadedPositions", 1000);
             // While a run goes on, its report says so: no earlier run's can pass for its own.
             EXPECT_EQ(Json::parse(fileBytes(s.dir() + "/" + reportName))["result"], "running");
             program.signal(SIGINT);
         },
         128 + SIGINT,
         "default",
         "interrupted",
         "Interrupted by SIGINT",
         {{"table", "LoadedPositions"}, {"message", "Interrupted by SIGINT"}},
         nullptr,
         [](const Json& report) {
             EXPECT_EQ(report["tablesCompleted"], 9);
             EXPECT_GE(tableNamed(report, "LoadedPositions")["rowsMigrated"], 1000);
             EXPECT_TRUE(tableNamed(report, "RatingAgencies")["durationMs"].is_null());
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
         {{"table", "LoadedPositions"},
          {"row", 1200},
          {"sqlState", "23514"},
          {"nativeCode", 1},
          {"message", "SQL Error: State = 23514 "}},
         true,
         [](const Json& report) {
             // As the log counts them: none, the first COPY held the refused row.
             EXPECT_EQ(tableNamed(report, "LoadedPositions")["rowsSent"], 0);
             // Sent, and rolled back.
             EXPECT_EQ(tableNamed(report, "SystemData")["rowsSent"], 2);
             for (const Json& table : report["tables"]) EXPECT_EQ(table["rowsMigrated"], 0);
         }},
        {"refused on the COPY session before the rows",
         [](Scenario& s) { s.destination("ALTER TABLE \"RatingScales\" RENAME TO \"Off\";"); },
         {"--single-transaction"},
         nullptr,
         2,
         "single-transaction",
         "failed",
         "SQL Error: State = 42P01 ",
         {{"table", "RatingScales"},
          {"sqlState", "42P01"},
          {"nativeCode", 1},
          {"message", "SQL Error: State = 42P01 "}},
         true,
         [](const Json& report) { EXPECT_EQ(report["tablesCompleted"], 11); }},
        {"source that cannot be connected to",
         [](Scenario& s) {
             s.ini("[DBSource]\ndb_connection_name=no_such_source\ndb_connection_login=sa\n");
         },
         {},
         nullptr,
         2,
         "default",
         "failed",
         "Error: Cannot connect to the source data source \"no_such_source\" as \"sa\": SQL "
         "Error: State = IM002 ",
         {{"side", "source"},
          {"dataSource", "no_such_source"},
          {"sqlState", "IM002"},
          {"nativeCode", 0},
          {"message", "SQL Error: State = IM002 "}},
         nullptr,
         nullptr},
        {"destination that cannot be connected to",
         [](Scenario& s) { s.dsn("dv_destination")["Port"] = "1"; },
         {"--single-transaction"},
         nullptr,
         2,
         "single-transaction",
         "failed",
         "Error: Cannot connect to the destination data source \"dv_destination\" as \"" +
             std::string(PgCluster::login) + "\": SQL Error: State = 08001 ",
         {{"side", "destination"},
          {"dataSource", "dv_destination"},
          {"sqlState", "08001"},
          {"nativeCode", 101},
          {"message", "SQL Error: State = 08001 "}},
         // Never begun.
         false,
         nullptr},
        {"check, ready",
         nothing,
         {"--check"},
         nullptr,
         0,
         "check",
         "ready",
         nullptr,
         nullptr,
         nullptr,
         [](const Json& report) {
             EXPECT_EQ(report["options"]["check"], true);
             EXPECT_GE(report["estimatedSeconds"], 0);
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
         nullptr,
         [](const Json& report) {
             EXPECT_TRUE(report["estimatedSeconds"].is_null());
             for (const Json& table : report["tables"])
                 EXPECT_EQ(table["problems"].empty(), table["name"] != "ExportOrder") << table;
             EXPECT_EQ(report["problems"], tableNamed(report, "ExportOrder")["problems"]);
         }},
    };
    const std::regex utcTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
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
        EXPECT_TRUE(text.starts_with("{\n  \"formatVersion\": 2,\n")) << text;
        const Json report = Json::parse(text);
        expectDocumentedReport(report);
        EXPECT_EQ(report["version"], "1.4.0");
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
        expectFailure(report["failure"], e.failure);
        const std::string started = report["started"], finished = report["finished"];
        EXPECT_TRUE(std::regex_match(started, utcTime)) << started;
        EXPECT_TRUE(std::regex_match(finished, utcTime)) << finished;
        EXPECT_LE(started, finished);
        EXPECT_EQ(report["startedEpoch"], epochOf(started));
        EXPECT_EQ(report["finishedEpoch"], epochOf(finished));
        EXPECT_GE(report["durationMs"], 0);
        if (e.mode != std::string("check"))
            expectTablesAsLogged(report["tables"], r, e.rolledBack == true);
        if (e.more) e.more(report);
    }
}

// While a run goes on its report says "running", with the tables copied so
// far, and is rewritten after each and while a long table is copied, with
// that table's rows so far; at the end it tells how the run ended.
TEST(Report, RunningRunIsReportedAfterEachTableAndDuringALongOne) {
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql") + moreLoadedPositions(998));
    // A thousand rows that take four seconds at least: the report is read while they are copied.
    s.dsn("dv_source")["SlowFetchMs"] = "4";
    s.dsn("dv_source")["SlowFetchMatch"] = "[LoadedPositions]";
    // Each report read while LoadedPositions, the tenth table, was under way.
    std::vector<Json> during;
    const RunResult r = s.runWhile(
        [&](ChildProcess& program) {
            waitForLog(s, "Start migrate LoadedPositions table");
            while (program.running()) {
                const Json report =
                    Json::parse(fileBytes(s.dir() + "/" + reportName), nullptr, false);
                if (!report.is_object() || report["tablesCompleted"] != 9) break;
                during.push_back(report);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        },
        {"--verify", "--report", reportName});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    const Json final = Json::parse(fileBytes(s.dir() + "/" + reportName));
    ASSERT_FALSE(during.empty());
    std::vector<std::uint64_t> rowsRead;
    for (const Json& running : during) {
        SCOPED_TRACE(running.dump());
        expectDocumentedReport(running);
        EXPECT_EQ(running["result"], "running");
        for (const char* unknown :
             {"finished", "finishedEpoch", "durationMs", "exitCode", "error", "failure"})
            EXPECT_TRUE(running[unknown].is_null()) << unknown;
        EXPECT_EQ(running["started"], final["started"]);
        ASSERT_EQ(running["tables"].size(), 22u);
        for (std::size_t t = 0; t < 22; ++t) {
            const Json& table = running["tables"][t];
            if (t < 9) {
                // As the run ended with them.
                EXPECT_EQ(table["rowsMigrated"], final["tables"][t]["rowsMigrated"]);
                EXPECT_EQ(table["durationMs"], final["tables"][t]["durationMs"]);
            } else if (t > 9) {
                EXPECT_EQ(table["rowsRead"], 0);
            }
            // The table under way has no time yet.
            if (t >= 9) {
                EXPECT_TRUE(table["durationMs"].is_null()) << table;
            }
            EXPECT_TRUE(table["verified"].is_null());
        }
        const Json& underWay = running["tables"][9];
        EXPECT_LE(underWay["rowsMigrated"], underWay["rowsRead"]);
        if (rowsRead.empty() || rowsRead.back() != underWay["rowsRead"])
            rowsRead.push_back(underWay["rowsRead"]);
    }
    // The long table's rows as it was copied: more at each rewrite, never all.
    EXPECT_GE(rowsRead.size(), 3u) << "rows read: " << testing::PrintToString(rowsRead);
    EXPECT_TRUE(std::is_sorted(rowsRead.begin(), rowsRead.end()));
    EXPECT_LT(rowsRead.back(), 1000u);
    EXPECT_EQ(final["result"], "completed");
    EXPECT_EQ(final["tablesCompleted"], 22);
    EXPECT_EQ(tableNamed(final, "LoadedPositions")["rowsRead"], 1000);
    EXPECT_EQ(tableNamed(final, "LoadedPositions")["verified"], true);
}

// Ctrl-C at a password prompt ends the run there, as without a report, and
// the report tells of it.
TEST(Report, CtrlCAtAPromptIsReported) {
    Scenario s;
    s.standardSchemas();
    // The program runs on a terminal here, since the prompt, the echo and Ctrl-C are a matter of
    // the terminal.
    TerminalProcess t(s.programOptions({programPath(), "--report", reportName}));
    ASSERT_TRUE(t.waitFor("Enter the password for source database: ")) << t.output();
    // The character Ctrl-C sends; the terminal turns it into SIGINT for the program in the
    // foreground.
    t.type("\x03");
    EXPECT_EQ(t.finish(), 128 + SIGINT) << t.output();
    // Echo is off while a password is typed. It must be on again after the signal, or the user's
    // shell would show nothing of what is typed next.
    EXPECT_TRUE(t.echoing());
    // The terminal shows "\n" as "\r\n". The first one ends the prompt's line, so the message
    // starts on a line of its own.
    EXPECT_EQ(t.output(), "Enter the password for source database: \r\nInterrupted by SIGINT\r\n");
    EXPECT_EQ(logMessages(fileBytes(s.dir() + "/dv_db_migrate.log")),
              std::vector<std::string>{"Interrupted by SIGINT"});

    const Json report = Json::parse(fileBytes(s.dir() + "/" + reportName));
    EXPECT_EQ(report["result"], "interrupted");
    EXPECT_EQ(report["exitCode"], 128 + SIGINT);
    EXPECT_EQ(report["error"], "Interrupted by SIGINT");
    // No table had been begun, so the failure holds the message and nothing else.
    EXPECT_EQ(report["failure"], Json({{"message", "Interrupted by SIGINT"}}));
    for (const Json& table : report["tables"]) EXPECT_TRUE(table["durationMs"].is_null());
}

// Whether the report, once there is one, holds `value` at `key`.
bool reportSays(Scenario& s, const std::string& key, const Json& value) {
    // The arguments mean no callback and no exceptions: text that is not valid JSON gives a
    // discarded value, which is not an object, and the answer is false. The function can therefore
    // be polled while the report does not exist in full.
    const Json report = Json::parse(fileBytes(s.dir() + "/" + reportName), nullptr, false);
    // A missing key is read as null, so asking for null would also be true when the key is absent.
    return report.is_object() && report.value(key, Json()) == value;
}

// A completed run whose report cannot be put in place does not end as a
// success: a script waiting for the report would read nothing.
TEST(Report, ReportThatCannotBePutInPlaceFailsACompletedRun) {
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    // The last table waits for this lock, so the report's path can be taken meanwhile.
    const auto lock = TestBed::instance().cluster().session(s.database());
    // This mode conflicts with any other use of the table, so the program has to wait at
    // ExportOrder until the COMMIT below. It must be taken before the run starts.
    lock->exec("BEGIN; LOCK TABLE \"ExportOrder\" IN ACCESS EXCLUSIVE MODE;");
    const RunResult r = s.runWhile(
        [&](ChildProcess&) {
            // The report of the tables before it is written before it waits.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // 21 of the 22 tables means that only the locked one is left. The deadline keeps a run
            // that never gets there from hanging the test.
            while (!reportSays(s, "tablesCompleted", 21) &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // A file cannot be renamed over a folder, and the entry inside keeps this one from
            // being replaced as an empty folder would be.
            fs::remove(s.dir() + "/" + reportName);
            fs::create_directories(s.dir() + "/" + reportName + "/taken");
            // Released only when the path is taken; earlier, the last table could be copied and
            // the final report written before the folder is there.
            lock->exec("COMMIT;");
        },
        {"--report", reportName});
    EXPECT_EQ(r.exitCode, 2);
    // `rfind` with position 0 tests for a prefix. The system's reason after the colon is left
    // open.
    EXPECT_EQ(r.err.rfind("Error: Can't write report file report.json: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(s.dir() + "/" + reportName + ".tmp"));
    // The rows are all there: the exit code tells of the missing report, not of an incomplete
    // copy.
    expectCompleteDestination(s, 2);
}

// What is in a scenario's folder: each entry's name, kind, and where a link
// leads; but the data sources, which each run writes anew.
std::map<std::string, std::string> entries(const std::string& dir) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() == "odbc.ini") continue;
        // `symlink_status` looks at the entry itself and does not follow a link, so a link is not
        // mistaken for the file it leads to.
        const fs::file_type kind = entry.symlink_status().type();
        // A link to "kept" is recorded as the number of its kind, a space and "kept"; other
        // entries as the number alone. Contents are not recorded, so the tests compare those
        // separately.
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
        // Relative to the scenario's folder, and given to the program exactly like this.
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
             // The structure starts as zeros and the copy leaves out the last byte, so the path in
             // it ends with a null character.
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             // Binding is what creates the socket's entry in the folder. The entry stays when the
             // descriptor is closed.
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
             // The link's target is relative and so is looked up in the link's own folder. The
             // known bytes show afterwards whether anything was written through it.
             std::ofstream(path + ".kept") << "kept";
             fs::create_symlink("r.json.kept", path);
             return true;
         }},
        {"a link to nothing yet", "r.json", "Error: Report file r.json is a symbolic link\n",
         [](const std::string& path) {
             // Writing through this link would create r.json.later, which the comparison of the
             // folder's entries would show.
             fs::create_symlink("r.json.later", path);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        // Only the configuration is set up, with no schemas or rows, as the run must stop before
        // it needs them.
        s.standardIni();
        if (!c.arrange(s.dir() + "/" + c.path)) {
            // A machine that forbids the preparation skips the case and says why, instead of
            // failing the test.
            std::cout << "not tried here (" << c.what << "): " << std::strerror(errno) << "\n";
            continue;
        }
        // Taken after `arrange`, so what was put at the path is part of what must stay.
        const auto before = entries(s.dir());
        const std::string ini = fileBytes(s.dir() + "/dv_migrate.ini");
        const RunResult r = s.run(s.passwords(), {"--report", c.path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        // The refusal must not even create a log; the message goes to standard output only.
        EXPECT_FALSE(r.log);
        EXPECT_EQ(entries(s.dir()), before);
        EXPECT_EQ(fileBytes(s.dir() + "/dv_migrate.ini"), ini);
        // True only for the case that links to an existing file.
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
    // The link leads to the file "kept" beside it. Opening this path for writing in the usual way
    // would overwrite that file.
    fs::create_symlink("kept", s.dir() + "/" + reportName + ".tmp");
    // Taken with the link in place, so the link itself is expected to be there, unchanged, after
    // the run.
    auto expected = entries(s.dir());
    const RunResult r = s.run(s.passwords(), {"--report", reportName});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(fileBytes(s.dir() + "/" + reportName))["result"], "completed");
    EXPECT_EQ(fileBytes(s.dir() + "/kept"), "kept");
    // A run may add exactly two entries, the report and the log, both regular files. The
    // comparison below therefore also finds a temporary left behind under any other name.
    expected[reportName] = std::to_string(static_cast<int>(fs::file_type::regular));
    expected["dv_db_migrate.log"] = expected[reportName];
    EXPECT_EQ(entries(s.dir()), expected);
}

}  // namespace
