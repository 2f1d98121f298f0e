// Measures the program against a bare loop through the same two data
// sources, on throwaway servers: rows per second, CPU share of wall time and
// peak memory. Run on demand; never part of the test suite.
//
//   dv_bench [rows [source]]  rows/s and CPU on both sources, or on "generic" or
//                             "mixed" only (default 100000 rows)
//   dv_bench --memory       peak RSS at 10,000 and 1,000,000 rows, with and without
//                           --verify, and the time --check takes; then at 200,000
//                           and 1,000,000 rows with --single-transaction
//   dv_bench --instructions [rows]
//                           the instructions per row of the program's default mode and
//                           of the bare loop on the generic source, counted by callgrind
//                           at rows/5 and rows (default 50000); needs valgrind
//   dv_bench --profile [rows]
//                           one --single-transaction run on the generic source
//                           (default 1000000 rows) sampled by perf: each thread's
//                           share, by library too, and the server's CPU; needs perf
//   dv_bench --log [rows]   the program with its log against the program without one
//   dv_bench --verify [rows]  what --verify adds to the copy, on both sources
//   dv_bench --single-transaction [rows [mixed-rows]]
//                           dv_migrate --single-transaction in COPY, the same with
//                           --inserts and with --verify, pgloader, psql's \copy and a
//                           bare read of the source a row and a block per fetch, in
//                           rounds that rotate: on the generic source (default
//                           1000000 rows); then in COPY against --inserts on the
//                           mixed source (default 200000 rows, at most rows);
//                           medians, ratios and the targets marked MET or NOT MET;
//                           then the peak RSS of --single-transaction at 200,000 and
//                           1,000,000 rows. With DV_BENCH_BASELINE naming another
//                           build's dv_migrate, that one runs in the same rounds too.
//                           The cluster of this mode has fsync and full-page writes
//                           on, and synchronous_commit on, so that a commit costs a
//                           flush. Needs pgloader: scripts/install-deps.sh --bench
//   dv_bench --estimate [rows [mixed-rows]]
//                           --check's estimate of a default run against that run,
//                           each check right before its run, three rounds on the
//                           generic source (default 1000000 rows), then on the
//                           mixed one (default 100000 rows); medians and the ratio.
//                           With DV_DURABLE_CLUSTER=1 in the environment, on a
//                           cluster that flushes, with synchronous_commit on
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BareLoop.h"
#include "Loaders.h"
#include "LogText.h"
#include "Scenario.h"
#include "Sources.h"
#include "TestBed.h"
#include "app/Logger.h"

using namespace testbed;

namespace {

struct Measure {
    double wall = 0, cpu = 0;
    long rssKb = 0;
    std::string out;       // what the process wrote on standard output
    double serverCpu = 0;  // what the server spent meanwhile, where measured
};

Measure timed(const ProcessOptions& options, const std::string& input, const char* what) {
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child(options);
    const ProcessResult r = child.communicate(input);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.exitCode != 0)
        throw std::runtime_error(std::string(what) + " failed (" + std::to_string(r.exitCode) +
                                 "): " + r.err.substr(0, 500));
    return {wall, r.cpuSeconds, r.peakRssKb, r.out};
}

std::string self;

