#include "app/Options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>
#include <vector>

#if !defined(DV_VERSION) || !defined(DV_COPYRIGHT)
#error "DV_VERSION and DV_COPYRIGHT must hold the project version and the LICENSE's copyright"
#endif

namespace {

// PostgreSQL's lock_timeout counts milliseconds in an int.
constexpr int longestLockWait = 2147483;

// getopt_long's values of the long options that have no short one: past
// every character, so that an error's optopt tells them from a short option.
enum LongOnly {
    Check = 256,
    Verify,
    SingleTransaction,
    Inserts,
    DryRun,
    ResetSequences,
    Report,
    LockWait
};

constexpr char shortOptions[] = "hV";

// In the order --help lists them, which is the order an ambiguous prefix's
// candidates are named in.
const option longOptions[] = {
    {"check", no_argument, nullptr, Check},
    {"verify", no_argument, nullptr, Verify},
    {"single-transaction", no_argument, nullptr, SingleTransaction},
    {"inserts", no_argument, nullptr, Inserts},
    {"dry-run", no_argument, nullptr, DryRun},
    {"reset-sequences", no_argument, nullptr, ResetSequences},
    {"report", required_argument, nullptr, Report},
    {"lock-wait-timeout", required_argument, nullptr, LockWait},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

const std::string noFile = "option '--report' requires a file name";
const std::string noSeconds =
    "option '--lock-wait-timeout' requires a number of seconds from 1 to " +
    std::to_string(longestLockWait);

int lockWaitSeconds(std::string_view text) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
        seconds > longestLockWait)
        throw OptionError(noSeconds);
    return seconds;
}

// What getopt_long refused in `argument`, a long option, said as we say it:
// it only tells that it refused, and its own messages differ between C
// libraries.
OptionError refusedLongOption(std::string_view argument) {
    const std::string_view given = argument.substr(2, argument.find('=') - 2);
    std::vector<const option*> candidates;
    for (const option* o = longOptions; o->name; ++o) {
        if (o->name == given) {
            candidates = {o};
            break;
        }
        if (std::string_view(o->name).starts_with(given)) candidates.push_back(o);
    }
    if (candidates.size() > 1) {
        std::string names;
        for (const option* o : candidates) names += std::string(" '--") + o->name + "'";
        return OptionError("option '" + std::string(argument) +
                           "' is ambiguous; possibilities:" + names);
    }
    if (candidates.empty()) return OptionError("unknown option '" + std::string(argument) + "'");
    const option& o = *candidates.front();
    if (o.has_arg == required_argument) return OptionError(o.val == Report ? noFile : noSeconds);
    // Refused for its value, then.
    return OptionError("option '--" + std::string(o.name) + "' doesn't allow an argument");
}

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
    Options options;
    // getopt_long keeps its place between calls: 0 starts it afresh, in glibc and in MinGW-w64.
    optind = 0;
    // Our messages, not the C library's.
    opterr = 0;
    // "+": the options end at the first argument that is none, which is refused
    // below; ":": a missing value is told from an unknown option.
    const std::string optionString = std::string("+:") + shortOptions;
    // Nothing is permuted with "+": the arguments stay as they are.
    char* const* arguments = const_cast<char* const*>(argv);
    int found;
    while ((found = getopt_long(argc, arguments, optionString.c_str(), longOptions, nullptr)) !=
           -1) {
        options.anyOption = true;
        switch (found) {
            case Check:
                options.check = true;
                break;
            case Verify:
                options.verify = true;
                break;
            case SingleTransaction:
                options.singleTransaction = true;
                break;
            case Inserts:
                options.inserts = true;
                break;
            case DryRun:
                options.dryRun = true;
                break;
            case ResetSequences:
                options.resetSequences = true;
                break;
            case Report:
                if (*optarg == '\0') throw OptionError(noFile);
                options.reportPath = optarg;
                break;
            case LockWait:
                options.lockWaitSeconds = lockWaitSeconds(optarg);
                break;
            case 'h':
                options.help = true;
                break;
            case 'V':
                options.version = true;
                break;
            default:
                // A short option's own letter (a byte past ASCII may come
                // negative), or a long option's failure.
                if (optopt != 0 && optopt < LongOnly::Check &&
                    std::string_view(shortOptions).find(static_cast<char>(optopt)) ==
                        std::string_view::npos)
                    throw OptionError("unknown option '-" +
                                      std::string(1, static_cast<char>(optopt)) + "'");
                throw refusedLongOption(argv[optind - 1]);
        }
    }
    // The program takes no argument but options; "--" ends them, as with every getopt.
    if (optind < argc) throw OptionError("unexpected argument '" + std::string(argv[optind]) + "'");
    // A rehearsal writes, where a check changes nothing.
    if (options.check && options.dryRun)
        throw OptionError("options '--check' and '--dry-run' do not go together");
    // What is rolled back at the end is the one transaction.
    if (options.dryRun) options.singleTransaction = true;
    // The default mode inserts row by row whatever is asked.
    if (options.inserts && !options.singleTransaction)
        throw OptionError("option '--inserts' needs '--single-transaction'");
    return options;
}

