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
    // After the copy, the sequences of copied columns are set past their values.
    bool resetSequences = false;
    // Where the JSON report of the run goes when it ends; empty for none.
    std::string reportPath;
    bool help = false;
    bool version = false;
};

// An argument the program does not take; its text names it.
class OptionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Throws OptionError for an unknown option, a stray argument, or options
// that do not combine.
Options parseOptions(int argc, const char* const* argv);

// The --help text and the --version line, each ending with a line end.
extern const char* const usageText;
std::string versionLine();
