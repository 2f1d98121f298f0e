// The command line: help, version and a wrong argument answer at once, ask
// for no password and leave the last run's log as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Scenario.h"

using namespace testbed;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Put in the log before each run and compared byte for byte afterwards, so a run that truncates
// the log or appends to it fails its case.
const std::string earlierLog = "2026-12-01 10:00:00 :: Start migrate SystemData table\n";

TEST(Options, HelpVersionAndWrongArgumentsAnswerWithoutARun) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    };
    const std::string tryHelp = "Try 'dv_migrate --help'.\n";
    const std::string noSeconds =
        "dv_migrate: option '--lock-wait-timeout' requires a number of seconds from 1 to "
        "2147483\n" +
        tryHelp;
    const Case cases[] = {
        {"--help", {"--help"}, 0, ""},
        {"-h", {"-h"}, 0, ""},
        {"--version", {"--version"}, 0, ""},
        {"-V", {"-V"}, 0, ""},
        {"-- and an option after it",
         {"--", "--verify"},
         1,
         "dv_migrate: unexpected argument '--verify'\n" + tryHelp},
        {"unknown option", {"--x"}, 1, "dv_migrate: unknown option '--x'\n" + tryHelp},
        {"stray argument",
         {"--verify", "now"},
         1,
         "dv_migrate: unexpected argument 'now'\n" + tryHelp},
        {"report without a file",
         {"--report"},
         1,
         "dv_migrate: option '--report' requires a file name\n" + tryHelp},
        {"report with an empty file name",
         {"--report="},
         1,
         "dv_migrate: option '--report' requires a file name\n" + tryHelp},
        {"lock wait without seconds", {"--lock-wait-timeout"}, 1, noSeconds},
        {"lock wait of no seconds", {"--lock-wait-timeout=0"}, 1, noSeconds},
        {"lock wait that is not a number", {"--lock-wait-timeout", "2s"}, 1, noSeconds},
        {"lock wait past the server's limit", {"--lock-wait-timeout=2147484"}, 1, noSeconds},
        {"INSERT batches without one transaction",
         {"--inserts"},
         1,
         "dv_migrate: option '--inserts' needs '--single-transaction'\n" + tryHelp},
        {"a check that would rehearse",
         {"--dry-run", "--verify", "--check"},
         1,
         "dv_migrate: options '--check' and '--dry-run' do not go together\n" + tryHelp},
    };
    std::string help;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        std::ofstream(s.dir() + "/dv_db_migrate.log") << earlierLog;
        const RunResult r = s.run(s.passwords(), c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.log, earlierLog);
        if (c.arguments[0] == "--version" || c.arguments[0] == "-V") {
            EXPECT_EQ(r.out,
                      "dv_migrate 1.4.0\n"
                      "Copyright (C) 2026 The dv_migrate developers\n"
                      "License MIT: <https://opensource.org/licenses/MIT>\n"
                      "This is free software: you are free to change and redistribute it.\n"
                      "There is NO WARRANTY, to the extent permitted by law.\n");
        } else if (c.exitCode == 0) {
            if (help.empty()) help = r.out;
            EXPECT_EQ(r.out, help);
        } else {
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_TRUE(help.starts_with(
        "Usage: dv_migrate [--check | --dry-run] [--verify]\n"
        "                  [--single-transaction [--inserts]] [--reset-sequences]\n"
        "                  [--report FILE] [--lock-wait-timeout SECONDS]\n"))
        << help;
    for (const char* part :
         {"\n  --check ", "\n  --verify ", "\n  --single-transaction\n", "\n  --dry-run ",
          "\n  --reset-sequences\n", "\n  --report FILE\n", "\n  --lock-wait-timeout SECONDS\n",
          "\n  -h, --help ", "\n  -V, --version\n", "dv_migrate.ini ", "dv_db_migrate.log ",
          "\n  2  ", "\n  4  with --verify: the copy completed, but a table differs"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

// Options spelled as GNU tools take them. What a spelling meant shows in the
// report's options, written by a run that ends at once for want of its
// configuration file.
TEST(Options, SpellingsAsGnuToolsTakeThem) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
        Json options;  // as the report gives them; null when none is written
        std::string out = "Error: Configuration file does not exist\n";
    };
    const std::string tryHelp = "Try 'dv_migrate --help'.\n";
    const Json none = {{"check", false},
                       {"verify", false},
                       {"singleTransaction", false},
                       {"inserts", false},
                       {"dryRun", false},
                       {"resetSequences", false},
                       {"lockWaitTimeout", nullptr},
                       {"report", "r.json"}};
    const auto with = [&](Json changes) {
        Json options = none;
        options.merge_patch(changes);
        return options;
    };
    const std::string help = "Usage: dv_migrate ";
    const Case cases[] = {
        {{"--verif", "--rep", "r.json"}, 1, "", with({{"verify", true}})},
        {{"--single-t", "--ins", "--report=r.json", "--lock-wait=5"},
         1,
         "",
         with({{"singleTransaction", true}, {"inserts", true}, {"lockWaitTimeout", 5}})},
        {{"--c", "--res", "--lock", "7", "--repo", "r.json"},
         1,
         "",
         with({{"check", true}, {"resetSequences", true}, {"lockWaitTimeout", 7}})},
        // A rehearsal is a run in one transaction.
        {{"--dry", "--ins", "--rep=r.json"},
         1,
         "",
         with({{"dryRun", true}, {"singleTransaction", true}, {"inserts", true}})},
        {{"-hV"}, 0, "", nullptr, help},
        {{"-Vh", "--rep=r.json"}, 0, "", nullptr, help},
        {{"--he"}, 0, "", nullptr, help},
        {{"--vers"}, 0, "", nullptr, "dv_migrate 1.4.0\n"},
        {{"--ver", "--report=r.json"},
         1,
         "dv_migrate: option '--ver' is ambiguous; possibilities: '--verify' '--version'\n" +
             tryHelp,
         nullptr,
         ""},
        {{"--re", "r.json"},
         1,
         "dv_migrate: option '--re' is ambiguous; possibilities: '--reset-sequences' "
         "'--report'\n" +
             tryHelp,
         nullptr,
         ""},
        {{"--verify=yes"},
         1,
         "dv_migrate: option '--verify' doesn't allow an argument\n" + tryHelp,
         nullptr,
         ""},
        {{"-hx"}, 1, "dv_migrate: unknown option '-x'\n" + tryHelp, nullptr, ""},
        {{"--verifying"}, 1, "dv_migrate: unknown option '--verifying'\n" + tryHelp, nullptr, ""},
        {{"--rep"},
         1,
         "dv_migrate: option '--report' requires a file name\n" + tryHelp,
         nullptr,
         ""},
    };
    for (const auto& c : cases) {
        std::string spelled;
        for (const std::string& a : c.arguments) spelled += " " + a;
        SCOPED_TRACE(spelled);
        Scenario s;
        fs::remove(s.dir() + "/dv_migrate.ini");
        const RunResult r = s.run(s.passwords(), c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        }
        const bool reported = fs::exists(s.dir() + "/r.json");
        EXPECT_EQ(reported, !c.options.is_null());
        if (reported) {
            EXPECT_EQ(Json::parse(fileBytes(s.dir() + "/r.json"))["options"], c.options);
        }
    }
}

}  // namespace