Measure program(Scenario& s, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{programPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return timed(s.programOptions(argv), s.passwords(), "dv_migrate");
}

// The median round of each side.
Measure median(std::vector<Measure> m) {
    std::sort(m.begin(), m.end(), [](auto& x, auto& y) { return x.wall < y.wall; });
    return m[m.size() / 2];
}

// The median CPU seconds of the rounds, apart from their wall time.
double medianCpu(const std::vector<Measure>& m) {
    std::vector<double> cpu;
    for (const Measure& x : m) cpu.push_back(x.cpu);
    std::sort(cpu.begin(), cpu.end());
    return cpu[cpu.size() / 2];
}

const char* verdict(bool met) {
    return met ? " PASS" : " FAIL";
}

ProcessOptions bareOptions(Scenario& s, const std::string& which) {
    ProcessOptions options = s.programOptions({self, "--bare", which});
    options.env["DV_BENCH_PASSWORD"] = TestBed::instance().cluster().password();
    return options;
}

Measure bare(Scenario& s, const std::string& which) {
    return timed(bareOptions(s, which), "", "bare loop");
}

constexpr int rounds = 5;

void compare(const std::string& which, long rows) {
    Scenario s;
    s.standardSchemas();
    s.source(which == "generic" ? bench::generic(rows) : bench::mixed(rows));
    std::vector<Measure> a, b;
    // Alternated, each side first in every other round, so that neither a drift
    // of the machine nor the work the other side left the server favours either.
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) a.push_back(program(s));
        b.push_back(bare(s, which));
        if (round % 2 == 1) a.push_back(program(s));
        std::cerr << "  round " << round + 1 << ": program " << std::fixed << std::setprecision(2)
                  << a.back().wall << " s, bare loop " << b.back().wall << " s\n";
    }
    const Measure p = median(a), q = median(b);
    const double copied = static_cast<double>(rows);
    const double pCpu = medianCpu(a), qCpu = medianCpu(b);
    std::cout << std::fixed << std::setprecision(0) << which << " source, " << rows
              << " rows: program " << copied / p.wall << " rows/s, bare loop " << copied / q.wall
              << " rows/s, ratio " << std::setprecision(3) << q.wall / p.wall
              << verdict(q.wall / p.wall >= 0.97) << " (target >= 0.97)\n"
              << std::setprecision(1) << "  CPU share of wall: program " << 100 * p.cpu / p.wall
              << " %, bare loop " << 100 * q.cpu / q.wall << " %, the program's own "
              << 100 * (p.cpu - q.cpu) / p.wall << " %\n"
              << std::setprecision(2) << "  CPU per row (median): program " << 1e6 * pCpu / copied
              << " us, bare loop " << 1e6 * qCpu / copied << " us, ratio " << std::setprecision(3)
              << pCpu / qCpu << verdict(pCpu / qCpu <= 1.05) << " (target <= 1.05)\n";
}

// Microseconds per log entry of a row line's length, written by the
// program's Logger to a file beside the run: the best of a few batches.
double logEntryMicroseconds(const std::string& folder) {
    const std::string line =
        "insert row(123456): [PosID] = 123458, [PosType] = 1, [FirmID] = FIRM, "
        "[ActiveCode] = ACT, [ClientCode] = C123458, [LimitKind] = 0, [OpenBalance] = 61729;\n";
    constexpr int entries = 100000;
    double best = 1e9;
    for (int batch = 0; batch < 5; ++batch) {
        Logger log;
        if (log.openLog(folder + "/entries.log") != Logger::Opening::Opened)
            throw std::runtime_error("cannot open " + folder + "/entries.log");
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < entries; ++i) log.write(line);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        log.closeLog();
        best = std::min(best, 1e6 * seconds / entries);
    }
    std::filesystem::remove(folder + "/entries.log");
    return best;
}

// What the log costs: every entry is a write of its own. Without a log the
// program finds a folder in the log's place and goes on with the warning.
// The difference is a few per cent, less than the machine's other load moves
// a round; so the cost of one entry is also measured on its own, against the
// time of a row in the best round with the log.
void logCost(long rows) {
    Scenario s;
    s.standardSchemas();
    s.source(bench::generic(rows));
    const std::string log = s.dir() + "/dv_db_migrate.log";
    std::vector<Measure> with, without;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove_all(log);
        with.push_back(program(s));
        std::filesystem::remove_all(log);
        std::filesystem::create_directory(log);
        without.push_back(program(s));
        std::cerr << "  round " << round + 1 << ": with the log " << std::fixed
                  << std::setprecision(2) << with.back().wall << " s, without "
                  << without.back().wall << " s\n";
    }
    std::filesystem::remove_all(log);
    const auto best = [](const std::vector<Measure>& m) {
        return *std::min_element(m.begin(), m.end(),
                                 [](auto& x, auto& y) { return x.wall < y.wall; });
    };
    const double copied = static_cast<double>(rows);
    const auto report = [&](const char* which, const Measure& p, const Measure& q) {
        std::cout << std::fixed << std::setprecision(0) << "  " << which << " rounds: with the log "
                  << copied / p.wall << " rows/s, without " << copied / q.wall
                  << " rows/s, a difference of " << std::setprecision(1)
                  << 100 * (1 - q.wall / p.wall) << " %\n";
    };
    std::cout << "generic source, " << rows << " rows\n";
    report("median", median(with), median(without));
    report("best", best(with), best(without));
    const double entry = logEntryMicroseconds(s.dir());
    const double row = 1e6 * best(with).wall / copied;
    std::cout << std::setprecision(2) << "  one log entry " << entry << " us, one row " << row
              << " us: the log costs " << std::setprecision(1) << 100 * entry / row
              << " % of throughput\n";
}

