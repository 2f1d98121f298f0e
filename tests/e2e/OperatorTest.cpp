// What a hurried operator does to a run: Ctrl-C and signals, a full disk,
// two starts at once, hostile files and settings, a server that never
// answers. Each ends with a clear message, and the log and the destination
// still agree.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"
#include "Terminal.h"

using namespace testbed;
namespace fs = std::filesystem;

namespace {

const std::string sourcePrompt = "Enter the password for source database: ";
const std::string destinationPrompt = "Enter the password for destination database: ";

// Both sides hold the sample database, and the source `extra` more LoadedPositions.
void sampleWith(Scenario& s, long extra = 0) {
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    if (extra) s.source(moreLoadedPositions(extra));
}

TEST(Operator, EchoIsOnAgainAfterACompletedRunAndAfterCtrlCOrCtrlBackslashAtAPrompt) {
    Scenario s;
    sampleWith(s);
    {
        TerminalProcess t(s.programOptions());
        ASSERT_TRUE(t.waitFor(sourcePrompt)) << t.output();
        EXPECT_FALSE(t.echoing());
        t.type("x\n");
        ASSERT_TRUE(t.waitFor(destinationPrompt)) << t.output();
        t.type(TestBed::instance().cluster().password() + "\n");
        EXPECT_EQ(t.finish(), 0) << t.output();
        EXPECT_TRUE(t.echoing());
    }
    for (const auto& [key, signal] : {std::pair{"\x03", SIGINT}, std::pair{"\x1c", SIGQUIT}}) {
        SCOPED_TRACE(signal);
        TerminalProcess t(s.programOptions());
        ASSERT_TRUE(t.waitFor(sourcePrompt)) << t.output();
        EXPECT_FALSE(t.echoing());
        t.type(key);
        EXPECT_EQ(t.finish(), 128 + signal) << t.output();
        EXPECT_TRUE(t.echoing());
    }
}

TEST(Operator, EchoIsOnWhileStoppedByCtrlZAndOffAgainOnceItGoesOn) {
    Scenario s;
    sampleWith(s);
    TerminalProcess t(s.programOptions());
    ASSERT_TRUE(t.waitFor(sourcePrompt)) << t.output();
    t.type("\x1a");
    ASSERT_TRUE(TerminalProcess::waitUntil([&] { return t.stopped(); })) << t.output();
    EXPECT_TRUE(t.echoing());
    // Going on, as after `fg`, it asks on with echo off, and the run completes.
    t.resume();
    ASSERT_TRUE(TerminalProcess::waitUntil([&] { return !t.echoing(); }));
    t.type("typed-after-fg\n");
    ASSERT_TRUE(t.waitFor(destinationPrompt)) << t.output();
    t.type(TestBed::instance().cluster().password() + "\n");
    EXPECT_EQ(t.finish(), 0) << t.output();
    EXPECT_EQ(t.output().find("typed-after-fg"), std::string::npos) << t.output();
    EXPECT_TRUE(t.echoing());
    expectCompleteDestination(s, 2);
}

// The PosIDs that the log's LoadedPositions row lines name, in order.
std::vector<std::string> loggedPositions(const std::vector<std::string>& entries) {
    std::vector<std::string> ids;
    const std::string field = "[PosID] = ";
    for (const auto& entry : tableEntries(entries, "LoadedPositions")) {
        if (entry.rfind("insert row(", 0) != 0) continue;
        const auto at = entry.find(field) + field.size();
        ids.push_back(entry.substr(at, entry.find(',', at) - at));
    }
    return ids;
}

TEST(Operator, SignalMidCopyStopsAtARowBoundaryAndARerunCompletes) {
    constexpr long extra = 1998;  // 2,000 rows with the sample's two
    struct Case {
        int signal;
        std::string name;
    };
    for (const Case& c :
         {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        Scenario s;
        sampleWith(s, extra);
        // A source that gives its rows slowly: the signal comes within the first ones.
        s.dsn("dv_source")["SlowFetchMs"] = "2";
        s.dsn("dv_source")["SlowFetchMatch"] = "[LoadedPositions]";
        const RunResult r = s.runWhile([&](ChildProcess& program) {
            waitForRows(s, "LoadedPositions", 10);
            program.signal(c.signal);
        });

        EXPECT_EQ(r.exitCode, 128 + c.signal);
        EXPECT_EQ(r.err, "Interrupted by " + c.name + "\n");
        ASSERT_TRUE(r.log);
        const auto entries = logMessages(*r.log);
        EXPECT_EQ(entries.back(), "Interrupted by " + c.name);
        // Every row the destination holds has its line, and no line names a row it lacks.
        const auto logged = loggedPositions(entries);
        EXPECT_GE(logged.size(), 10u);
        EXPECT_LT(logged.size(), static_cast<std::size_t>(extra + 2));
        Rows held = s.query("SELECT \"PosID\" FROM \"LoadedPositions\" ORDER BY \"PosID\"");
        std::vector<std::string> heldIds;
        for (const auto& row : held) heldIds.push_back(row[0]);
        EXPECT_EQ(heldIds, logged);
        expectNothingSilentlyLost(s, r);

        s.dsn("dv_source").erase("SlowFetchMs");
        expectCompleteCopy(s, 2 + extra);
    }
}

// A small tmpfs mounted for the test's life; mounting needs root's rights.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& path) : path(path) {
        fs::create_directory(path);
        mounted = geteuid() == 0 && mount("dv-small", path.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (!mounted) why = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted = false;
    std::string why;

private:
    std::string path;
};

// The row named is the first whose line the log lacks, in every mode: a
// batch's lines go in one write, which goes in whole or not at all.
TEST(Operator, LogOnAFullFileSystemEndsTheRunWithTheRowWhoseLineDidNotFit) {
    const std::vector<std::string> modes[] = {
        {}, {"--single-transaction"}, {"--single-transaction", "--inserts"}};
    for (const auto& arguments : modes) {
        SCOPED_TRACE(arguments.empty() ? "default" : arguments.back());
        Scenario s;
        sampleWith(s, 20000);
        SmallFileSystem small(s.dir() + "/small");
        if (!small.mounted)
            GTEST_SKIP() << "needs root and the right to mount a tmpfs: " << small.why;
        fs::create_symlink(s.dir() + "/small/dv_db_migrate.log", s.dir() + "/dv_db_migrate.log");
        const std::string before = destinationState(s);

        const RunResult r = s.run(s.passwords(), arguments);
        EXPECT_EQ(r.exitCode, 2);
        ASSERT_TRUE(r.log);
        // Whole entries only.
        const auto entries = logMessages(*r.log);
        EXPECT_EQ(entries.back().back(), '\n');
        const long logged = static_cast<long>(loggedPositions(entries).size());
        EXPECT_GT(logged, 0);
        const std::string error = "Error: row " + std::to_string(logged + 1) +
                                  " in LoadedPositions: Can't write log file: No space left on "
                                  "device\n";
        if (arguments.empty()) {
            EXPECT_EQ(r.err, error);
            EXPECT_EQ(count(s, "LoadedPositions"), logged + 1);
        } else {
            EXPECT_EQ(r.err, error + "Rolled back: the destination is unchanged\n");
            EXPECT_EQ(destinationState(s), before);
        }
    }
}

// Emptied by hand mid-run, the log goes on from its new start, with no hole
// of NUL bytes where the entries were.
TEST(Operator, LogEmptiedByHandMidRunGoesOnFromItsStart) {
    Scenario s;
    sampleWith(s, 20000);
    const RunResult r = s.runWhile([&](ChildProcess&) {
        waitForRows(s, "LoadedPositions", 1000);
        std::ofstream(s.dir() + "/dv_db_migrate.log", std::ios::trunc);
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(r.log);
    EXPECT_EQ(r.log->find('\0'), std::string::npos);
    const auto entries = logMessages(*r.log);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().rfind("Complete migrate ExportOrder table.", 0), 0u);
    expectCompleteDestination(s, 2 + 20000);
}

TEST(Operator, SecondRunStartedMeanwhileStopsBeforeTouchingAnything) {
    constexpr long extra = 1998;
    struct Case {
        const char* what;
        bool ownFolder;
        std::string out;
    };
    const Case cases[] = {
        {"same folder", false, "Error: Another migration is running in this folder\n"},
        {"same destination", true,
         prompts + "Error: Another migration is running on the destination database\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        sampleWith(s, extra);
        // A first run that spends seconds on its LoadedPositions, however loaded the machine.
        s.dsn("dv_source")["SlowFetchMs"] = "2";
        s.dsn("dv_source")["SlowFetchMatch"] = "[LoadedPositions]";
        // The other folder's source differs: a copy of it would show in the destination.
        Scenario other;
        other.source(sqlFile("source_schema.sql") + sqlFile("sample_source.sql"));
        other.dsn("dv_destination") = s.destinationDsn();
        RunResult second;
        const RunResult first = s.runWhile([&](ChildProcess&) {
            waitForRows(s, "LoadedPositions", 10);
            second = c.ownFolder ? other.run() : s.run();
        });

        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.out, c.out);
        EXPECT_EQ(second.err, "");
        if (c.ownFolder) {
            ASSERT_TRUE(second.log);
            EXPECT_EQ(logMessages(*second.log),
                      std::vector<std::string>{"Error: Another migration is running on the "
                                               "destination database"});
        }
        EXPECT_EQ(first.exitCode, 0) << first.err;
        ASSERT_TRUE(first.log);
        EXPECT_EQ(logMessages(*first.log).back().rfind("Complete migrate ExportOrder table.", 0),
                  0u);
        expectNothingSilentlyLost(s, first);
        expectCompleteDestination(s, 2 + extra);
    }
}

// Settings that would change the statements, and files that would block.
struct Hostile {
    const char* what;
    std::function<void(Scenario&)> arrange;
    std::string out;                  // standard output after the prompts, if they came
    std::vector<std::string> logged;  // the log's entries; none when the log is left alone
    std::string input = "";           // the passwords typed, when not the usual ones
    std::vector<std::string> arguments = {};
};

TEST(Operator, HostileSettingsAndFilesAreRefusedAndChangeNothing) {
    const std::string schemaRefused = "Error: db_schema of section ";
    const std::string timeoutRefused = "Error: db_login_timeout of section ";
    const Hostile cases[] = {
        {"SQL after the source schema",
         [](Scenario& s) {
             s.standardIni("dbo.[SystemData]; DELETE FROM [SystemData]; --", "public");
         },
         prompts + schemaRefused + "DBSource is not a plain or quoted identifier\n",
         {schemaRefused + "DBSource is not a plain or quoted identifier"}},
        {"SQL after the destination schema",
         [](Scenario& s) {
             s.standardIni("dbo", "public.\"SystemData\"; CREATE TABLE public.pwned(); --");
         },
         prompts + schemaRefused + "DBDestination is not a plain or quoted identifier\n",
         {schemaRefused + "DBDestination is not a plain or quoted identifier"}},
        {"quote inside a quoted destination schema",
         [](Scenario& s) { s.standardIni("dbo", "'\"pub\"\"lic\"'"); },
         prompts + schemaRefused + "DBDestination is not a plain or quoted identifier\n",
         {schemaRefused + "DBDestination is not a plain or quoted identifier"}},
        {"brackets on the destination",
         [](Scenario& s) { s.standardIni("dbo", "[public]"); },
         prompts + schemaRefused + "DBDestination is not a plain or quoted identifier\n",
         {schemaRefused + "DBDestination is not a plain or quoted identifier"}},
        {"schema starting with a digit",
         [](Scenario& s) { s.standardIni("1dbo", "public"); },
         prompts + schemaRefused + "DBSource is not a plain or quoted identifier\n",
         {schemaRefused + "DBSource is not a plain or quoted identifier"}},
        {"login timeout of no seconds on the source",
         [](Scenario& s) { s.standardIni("dbo\ndb_login_timeout=0", "public"); },
         prompts + timeoutRefused + "DBSource is not a whole number of seconds from 1 to 3600\n",
         {timeoutRefused + "DBSource is not a whole number of seconds from 1 to 3600"}},
        {"login timeout that is not a number on the destination",
         [](Scenario& s) { s.standardIni("dbo", "public\ndb_login_timeout=soon"); },
         prompts + timeoutRefused +
             "DBDestination is not a whole number of seconds from 1 to 3600\n",
         {timeoutRefused + "DBDestination is not a whole number of seconds from 1 to 3600"}},
        {"configuration that is a FIFO",
         [](Scenario& s) {
             fs::remove(s.dir() + "/dv_migrate.ini");
             ASSERT_EQ(mkfifo((s.dir() + "/dv_migrate.ini").c_str(), 0600), 0);
         },
         "Error: Configuration file is not a regular file\n",
         {}},
        {"configuration that is a link to an endless device",
         [](Scenario& s) {
             fs::remove(s.dir() + "/dv_migrate.ini");
             fs::create_symlink("/dev/zero", s.dir() + "/dv_migrate.ini");
         },
         "Error: Configuration file is not a regular file\n",
         {}},
        {"configuration that is a loop of links",
         [](Scenario& s) {
             fs::remove(s.dir() + "/dv_migrate.ini");
             fs::create_symlink("dv_migrate.ini", s.dir() + "/dv_migrate.ini");
         },
         "Error: Configuration file cannot be read: Too many levels of symbolic links\n",
         {}},
        {"configuration over 1 MiB",
         [](Scenario& s) {
             std::ofstream(s.dir() + "/dv_migrate.ini", std::ios::app)
                 << std::string(1 << 20, ';') << "\n";
         },
         "Error: Configuration file is larger than 1 MiB\n",
         {}},
        {"password of 65,549 bytes",
         [](Scenario&) {},
         prompts + "Error: The password for data source dv_destination is longer than 15840 "
                   "bytes\n",
         {"Error: The password for data source dv_destination is longer than 15840 bytes"},
         "x\n" + std::string(65536, 'p') + "password-tail\n"},
        {"password a byte too long, in one transaction",
         [](Scenario&) {},
         prompts + "Error: The password for data source dv_destination is longer than 15840 "
                   "bytes\n",
         {"Error: The password for data source dv_destination is longer than 15840 bytes"},
         "x\n" + std::string(15841, '}') + "\n",
         {"--single-transaction"}},
        // The driver would log in with the part before the NUL.
        {"password with a NUL byte",
         [](Scenario&) {},
         prompts + "Error: The password for data source dv_destination holds a NUL byte\n",
         {"Error: The password for data source dv_destination holds a NUL byte"},
         "x\n" + TestBed::instance().cluster().password() + std::string(1, '\0') + "xyz\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        sampleWith(s);
        s.destination("INSERT INTO \"SystemData\" VALUES ('dbver', '28');");
        std::ofstream(s.dir() + "/dv_db_migrate.log") << "earlier run";
        c.arrange(s);

        const RunResult r = s.run(c.input.empty() ? s.passwords() : c.input, c.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(r.log);
        if (c.logged.empty())
            EXPECT_EQ(*r.log, "earlier run");
        else
            EXPECT_EQ(logMessages(*r.log), c.logged);
        EXPECT_EQ(s.query("SELECT * FROM \"SystemData\""), (Rows{{"dbver", "28"}}));
        EXPECT_EQ(s.query("SELECT count(*) FROM pg_tables WHERE tablename = 'pwned'"),
                  (Rows{{"0"}}));
    }
}

// Input with no line end that never ends: each prompt reads a byte past the
// longest password and no more.
TEST(Operator, PasswordFromAnEndlessInputIsRefusedWithBoundedMemory) {
    Scenario s;
    sampleWith(s);
    const ProcessResult p =
        runProcess(s.programOptions({"/bin/sh", "-c", "exec \"$0\" </dev/zero", programPath()}));
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_EQ(
        p.out,
        prompts + "Error: The password for data source dv_source is longer than 15840 bytes\n");
    EXPECT_EQ(p.err, "");
    EXPECT_LT(p.peakRssKb, 64 * 1024);
}

// The longest password, of closing braces that a connection string doubles,
// beside the longest login a configuration holds: the server hears it in
// every mode, and refuses it as a wrong password. Typed with a CR LF, its CR
// is the byte past the longest, and no part of it.
TEST(Operator, LongestPasswordReachesTheServerInEveryMode) {
    for (const auto& arguments : {std::vector<std::string>{}, {"--single-transaction"}})
        for (const std::string lineEnd : {"\n", "\r\n"}) {
            SCOPED_TRACE(std::to_string(arguments.size()) +
                         (lineEnd.size() == 2 ? " CR LF" : " LF"));
            Scenario s;
            s.ini(
                "[DBSource]\ndb_connection_name=dv_source\ndb_connection_login=sa\n\n"
                "[DBDestination]\ndb_connection_name=dv_destination\ndb_connection_login=" +
                std::string(1023, 'u') + "\n");
            const RunResult r = s.run("x" + lineEnd + std::string(15840, '}') + lineEnd, arguments);
            EXPECT_EQ(r.exitCode, 2);
            ASSERT_TRUE(r.log);
            const auto entries = logMessages(*r.log);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].rfind("SQL Error: State = 08001 Code = 101", 0), 0u) << entries[0];
            EXPECT_NE(entries[0].find("password authentication failed"), std::string::npos)
                << entries[0];
        }
}

// A Windows console, or a file written on Windows, ends each line with CR LF;
// a CR that no LF follows is the password's own.
TEST(Operator, PasswordsEndAtLfOrCrLf) {
    const std::string password = TestBed::instance().cluster().password();
    struct Case {
        const char* what;
        std::string input;
        int exitCode;
    };
    const Case cases[] = {
        {"CR LF", "x\r\n" + password + "\r\n", 0},
        {"CR LF, the last line without", "x\r\n" + password, 0},
        {"a CR that ends the input", "x\n" + password + "\r", 2},
        {"a CR inside", "x\n" + password + "\rx\n", 2},
    };
    Scenario s;
    sampleWith(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = s.run(c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 2) {
            EXPECT_NE(r.err.find("password authentication failed"), std::string::npos) << r.err;
        }
    }
    expectCompleteDestination(s, 2);
}

TEST(Operator, QuotedSchemasStillWork) {
    // One pair of quotes around a value belongs to the INI file: the single
    // quotes go, the double quotes stay.
    const std::pair<const char*, const char*> schemas[] = {{"[dbo]", "'\"public\"'"},
                                                           {"'\"dbo\"'", "public"}};
    for (const auto& [source, destination] : schemas) {
        SCOPED_TRACE(source);
        Scenario s;
        sampleWith(s);
        s.standardIni(source, destination);
        expectCompleteCopy(s, 2);
    }
}

TEST(Operator, LogThatIsAFifoOrADeviceWarnsAndTheRunGoesOn) {
    const std::function<void(const std::string&)> logs[] = {
        [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
        [](const std::string& path) { fs::create_symlink("/dev/null", path); },
    };
    for (const auto& makeLog : logs) {
        Scenario s;
        sampleWith(s);
        makeLog(s.dir() + "/dv_db_migrate.log");
        const RunResult r = s.run();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind("Warning: Can't open log file\n" + prompts, 0), 0u) << r.out;
        expectCompleteDestination(s, 2);
    }
}

TEST(Operator, ConsoleThatIsClosedOrGoesAwayStopsNothing) {
    const std::string program = programPath();
    const std::string commands[] = {
        "exec \"$0\" >&-",                // standard output closed
        "\"$0\" | head -c 1 >/dev/null",  // the reader goes after the first byte
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        Scenario s;
        sampleWith(s);
        const ProcessResult p =
            runProcess(s.programOptions({"/bin/sh", "-c", command, program}), s.passwords());
        EXPECT_EQ(p.err, "");
        const auto entries = logMessages(fileBytes(s.dir() + "/dv_db_migrate.log"));
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front(), "Start migrate SystemData table\n");
        EXPECT_EQ(entries.back().rfind("Complete migrate ExportOrder table.", 0), 0u)
            << entries.back();
        expectCompleteDestination(s, 2);
    }
}

// Accepts connections (the kernel completes them for the backlog) and never answers.
class SilentServer {
public:
    SilentServer() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error(std::string("silent server: ") + std::strerror(errno));
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(fd); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port = 0;

private:
    int fd = -1;
};

TEST(Operator, ServerThatNeverAnswersGivesATimeoutError) {
    Scenario s;
    sampleWith(s);
    SilentServer silent;
    s.dsn("dv_destination")["Port"] = std::to_string(silent.port);
    // Without the setting the run would wait the default 30 seconds.
    std::ofstream(s.dir() + "/dv_migrate.ini", std::ios::app) << "db_login_timeout=1\n";
    const RunResult r = s.run();
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, prompts);
    ASSERT_TRUE(r.log);
    const auto entries = logMessages(*r.log);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rfind("SQL Error: State = 08001 Code = 101 Message = [unixODBC]", 0), 0u)
        << entries[0];
    EXPECT_NE(entries[0].find("timeout expired"), std::string::npos) << entries[0];
    EXPECT_EQ(r.err,
              "Error: Cannot connect to the destination data source \"dv_destination\" as \"" +
                  std::string(PgCluster::login) + "\": " + entries[0] + "\n");
}

}  // namespace