const char* const usageText =
    "Usage: dv_migrate [--check | --dry-run] [--verify]\n"
    "                  [--single-transaction [--inserts]] [--reset-sequences]\n"
    "                  [--report FILE] [--lock-wait-timeout SECONDS]\n"
    "Copies the Dorvane database at schema version 29 from Microsoft SQL Server\n"
    "into PostgreSQL through the two ODBC data sources that dv_migrate.ini names.\n"
    "It asks for the two database passwords on the console, with echo off; when\n"
    "standard input is not a console it reads them as its first two lines.\n"
    "\n"
    "Options:\n"
    "  --check      check that a run with the other options given would succeed,\n"
    "               and change nothing: the connections, the source tables and\n"
    "               their rows, the destination tables, columns, rights,\n"
    "               sequences, rules, procedures and foreign keys, and the\n"
    "               sessions that would keep the run out or hold it up; prints\n"
    "               one line per finding, then \"Ready\" or \"Not ready\"; writes no log\n"
    "  --verify     after the copy, read every destination table back and compare\n"
    "               it with a fingerprint of the rows the copy sent; one line per\n"
    "               table on the console and in the log (with --check: check that\n"
    "               the tables can be read back)\n"
    "  --single-transaction\n"
    "               write the destination in one transaction, in batches of rows:\n"
    "               it is committed after the last table (with --verify, once\n"
    "               every table matches); any error or stop rolls it back and\n"
    "               leaves the destination as it was; the rows go in COPY\n"
    "               through libpq when it is installed and the destination's data\n"
    "               source is of the PostgreSQL ODBC driver, else in INSERT batches\n"
    "  --inserts    with --single-transaction or --dry-run: the rows go in\n"
    "               INSERT batches through the ODBC connection, never in COPY\n"
    "  --dry-run    rehearse the run on the destination: all that\n"
    "               --single-transaction does, with the other options given,\n"
    "               then roll it back whatever happened; the exit code is the\n"
    "               run's (0: it would have committed); the 22 tables stay\n"
    "               locked, and their readers wait, until it ends\n"
    "  --reset-sequences\n"
    "               after the copy, move every sequence that a copied column owns\n"
    "               and that is behind the column's values forward, so that its\n"
    "               next value follows the largest, and name each with its next\n"
    "               value; never back; without it, --check and --verify warn of\n"
    "               each sequence left behind its column\n"
    "  --report FILE\n"
    "               write a JSON report of the run to FILE when it starts, every\n"
    "               second while a table is copied, after each table, and when it\n"
    "               ends, however it ends: the options, the times in UTC, the\n"
    "               result (\"running\" until the end), the exit code, the error\n"
    "               and where it was met, and each table's rows and duration\n"
    "               (with --verify: whether it matches; with --check: what the\n"
    "               check found and its estimate; with --reset-sequences: the\n"
    "               sequences set)\n"
    "  --lock-wait-timeout SECONDS\n"
    "               give up, with exit code 2, when a destination statement has\n"
    "               waited SECONDS for a lock that another session holds; without\n"
    "               it the run waits as long as it takes, and standard error names\n"
    "               the table and the session that holds it\n"
    "  -h, --help   print this help and exit\n"
    "  -V, --version\n"
    "               print the version and the licence, and exit\n"
    "\n"
    "A long option may be shortened to any prefix that names it alone, its value\n"
    "given as --report=FILE or --report FILE; short options may be bundled (-hV).\n"
    "\n"
    "Files, in the current folder:\n"
    "  dv_migrate.ini     read: the data source, login and schema of each database\n"
    "  dv_db_migrate.log  written: emptied when a run starts, then one entry per\n"
    "                     copied row, table and error; --check leaves it alone\n"
    "\n"
    "Exit codes:\n"
    "  0  the run completed (with --verify: every table matches; with --check:\n"
    "     ready); with --single-transaction: and was committed; with --dry-run:\n"
    "     it would have committed, and was rolled back\n"
    "  1  refused: no configuration file, wrong kinds of database, wrong schema\n"
    "     version, an unknown option or options that do not go together, a\n"
    "     db_schema that is not one name, another migration running, a report\n"
    "     file that cannot be written; with --check: not ready\n"
    "  2  a database or file-system error, a source value that would not arrive\n"
    "     whole, a log that cannot be written, a report that could not be put in\n"
    "     place after a completed run, a lock wait past --lock-wait-timeout\n"
    "  3  any other error, e.g. a row that refers to a row that was not copied\n"
    "  4  with --verify: the copy completed, but a table differs (with\n"
    "     --single-transaction: and was rolled back)\n"
    "  129, 130, 143  stopped by SIGHUP, SIGINT (Ctrl-C) or SIGTERM\n";

// Both macros must expand to string literals, since they are joined with the text around them; a
// bare number or word would not compile.
const char* const versionText =
    "dv_migrate " DV_VERSION "\nCopyright (C) " DV_COPYRIGHT
    "\nLicense MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