void memory() {
    for (const long rows : {10000L, 1000000L}) {
        Scenario s;
        s.standardSchemas();
        s.source(bench::generic(rows));
        s.dsn("dv_source")["StepAPI"] = "1";
        const Measure m = program(s);
        const Measure v = program(s, {"--verify"});
        const Measure c = program(s, {"--check"});
        std::cout << "peak RSS at " << rows << " rows: " << m.rssKb << " KiB (" << std::fixed
                  << std::setprecision(0) << rows / m.wall << " rows/s), with --verify " << v.rssKb
                  << " KiB; --check takes " << std::setprecision(2) << c.wall << " s\n";
    }
}

// The program's copy against the program's verification of that copy, in
// rounds that alternate. The verification is timed inside a process that
// first copies as the bare loop does: a difference of two whole runs would
// drown it in the machine's noise.
void verification(long rows) {
    for (const char* which : {"generic", "mixed"}) {
        Scenario s;
        s.standardSchemas();
        s.source(std::string(which) == "generic" ? bench::generic(rows) : bench::mixed(rows));
        constexpr int rounds = 5;
        std::vector<double> copy, verify;
        for (int round = 0; round < rounds; ++round) {
            copy.push_back(program(s).wall);
            ProcessOptions options = s.programOptions({self, "--bare-verify"});
            options.env["DV_BENCH_PASSWORD"] = TestBed::instance().cluster().password();
            const ProcessResult r = runProcess(options);
            if (r.exitCode != 0) throw std::runtime_error("verification failed: " + r.out + r.err);
            verify.push_back(std::stod(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1)));
            std::cerr << "  round " << round + 1 << ": copy " << std::fixed << std::setprecision(2)
                      << copy.back() << " s, verification " << verify.back() << " s\n";
        }
        std::sort(copy.begin(), copy.end());
        std::sort(verify.begin(), verify.end());
        const double c = copy[rounds / 2], v = verify[rounds / 2];
        // And once as an operator runs it, for what the whole takes.
        const double whole = program(s, {"--verify"}).wall;
        std::cout << std::fixed << std::setprecision(2) << which << " source, " << rows
                  << " rows: copy " << c << " s, verification " << v << " s, "
                  << std::setprecision(3) << v / c << " of the copy; dv_migrate --verify "
                  << std::setprecision(2) << whole << " s\n";
    }
}

// --single-transaction: the program in COPY and in INSERT batches against
// pgloader, psql's \copy and a bare read of its own source, on a cluster
// that flushes to disk, with synchronous_commit on; the source driver
// streams, as a server's driver does.

// Five rounds of each at a million rows: the run takes some twenty minutes.
constexpr int transactionRounds = 5;

struct Contender {
    std::string name;
    std::function<Measure()> run;
    // Writes nothing: its rows are the ones it reports it read.
    bool readsOnly = false;
};

// Which synchronous_commit the destination's sessions get. The test cluster
// starts with synchronous_commit=off on its command line, which outranks
// ALTER SYSTEM; a database's own setting outranks both, and every contender
// opens sessions of its own after the change.
void synchronousCommit(Scenario& s, bool on) {
    const std::string value = on ? "on" : "off";
    s.asSuperuser("ALTER DATABASE " + s.database() + " SET synchronous_commit = " + value);
    const std::string now = s.query("SHOW synchronous_commit")[0][0];
    if (now != value)
        throw std::runtime_error("synchronous_commit is " + now + " after setting it " + value);
}

