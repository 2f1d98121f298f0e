#include "app/Options.h"

#include <string_view>

#ifndef DV_VERSION
#error "DV_VERSION must hold the project version"
#endif

Options parseOptions(int argc, const char* const* argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--check")
            options.check = true;
        else if (argument == "--verify")
            options.verify = true;
        else if (argument == "--single-transaction")
            options.singleTransaction = true;
        else if (argument == "--reset-sequences")
            options.resetSequences = true;
        else if (argument == "--report" || argument.starts_with("--report=")) {
            if (argument == "--report") {
                if (i + 1 == argc) throw OptionError("option '--report' requires a file name");
                options.reportPath = argv[++i];
            } else {
                options.reportPath = argument.substr(std::string_view("--report=").size());
            }
            if (options.reportPath.empty())
                throw OptionError("option '--report' requires a file name");
        } else if (argument == "-h" || argument == "--help")
            options.help = true;
        else if (argument == "--version")
            options.version = true;
        else
            throw OptionError("unknown option '" + std::string(argument) + "'");
    }
    // A check copies nothing, so there is nothing to verify.
    if (options.check && options.verify)
        throw OptionError("option '--check' cannot be combined with '--verify'");
    if (options.check && options.resetSequences)
        throw OptionError("option '--check' cannot be combined with '--reset-sequences'");
    return options;
}

const char* const usageText =
    "Usage: dv_migrate [--check | --verify] [--single-transaction] [--reset-sequences]\n"
    "                  [--report FILE]\n"
    "Copies the Dorvane database at schema version 29 from Microsoft SQL Server\n"
    "into PostgreSQL through the two ODBC data sources that dv_migrate.ini names.\n"
    "It asks for the two database passwords on the console, with echo off; when\n"
    "standard input is not a console it reads them as its first two lines.\n"
    "\n"
    "Options:\n"
    "  --check      check that a run would succeed, and change nothing: the\n"
    "               connections, the source tables and their rows, the\n"
    "               destination tables, columns, rights, procedures and foreign\n"
    "               keys; prints one line per finding, then \"Ready\" or\n"
    "               \"Not ready\"; writes no log\n"
    "  --verify     after the copy, read every table back on both sides and\n"
    "               compare them; one line per table on the console and in the log\n"
    "  --single-transaction\n"
    "               write the destination in one transaction, in batches of rows:\n"
    "               it is committed after the last table (with --verify, once\n"
    "               every table matches); any error or stop rolls it back and\n"
    "               leaves the destination as it was\n"
    "  --reset-sequences\n"
    "               after the copy, set every sequence that a copied column owns\n"
    "               so that its next value follows the column's largest value,\n"
    "               and name each with its next value; without it, --check and\n"
    "               --verify warn of each sequence left behind its column\n"
    "  --report FILE\n"
    "               when the run ends, however it ends, write a JSON report of it\n"
    "               to FILE: the mode, the times, the result, the exit code, the\n"
    "               error, and each table's rows and milliseconds (with --verify:\n"
    "               whether it matches; with --check: what the check found; with\n"
    "               --reset-sequences: the sequences set)\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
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
    "     place after a completed run\n"
    "  3  any other error, e.g. a row that refers to a row that was not copied\n"
    "  4  with --verify: the copy completed, but a table differs (with\n"
    "     --single-transaction: and was rolled back)\n"
    "  129, 130, 143  stopped by SIGHUP, SIGINT (Ctrl-C) or SIGTERM\n";

std::string versionLine() {
    return std::string("dv_migrate ") + DV_VERSION + "\n";
}
