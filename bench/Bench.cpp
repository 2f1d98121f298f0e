// Measures the program against a bare loop through the same two data
// sources, on throwaway servers: rows per second, CPU share of wall time and
// peak memory. Run on demand; never part of the test suite.
//
//   dv_bench [rows [source]]  rows/s and CPU on both sources, or on "generic" or
//                             "mixed" only (default 100000 rows)
//   dv_bench --memory       peak RSS at 10,000 and 1,000,000 rows, with and without
//                           --verify, and the time --check takes
//   dv_bench --log [rows]   the program with its log against the program without one
//   dv_bench --verify [rows]  what --verify adds to the copy, on both sources
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "BareLoop.h"
#include "Scenario.h"
#include "Sources.h"
#include "TestBed.h"
#include "app/Logger.h"

using namespace testbed;

namespace {

struct Measure {
    double wall = 0, cpu = 0;
    long rssKb = 0;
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
    return {wall, r.cpuSeconds, r.peakRssKb};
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

Measure bare(Scenario& s, const std::string& which) {
    ProcessOptions options = s.programOptions({self, "--bare", which});
    options.env["DV_BENCH_PASSWORD"] = TestBed::instance().cluster().password();
    return timed(options, "", "bare loop");
}

constexpr int rounds = 5;

void compare(const std::string& which, long rows) {
    Scenario s;
    s.standardSchemas();
    s.source(which == "generic" ? bench::generic(rows) : bench::mixed(rows));
    std::vector<Measure> a, b;
    // Alternated, so that a drift of the machine does not favour either side.
    for (int round = 0; round < rounds; ++round) {
        a.push_back(program(s));
        b.push_back(bare(s, which));
        std::cerr << "  round " << round + 1 << ": program " << std::fixed << std::setprecision(2)
                  << a.back().wall << " s, bare loop " << b.back().wall << " s\n";
    }
    const Measure p = median(a), q = median(b);
    const double copied = static_cast<double>(rows);
    std::cout << std::fixed << std::setprecision(0) << which << " source, " << rows
              << " rows: program " << copied / p.wall << " rows/s, bare loop " << copied / q.wall
              << " rows/s, ratio " << std::setprecision(3) << q.wall / p.wall << "\n"
              << std::setprecision(1) << "  CPU share of wall: program " << 100 * p.cpu / p.wall
              << " %, bare loop " << 100 * q.cpu / q.wall << " %, the program's own "
              << 100 * (p.cpu - q.cpu) / p.wall << " %\n";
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
        if (first == "--bare") {
            const char* password = std::getenv("DV_BENCH_PASSWORD");
            bench::bareLoop(argc > 2 ? argv[2] : "generic", password ? password : "");
            return 0;
        }
        if (first == "--memory") {
            memory();
        } else if (first == "--log") {
            logCost(argc > 2 ? std::atol(argv[2]) : 100000);
        } else if (first == "--verify") {
            verification(argc > 2 ? std::atol(argv[2]) : 100000);
        } else {
            const long rows = first.empty() ? 100000 : std::atol(first.c_str());
            const std::string only = argc > 2 ? argv[2] : "";
            for (const char* source : {"generic", "mixed"})
                if (only.empty() || only == source) compare(source, rows);
        }
    } catch (const std::exception& e) {
        std::cerr << "benchmark failed: " << e.what() << "\n";
        TestBed::instance().shutdown();
        return 1;
    }
    TestBed::instance().shutdown();
    return 0;
}