// Fails loudly unless every table holds as many rows as the source: pgloader,
// for one, can reject rows and still exit with 0.
void sameCounts(Scenario& s, const std::map<std::string, long>& source, const std::string& who) {
    std::string sql = "SELECT ";
    for (const auto& [table, rows] : source)
        sql += std::string(sql == "SELECT " ? "" : ", ") + "(SELECT count(*) FROM public.\"" +
               table + "\")";
    const std::vector<std::string> counts = s.query(sql)[0];
    std::size_t column = 0;
    for (const auto& [table, rows] : source) {
        const std::string& count = counts[column++];
        if (std::stol(count) != rows)
            throw std::runtime_error(who + " left " + count + " rows in " + table + ", not " +
                                     std::to_string(rows));
    }
}

// Untimed, before each contender: a contender that loads nothing then fails
// the count instead of passing on the rows of the one before.
void empty(Scenario& s, const std::map<std::string, long>& source) {
    std::string tables;
    for (const auto& [table, rows] : source)
        tables += std::string(tables.empty() ? "" : ", ") + "public.\"" + table + "\"";
    s.destination("TRUNCATE " + tables + " RESTART IDENTITY CASCADE");
}

long total(const std::map<std::string, long>& counts) {
    long rows = 0;
    for (const auto& [table, n] : counts) rows += n;
    return rows;
}

// External tools find the password in the environment, and nothing else of
// the user's, as the program does.
ProcessOptions toolOptions(Scenario& s, std::vector<std::string> argv) {
    ProcessOptions options = s.programOptions(std::move(argv));
    options.env["PGPASSWORD"] = TestBed::instance().cluster().password();
    return options;
}

// Over TCP to the loopback address, as the program's data source reaches it.
std::string destinationUrl(Scenario& s) {
    const PgCluster& c = TestBed::instance().cluster();
    return "postgresql://" + std::string(PgCluster::login) + ":" + c.password() +
           "@127.0.0.1:" + std::to_string(c.port()) + "/" + s.database();
}

std::string tool(const std::string& name) {
    const std::string path = bench::onPath(name);
    if (path.empty())
        throw std::runtime_error(name + " is missing: scripts/install-deps.sh --bench installs it");
    return path;
}

// The whole pgloader process, its start included, as an operator runs it.
Contender pgloader(Scenario& s, const std::string& table) {
    const std::string command = s.dir() + "/" + table + ".load";
    std::ofstream(command) << bench::pgloaderCommand(s.sourceFile(), table, destinationUrl(s));
    const std::string program = tool("pgloader");
    return {"pgloader", [&s, command, program] {
                return timed(
                    toolOptions(s, {program, "--root-dir", s.dir() + "/pgloader", command}), "",
                    "pgloader");
            }};
}

// The limit: psql's \copy of the rows from a text file written beforehand,
// truncating first as the others do. psql itself, not Debian's wrapper
// script, whose Perl start would be timed too.
Contender copyLimit(Scenario& s, const std::string& table) {
    const std::string file = s.dir() + "/" + table + ".copy";
    bench::exportCopyText(s.sourceFile(), table, file);
    const PgCluster& c = TestBed::instance().cluster();
    const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(c.port()) +
                                 " dbname=" + s.database() + " user=" + PgCluster::login;
    const std::string target = "public.\"" + table + "\"";
    const std::string psql = std::string(DV_PG_BINDIR) + "/psql";
    const std::string truncate = "TRUNCATE " + target;
    const std::string copy = "\\copy " + target + " FROM '" + file + "'";
    const std::vector<std::string> argv{
        psql, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", conninfo, "-c", truncate, "-c", copy};
    return {"psql \\copy", [&s, argv] { return timed(toolOptions(s, argv), "", "psql \\copy"); }};
}

// The CPU seconds of the test cluster so far: its first process, the
// sessions and workers it has reaped, and those still running.
double serverCpuSeconds() {
    const pid_t server = TestBed::instance().cluster().serverPid();
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    // utime, stime, cutime and cstime follow the parent's pid, 13 fields on,
    // after the command's closing parenthesis.
    const auto times = [](const std::string& stat, pid_t& parent, bool reaped) {
        parent = 0;
        const std::size_t command = stat.rfind(')');
        // Gone meanwhile.
        if (command == std::string::npos || command + 2 > stat.size()) return 0.0;
        std::istringstream fields(stat.substr(command + 2));
        std::string field;
        double sum = 0;
        for (int k = 2; k <= 17 && fields >> field; ++k) {
            if (k == 4) parent = static_cast<pid_t>(std::stol(field));
            if (k == 14 || k == 15 || (reaped && (k == 16 || k == 17))) sum += std::stod(field);
        }
        return sum;
    };
    pid_t parent = 0;
    double ticks = times(fileBytes("/proc/" + std::to_string(server) + "/stat"), parent, true);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const double own = times(fileBytes(entry.path().string() + "/stat"), parent, false);
        if (parent == server) ticks += own;
    }
    return ticks / tick;
}

