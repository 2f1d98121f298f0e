// What the command line asks for. No argument at all is a migration run as
// it always was.
#pragma once

#include <stdexcept>
#include <string>

struct Options {
    // A preflight that changes nothing, instead of a run.
    bool check = false;
    // After the copy, every table is read back on both sides and compared.
    bool verify = false;
    // The destination's whole run is one transaction, written in batches.
    bool singleTransaction = false;
    // With singleTransaction: the batches go as INSERTs through the ODBC
    // connection, rather than in COPY through a libpq session.
    bool inserts = false;
    // A rehearsal: the run in one transaction (singleTransaction is set
    // with it), rolled back at its end whatever happened.
    bool dryRun = false;
    // A destination statement that has waited this long for a lock another
    // session holds ends the run; 0: it waits as long as it takes.
    int lockWaitSeconds = 0;
    // After the copy, the sequences of copied columns are set past their values.
    bool resetSequences = false;
    // Where the JSON report of the run goes when it ends; empty for none.
    std::string reportPath;
    // Whether the command line held an option at all: a run without one
    // keeps the console and the log it always had.
    bool anyOption = false;
    bool help = false;
    bool version = false;
};

// An argument the program does not take; its text names it.
class OptionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// As GNU tools take them: a long option or any unambiguous prefix of one,
// its value as --name=VALUE or --name VALUE, short options alone or bundled.
// Throws OptionError for an unknown or ambiguous option, a stray argument,
// a value missing, refused or not taken, or options that do not go together.
Options parseOptions(int argc, const char* const* argv);

// The --help and --version texts, each ending with a line end.
extern const char* const usageText;
extern const char* const versionText;
