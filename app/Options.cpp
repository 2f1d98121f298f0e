#include "app/Options.h"

#include <charconv>
#include <optional>
#include <string_view>

#if !defined(DV_VERSION) || !defined(DV_COPYRIGHT)
#error "DV_VERSION and DV_COPYRIGHT must hold the project version and the LICENSE's copyright"
#endif

namespace {

// PostgreSQL's lock_timeout counts milliseconds in an int.
constexpr int longestLockWait = 2147483;

// The value of `--name VALUE` or `--name=VALUE`, taking the next argument
// for the first form; none when `argument` is another option.
std::optional<std::string_view> valueOf(std::string_view name, std::string_view argument, int& i,
                                        int argc, const char* const* argv,
                                        const std::string& missing) {
    if (argument == name) {
        if (i + 1 == argc) throw OptionError(missing);
        return std::string_view(argv[++i]);
    }
    if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=')
        return argument.substr(name.size() + 1);
    return std::nullopt;
}

int lockWaitSeconds(std::string_view text, const std::string& refused) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
        seconds > longestLockWait)
        throw OptionError(refused);
    return seconds;
}

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
    Options options;
    const std::string noFile = "option '--report' requires a file name";
    const std::string noSeconds =
        "option '--lock-wait-timeout' requires a number of seconds from 1 to " +
        std::to_string(longestLockWait);
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // As with getopt, "--" ends the options; the program takes no other argument.
        if (argument == "--") {
            if (i + 1 < argc)
                throw OptionError("unexpected argument '" + std::string(argv[i + 1]) + "'");
            break;
        }
        options.anyOption = true;
        if (const auto file = valueOf("--report", argument, i, argc, argv, noFile)) {
            if (file->empty()) throw OptionError(noFile);
            options.reportPath = *file;
            continue;
        }
        if (const auto seconds =
                valueOf("--lock-wait-timeout", argument, i, argc, argv, noSeconds)) {
            options.lockWaitSeconds = lockWaitSeconds(*seconds, noSeconds);
            continue;
        }
        if (argument == "--check")
            options.check = true;
        else if (argument == "--verify")
            options.verify = true;
        else if (argument == "--single-transaction")
            options.singleTransaction = true;
        else if (argument == "--inserts")
            options.inserts = true;
        else if (argument == "--reset-sequences")
            options.resetSequences = true;
        else if (argument == "-h" || argument == "--help")
            options.help = true;
        else if (argument == "-V" || argument == "--version")
            options.version = true;
        else
            throw OptionError("unknown option '" + std::string(argument) + "'");
    }
    // The default mode inserts row by row whatever is asked.
    if (options.inserts && !options.singleTransaction)
        throw OptionError("option '--inserts' needs '--single-transaction'");
    return options;
}

const char* const usageText =
    "Usage: dv_migrate [--check] [--verify] [--single-transaction [--inserts]]\n"
    "                  [--reset-sequences]\n"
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
    "  --verify     after the copy, read every table back on both sides and\n"
    "               compare them; one line per table on the console and in the log\n"
    "               (with --check: check that the tables can be read back)\n"
    "  --single-transaction\n"
    "               write the destination in one transaction, in batches of rows:\n"
    "               it is committed after the last table (with --verify, once\n"
    "               every table matches); any error or stop rolls it back and\n"
    "               leaves the destination as it was; the rows go in COPY\n"
    "               through libpq when it is installed and the destination's data\n"
    "               source is of the PostgreSQL ODBC driver, else in INSERT batches\n"
    "  --inserts    with --single-transaction: the rows go in INSERT batches\n"
    "               through the ODBC connection, never in COPY\n"
    "  --reset-sequences\n"
    "               after the copy, move every sequence that a copied column owns\n"
    "               and that is behind the column's values forward, so that its\n"
    "               next value follows the largest, and name each with its next\n"
    "               value; never back; without it, --check and --verify warn of\n"
    "               each sequence left behind its column\n"
    "  --report FILE\n"
    "               write a JSON report of the run to FILE when it starts, after\n"
    "               each table, and when it ends, however it ends: the options,\n"
    "               the times in UTC, the result (\"running\" until the end), the\n"
    "               exit code, the error and where it was met, and each table's\n"
    "               rows and duration (with --verify: whether it matches; with\n"
    "               --check: what the check found and its estimate; with\n"
    "               --reset-sequences: the sequences set)\n"
    "  --lock-wait-timeout SECONDS\n"
    "               give up, with exit code 2, when a destination statement has\n"
    "               waited SECONDS for a lock that another session holds; without\n"
    "               it the run waits as long as it takes, and standard error names\n"
    "               the table and the session that holds it\n"
    "  -h, --help   print this help and exit\n"
    "  -V, --version\n"
    "               print the version and the licence, and exit\n"
    "\n"
    "Files, in the current folder:\n"
    "  dv_migrate.ini     read: the data source, login and schema of each database\n"
    "  dv_db_migrate.log  written: emptied when a run starts, then one entry per\n"
    "                     copied row, table and error; --check leaves it alone\n"
    "\n"
    "Exit codes:\n"
    "  0  the run completed (with --verify: every table matches; with --check:\n"
    "     ready); with --single-transaction: and was committed\n"
    "  1  refused: no configuration file, wrong kinds of database, wrong schema\n"
    "     version, an unknown option, a db_schema that is not one name, another\n"
    "     migration running, a report file that cannot be written; with --check:\n"
    "     not ready\n"
    "  2  a database or file-system error, a source value that would not arrive\n"
    "     whole, a log that cannot be written, a report that could not be put in\n"
    "     place after a completed run, a lock wait past --lock-wait-timeout\n"
    "  3  any other error, e.g. a row that refers to a row that was not copied\n"
    "  4  with --verify: the copy completed, but a table differs (with\n"
    "     --single-transaction: and was rolled back)\n"
    "  129, 130, 143  stopped by SIGHUP, SIGINT (Ctrl-C) or SIGTERM\n";

const char* const versionText =
    "dv_migrate " DV_VERSION "\nCopyright (C) " DV_COPYRIGHT
    "\nLicense MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