// Returns once no other session of the database is left and the server has
// had a moment to reap them: a session's CPU is then counted once, in the
// server's own.
void sessionsEnded(Scenario& s) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s.query("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                   "AND pid <> pg_backend_pid()") != Rows{{"0"}} &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The medians of each contender.
using Medians = std::vector<Measure>;

// Rounds in which the contenders start one later each time, so that a drift
// of the machine favours none of them. Every contender's rows are counted.
Medians race(Scenario& s, const std::vector<Contender>& contenders,
             const std::map<std::string, long>& source) {
    synchronousCommit(s, true);
    std::vector<std::vector<Measure>> measures(contenders.size());
    for (int round = 0; round < transactionRounds; ++round) {
        std::cerr << "  round " << round + 1 << ":" << std::fixed << std::setprecision(2);
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            const std::size_t k = (round + i) % contenders.size();
            const Contender& c = contenders[k];
            empty(s, source);
            sessionsEnded(s);
            const double serverBefore = serverCpuSeconds();
            Measure m = c.run();
            sessionsEnded(s);
            m.serverCpu = serverCpuSeconds() - serverBefore;
            if (c.readsOnly) {
                if (std::stol(m.out) != total(source))
                    throw std::runtime_error(c.name + " read " + m.out + " rows, not " +
                                             std::to_string(total(source)));
            } else {
                sameCounts(s, source, c.name);
            }
            measures[k].push_back(m);
            std::cerr << " " << c.name << " " << m.wall << " s"
                      << (i + 1 < contenders.size() ? "," : "\n");
        }
    }
    Medians result;
    for (const auto& m : measures) result.push_back(median(m));
    return result;
}

void printRates(const std::vector<Contender>& contenders, const Medians& medians, long rows) {
    for (std::size_t c = 0; c < contenders.size(); ++c)
        std::cout << "    " << std::left << std::setw(34) << contenders[c].name << std::right
                  << std::fixed << std::setprecision(0) << std::setw(10) << rows / medians[c].wall
                  << " rows/s, " << std::setprecision(2) << medians[c].wall << " s, CPU "
                  << medians[c].cpu << " s, server CPU " << medians[c].serverCpu << " s, peak RSS "
                  << medians[c].rssKb << " KiB\n";
}

// One target: the rows/s of contender `a` over those of `b`, at least `target`.
void printTarget(const std::vector<Contender>& contenders, const Medians& medians, std::size_t a,
                 std::size_t b, double target) {
    const double ratio = medians[b].wall / medians[a].wall;
    std::cout << "  " << contenders[a].name << " / " << contenders[b].name << ": " << std::fixed
              << std::setprecision(2) << ratio
              << (target > 0 ? ratio >= target ? " MET" : " NOT MET" : "");
    if (target > 0) std::cout << " (target >= " << target << ")";
    std::cout << "\n";
}

// The source driver steps row by row, as a server's driver streams a result,
// instead of reading the whole result before the first row.
void streaming(Scenario& s) {
    s.dsn("dv_source")["StepAPI"] = "1";
}

Contender inCopy(Scenario& s, std::vector<std::string> more = {}) {
    more.insert(more.begin(), "--single-transaction");
    std::string name;
    for (const auto& option : more) name += (name.empty() ? "" : " ") + option;
    return {name, [&s, more] { return program(s, more); }};
}

Contender bareRead(Scenario& s, bench::Fetches fetches) {
    const bool blocks = fetches == bench::Fetches::InBlocks;
    return {blocks ? "bare source read in blocks" : "bare source read",
            [&s, blocks] {
                ProcessOptions options =
                    s.programOptions({self, blocks ? "--bare-read-blocks" : "--bare-read"});
                options.env["DV_BENCH_PASSWORD"] = TestBed::instance().cluster().password();
                return timed(options, "", "bare read");
            },
            true};
}

// Another build of the program, to measure against in the same rounds: the
// one the change started from, say. Named by DV_BENCH_BASELINE; none without.
std::optional<Contender> baseline(Scenario& s) {
    const char* path = std::getenv("DV_BENCH_BASELINE");
    if (!path || !*path) return std::nullopt;
    const std::string program = path;
    return Contender{"baseline --single-transaction", [&s, program] {
                         return timed(s.programOptions({program, "--single-transaction"}),
                                      s.passwords(), "baseline");
                     }};
}

void singleTransactionGeneric(long rows) {
    Scenario s;
    s.standardSchemas();
    s.source(bench::generic(rows));
    streaming(s);
    const std::map<std::string, long> source = {
        {"LoadedPositions", bench::sqliteCounts(s.sourceFile()).at("LoadedPositions")}};
    std::vector<Contender> contenders = {inCopy(s),
                                         inCopy(s, {"--inserts"}),
                                         pgloader(s, "LoadedPositions"),
                                         copyLimit(s, "LoadedPositions"),
                                         bareRead(s, bench::Fetches::RowByRow),
                                         inCopy(s, {"--verify"}),
                                         bareRead(s, bench::Fetches::InBlocks)};
    if (auto other = baseline(s)) contenders.push_back(*other);
    const Medians medians = race(s, contenders, source);
    std::cout << "generic source, " << total(source) << " rows in LoadedPositions, medians of "
              << transactionRounds << " rounds\n";
    printRates(contenders, medians, total(source));
    printTarget(contenders, medians, 0, 3, 0.75);
    printTarget(contenders, medians, 0, 2, 2.2);
    printTarget(contenders, medians, 0, 6, 0.85);
    printTarget(contenders, medians, 5, 0, 0.8);
    printTarget(contenders, medians, 0, 4, 0);
    printTarget(contenders, medians, 0, 1, 0);
    if (contenders.size() > 7) printTarget(contenders, medians, 0, 7, 0);
}

// pgloader and \copy would not remap identifiers: the program alone, in
// COPY against its INSERT batches.
void singleTransactionMixed(long rows) {
    Scenario s;
    s.standardSchemas();
    s.source(bench::mixed(rows));
    streaming(s);
    const std::map<std::string, long> source = bench::sqliteCounts(s.sourceFile());
    std::vector<Contender> contenders = {inCopy(s), inCopy(s, {"--inserts"})};
    if (auto other = baseline(s)) contenders.push_back(*other);
    const Medians medians = race(s, contenders, source);
    std::cout << "mixed source, " << total(source) << " rows over " << source.size()
              << " tables, medians of " << transactionRounds << " rounds\n";
    printRates(contenders, medians, total(source));
    printTarget(contenders, medians, 0, 1, 1.5);
    // No slower than the build it is measured against.
    if (contenders.size() > 2) printTarget(contenders, medians, 0, 2, 1);
}

// Peak memory of --single-transaction, which holds a few blocks and pieces
// of rows at a time and spools the lines of rows on their way: at most 64
// MiB at a million rows, and no more than 1.1 times what it takes at
// 200,000.
void singleTransactionMemory() {
    long rss[2] = {0, 0};
    const long sizes[2] = {200000, 1000000};
    for (int i = 0; i < 2; ++i) {
        Scenario s;
        s.standardSchemas();
        s.source(bench::generic(sizes[i]));
        streaming(s);
        const Measure m = program(s, {"--single-transaction"});
        sameCounts(s, {{"LoadedPositions", sizes[i]}}, "--single-transaction");
        rss[i] = m.rssKb;
        std::cout << "--single-transaction peak RSS at " << sizes[i] << " rows: " << m.rssKb
                  << " KiB (" << std::fixed << std::setprecision(0) << sizes[i] / m.wall
                  << " rows/s)\n";
    }
    const double ratio = static_cast<double>(rss[1]) / rss[0];
    std::cout << "  at 1,000,000 rows: " << rss[1] << " KiB"
              << (rss[1] <= 64 * 1024 ? " MET" : " NOT MET") << " (target <= 65536 KiB)\n"
              << "  1,000,000 rows / 200,000 rows: " << std::fixed << std::setprecision(2) << ratio
              << (ratio <= 1.1 ? " MET" : " NOT MET") << " (target <= 1.1)\n";
}

// The instructions a process runs in user space, counted by callgrind.
double instructionsOf(ProcessOptions options, const std::string& input, const std::string& out,
                      const char* what) {
    const std::vector<std::string> callgrind{tool("valgrind"), "--tool=callgrind",
                                             "--callgrind-out-file=" + out};
    options.argv.insert(options.argv.begin(), callgrind.begin(), callgrind.end());
    timed(options, input, what);
    const std::string profile = fileBytes(out);
    const std::size_t at = profile.find("\nsummary: ");
    if (at == std::string::npos) throw std::runtime_error("no summary in " + out);
    return std::stod(profile.substr(at + 10));
}

// The default mode's instructions per row against the bare loop's, from
// runs at two sizes so that the start-up of each drops out. Counted, not
// timed, so the machine's load does not move them; the kernel's share, the
// log's write() among it, is not in them.
void instructions(long rows) {
    const long sizes[2] = {rows / 5, rows};
    double programCount[2], bareCount[2];
    for (int i = 0; i < 2; ++i) {
        Scenario s;
        s.standardSchemas();
        s.source(bench::generic(sizes[i]));
        programCount[i] = instructionsOf(s.programOptions({programPath()}), s.passwords(),
                                         s.dir() + "/program.callgrind", "dv_migrate");
        bareCount[i] =
            instructionsOf(bareOptions(s, "generic"), "", s.dir() + "/bare.callgrind", "bare loop");
    }
    const double added = static_cast<double>(sizes[1] - sizes[0]);
    const double p = (programCount[1] - programCount[0]) / added;
    const double q = (bareCount[1] - bareCount[0]) / added;
    std::cout << std::fixed << std::setprecision(0) << "generic source, " << sizes[0] << " and "
              << sizes[1] << " rows: instructions per row, program " << p << ", bare loop " << q
              << ", ratio " << std::setprecision(3) << p / q << verdict(p / q <= 1.05)
              << " (target <= 1.05)\n";
}

// One --single-transaction run on the generic source, sampled by perf: each
// thread's share of the program's samples and, beside them, what the server
// spent. What bounds the copy is the thread that is busy all along.
void profile(long rows) {
    setenv("DV_DURABLE_CLUSTER", "1", 1);
    Scenario s;
    s.standardSchemas();
    s.source(bench::generic(rows));
    streaming(s);
    synchronousCommit(s, true);
    const std::string data = s.dir() + "/copy.perf";
    sessionsEnded(s);
    const double serverBefore = serverCpuSeconds();
    const Measure m = timed(s.programOptions({tool("perf"), "record", "-F", "999", "-s", "-o", data,
                                              "--", programPath(), "--single-transaction"}),
                            s.passwords(), "perf record");
    sessionsEnded(s);
    const double server = serverCpuSeconds() - serverBefore;
    std::cout << std::fixed << std::setprecision(2) << "--single-transaction, " << rows
              << " rows, under perf: " << m.wall << " s, the program's CPU " << m.cpu
              << " s, the server's " << server << " s\n";
    for (const char* sort : {"pid", "pid,dso", "pid,sym"}) {
        ProcessOptions report = s.programOptions({tool("perf"), "report", "-i", data, "--stdio",
                                                  "--sort", sort, "--percent-limit", "1"});
        const ProcessResult r = runProcess(report);
        if (r.exitCode != 0) throw std::runtime_error("perf report failed: " + r.err);
        for (const std::string& line : lines(r.out))
            if (!line.starts_with("#") && line != "\n") std::cout << "  " << line;
    }
}

std::string loadAverage() {
    std::string text = fileBytes("/proc/loadavg");
    return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

// The estimate of --check (from its report, to the millisecond) against the
// default run it estimates, taken one right after the other so that the
// machine's load is alike for both.
void estimate(long rows, long mixedRows) {
    std::cout << "load average (1, 5, 15 min) at the start: " << loadAverage() << "\n";
    for (const char* which : {"generic", "mixed"}) {
        const long n = std::string(which) == "generic" ? rows : mixedRows;
        Scenario s;
        s.standardSchemas();
        s.source(std::string(which) == "generic" ? bench::generic(n) : bench::mixed(n));
        s.dsn("dv_source")["StepAPI"] = "1";
        if (std::getenv("DV_DURABLE_CLUSTER")) synchronousCommit(s, true);
        constexpr int rounds = 3;
        std::vector<double> estimated, real, ratios;
        for (int round = 0; round < rounds; ++round) {
            const std::string report = s.dir() + "/check.json";
            program(s, {"--check", "--report", report});
            const std::string json = fileBytes(report);
            const std::string key = "\"estimatedSeconds\": ";
            estimated.push_back(std::stod(json.substr(json.find(key) + key.size())));
            real.push_back(program(s).wall);
            ratios.push_back(estimated.back() / real.back());
            std::cerr << "  round " << round + 1 << ": estimate " << std::fixed
                      << std::setprecision(2) << estimated.back() << " s, run " << real.back()
                      << " s\n";
        }
        for (auto* v : {&estimated, &real, &ratios}) std::sort(v->begin(), v->end());
        std::cout << which << " source, " << n << " rows: estimate " << std::fixed
                  << std::setprecision(2) << estimated[rounds / 2] << " s, run " << real[rounds / 2]
                  << " s (medians); estimate / run " << std::setprecision(3) << ratios[rounds / 2]
                  << " (rounds " << ratios.front() << " to " << ratios.back() << ")"
                  << verdict(std::abs(ratios[rounds / 2] - 1) <= 0.25) << " (target within 25 %)\n";
    }
    std::cout << "load average at the end: " << loadAverage() << "\n";
}

void singleTransaction(long rows, long mixedRows) {
    std::cout << "load average (1, 5, 15 min) at the start: " << loadAverage() << "\n";
    singleTransactionGeneric(rows);
    singleTransactionMixed(mixedRows);
    singleTransactionMemory();
    std::cout << "load average at the end: " << loadAverage() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string first = argc > 1 ? argv[1] : "";
    try {
        if (first == "--bare-verify") {
            const char* password = std::getenv("DV_BENCH_PASSWORD");
            std::cout << bench::timedVerification(password ? password : "") << "\n";
            return 0;
        }
        if (first == "--bare-read" || first == "--bare-read-blocks") {
            const char* password = std::getenv("DV_BENCH_PASSWORD");
            std::cout << bench::bareRead(password ? password : "", first == "--bare-read"
                                                                       ? bench::Fetches::RowByRow
                                                                       : bench::Fetches::InBlocks)
                      << "\n";
            return 0;
        }
        if (first == "--bare") {
            const char* password = std::getenv("DV_BENCH_PASSWORD");
            bench::bareLoop(argc > 2 ? argv[2] : "generic", password ? password : "");
            return 0;
        }
        if (first == "--memory") {
            memory();
            singleTransactionMemory();
        } else if (first == "--single-transaction") {
            // synchronous_commit on must cost a flush to disk, as in production.
            setenv("DV_DURABLE_CLUSTER", "1", 1);
            const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
            singleTransaction(rows, argc > 3 ? std::atol(argv[3]) : std::min(rows, 200000L));
        } else if (first == "--profile") {
            profile(argc > 2 ? std::atol(argv[2]) : 1000000);
        } else if (first == "--estimate") {
            estimate(argc > 2 ? std::atol(argv[2]) : 1000000,
                     argc > 3 ? std::atol(argv[3]) : 100000);
        } else if (first == "--instructions") {
            instructions(argc > 2 ? std::atol(argv[2]) : 50000);
        } else if (first == "--log") {
            logCost(argc > 2 ? std::atol(argv[2]) : 100000);
        } else if (first == "--verify") {
            verification(argc > 2 ? std::atol(argv[2]) : 100000);
        } else {
            const long rows = first.empty() ? 100000 : std::atol(first.c_str());
            const std::string only = argc > 2 ? argv[2] : "";
            std::cout << "load average (1, 5, 15 min) at the start: " << loadAverage() << "\n";
            for (const char* source : {"generic", "mixed"})
                if (only.empty() || only == source) compare(source, rows);
            std::cout << "load average at the end: " << loadAverage() << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "benchmark failed: " << e.what() << "\n";
        TestBed::instance().shutdown();
        return 1;
    }
    TestBed::instance().shutdown();
    return 0;
}
