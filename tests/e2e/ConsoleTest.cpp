// The program at a real terminal: passwords typed with echo off, the prompts
// as the operator sees them, the transient progress line on long tables;
// and no password anywhere in what a run leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "LogText.h"
#include "SampleDatabase.h"
#include "Scenario.h"
#include "Terminal.h"

using namespace testbed;

namespace {

// The trailing space is part of the wait, so typing starts only once the whole prompt is out. The
// screen comparison below uses the same texts without it, because screenLines gives them that way.
const std::string sourcePrompt = "Enter the password for source database: ";
const std::string destinationPrompt = "Enter the password for destination database: ";

// Types both passwords as an operator would: each once its prompt is shown.
int typePasswords(TerminalProcess& t, const std::string& source, const std::string& destination) {
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // returns the exit code. A prompt that never shows is recorded with the output so far, and the
    // run still goes on to its end.
    EXPECT_TRUE(t.waitFor(sourcePrompt)) << t.output();
    t.type(source + "\n");
    EXPECT_TRUE(t.waitFor(destinationPrompt)) << t.output();
    t.type(destination + "\n");
    return t.finish();
}

TEST(Console, TypedPasswordsAreNotEchoedAndThePromptsReadAsGiven) {
    Scenario s;
    s.standardSchemas();
    s.source(sqlFile("sample_source.sql"));
    const std::string typedSource = "Typed-Source-Secret";
    // The destination is a real server and the run has to succeed, so its actual password is
    // typed.
    const std::string password = TestBed::instance().cluster().password();

    TerminalProcess t(s.programOptions());
    EXPECT_EQ(typePasswords(t, typedSource, password), 0);

    EXPECT_EQ(t.output().find(typedSource), std::string::npos) << t.output();
    EXPECT_EQ(t.output().find(password), std::string::npos) << t.output();
    const auto screen = screenLines(t.output());
    // Fatal, because the next lines index up to screen[2].
    ASSERT_GE(screen.size(), 3u);
    EXPECT_EQ(screen[0], "Enter the password for source database:");
    EXPECT_EQ(screen[1], "Enter the password for destination database:");
    EXPECT_EQ(screen[2], "Start migrate SystemData table");
    // Two prompts, then a start line and a completion line for each of 22 tables: 2 + 2 * 22 = 46.
    EXPECT_EQ(screen.size(), 2u + 44u);
    EXPECT_EQ(destinationContents(s, "GroupDesc"), sampleContents("GroupDesc"));
}

TEST(Console, LongTableShowsProgressOnATerminalAndNothingWhenRedirected) {
    Scenario s;
    s.standardSchemas();
    s.source("INSERT INTO SystemData VALUES ('dbver', '29');" + moreLoadedPositions(500));
    // A second's worth of rows, past the first refresh of the progress line.
    s.dsn("dv_source")["SlowFetchMs"] = "2";
    s.dsn("dv_source")["SlowFetchMatch"] = "[LoadedPositions]";

    TerminalProcess t(s.programOptions());
    EXPECT_EQ(typePasswords(t, "x", TestBed::instance().cluster().password()), 0);
    // The table's place in the plan, and the total that the source counts.
    EXPECT_TRUE(std::regex_search(t.output(), std::regex("\rLoadedPositions \\(10/22\\): [0-9]+ of "
                                                         "500 rows, [0-9]+ %, [0-9]+ rows/s, "
                                                         "[0-9a-z. ]+ left")))
        << t.output();
    // Erased before the summary: the screen keeps the table's two lines.
    const auto screen = screenLines(t.output());
    std::vector<std::string> shown;
    for (const auto& line : screen)
        if (line.find("LoadedPositions") != std::string::npos)
            shown.push_back(withoutTimings(line));
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Start migrate LoadedPositions table",
                         "Complete migrate LoadedPositions table. Total rows read = 500 Total "
                         "migrated rows = 500. Migration time is _ milliseconds"}));

    const RunResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out).size(), 2u + 44u);
}

// LoadedSecuritiesClientPrices, the plan's longest name, read slowly enough
// for several redraws of the progress line; its line would take 85
// characters whole.
void slowClientPrices(Scenario& s) {
    s.standardSchemas();
    s.source(
        "INSERT INTO SystemData VALUES ('dbver', '29');"
        "INSERT INTO LoadedSecurities VALUES (1, 'S1', 'Security', 'Style', 'Type', 1, 0, 1);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO LoadedSecuritiesClientPrices SELECT i, 1, 'C' || i, 1, i * 0.5 FROM n;");
    s.dsn("dv_source")["SlowFetchMs"] = "2";
    s.dsn("dv_source")["SlowFetchMatch"] = "[LoadedSecuritiesClientPrices]";
}

// What each redraw of the progress line wrote, blanks over the last one
// included: from a carriage return to the next one or to the line end. The
// summary line that follows the erased line is none.
std::vector<std::string> redraws(const std::string& bytes) {
    std::vector<std::string> found;
    for (std::size_t at = bytes.find('\r'); at != std::string::npos;) {
        const std::size_t end = bytes.find_first_of("\r\n", at + 1);
        const std::string drawn = bytes.substr(at + 1, end - at - 1);
        if (!drawn.empty() && !drawn.starts_with("Complete migrate")) found.push_back(drawn);
        at = end == std::string::npos ? end : bytes.find('\r', end);
    }
    return found;
}

// The lines as a terminal `columns` wide shows them when nothing but long lines wrap.
std::vector<std::string> wrapped(const std::vector<std::string>& lines, std::size_t columns) {
    std::vector<std::string> rows;
    for (const std::string& line : lines)
        for (std::size_t at = 0; at == 0 || at < line.size(); at += columns) {
            std::string row = line.substr(at, columns);
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
    return rows;
}

TEST(Console, ProgressLineFitsTheTerminalAndNeverWraps) {
    struct Case {
        unsigned short columns;
        // The line once the source has been read this far: what it keeps at that width.
        std::string shape;
    };
    const Case cases[] = {
        {200,
         "LoadedSecuritiesClientPrices \\(14/22\\): [0-9]+ of 1500 rows, [0-9]+ %, [0-9]+ rows/s, "
         "[0-9a-z. ]+ left"},
        {80,
         "LoadedSecuritiesClientPrices \\(14/22\\): [0-9]+ of 1500 rows, [0-9]+ %, [0-9a-z. ]+ "
         "left"},
        {40, "LoadedSecuritiesClientPrices: [0-9]+ rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        Scenario s;
        slowClientPrices(s);
        TerminalProcess t(s.programOptions(), c.columns);
        EXPECT_EQ(typePasswords(t, "x", TestBed::instance().cluster().password()), 0);
        const auto drawn = redraws(t.output());
        ASSERT_GE(drawn.size(), 3u) << t.output();
        for (const std::string& line : drawn) {
            EXPECT_LT(line.size(), c.columns) << line;
            if (line.find_first_not_of(' ') != std::string::npos) {
                EXPECT_TRUE(std::regex_match(line, std::regex(c.shape + " *"))) << line;
            }
        }
        // A redraw that wrapped would leave its first part behind as a line of its own.
        const auto lines = screenLines(t.output());
        EXPECT_EQ(screenLines(t.output(), c.columns), wrapped(lines, c.columns));
        EXPECT_EQ(lines.size(), 2u + 44u);
    }
}

TEST(Console, ProgressLineFollowsTheTerminalAcrossAResize) {
    Scenario s;
    slowClientPrices(s);
    TerminalProcess t(s.programOptions(), 200);
    ASSERT_TRUE(t.waitFor(sourcePrompt)) << t.output();
    t.type("x\n");
    ASSERT_TRUE(t.waitFor(destinationPrompt)) << t.output();
    t.type(TestBed::instance().cluster().password() + "\n");
    ASSERT_TRUE(t.waitFor("LoadedSecuritiesClientPrices (14/22): ")) << t.output();
    const std::size_t resized = t.output().size();
    t.resize(40);
    EXPECT_EQ(t.finish(), 0);

    // Once a redraw has seen the new width, every later one keeps to it;
    // one drawn before may still be on its way.
    const auto drawn = redraws(t.output().substr(resized));
    const auto narrow = std::find_if(drawn.begin(), drawn.end(),
                                     [](const std::string& line) { return line.size() < 40; });
    ASSERT_NE(narrow, drawn.end()) << t.output();
    for (auto line = narrow; line != drawn.end(); ++line) EXPECT_LT(line->size(), 40u) << *line;
}

TEST(Console, RunWithAnOptionEndsWithItsVerdictAndARunWithoutKeepsItsLastLine) {
    // A run with an option adds a closing verdict after the last table. A bare "--" counts as no
    // option, so its last line is still that of the table.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string last;  // on the console and in the log
    };
    // ExportOrder is the last table of the plan, with 2 rows in the sample. The expected texts
    // hold _ where withoutTimings replaces a duration.
    const std::string lastTable = summaryLine("ExportOrder", 2);
    const Case cases[] = {
        {"no option", {}, lastTable},
        {"only the end of the options", {"--"}, lastTable},
        {"--report", {"--report", "run.json"}, "Completed: 22 tables, 41 rows in _\n"},
        {"--single-transaction --verify",
         {"--single-transaction", "--verify"},
         "Completed: 22 tables, 41 rows in _; verified; committed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql"));
        const RunResult r = s.run(s.passwords(), c.arguments);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(withoutTimings(lines(r.out).back()), c.last);
        // The log is optional and is dereferenced next. A failure here leaves the whole test, so
        // the remaining cases do not run.
        ASSERT_TRUE(r.log);
        EXPECT_EQ(withoutTimings(logMessages(*r.log).back()), c.last);
    }
}

TEST(Console, PasswordsAppearNowhereWhateverTheOutcome) {
    const std::string typedSource = "Typed-Source-Secret";
    const std::string wrong = "Wrong-Destination-Secret";
    const std::string right = TestBed::instance().cluster().password();
    struct Case {
        const char* what;
        std::string destinationPassword;
        // SQL run on the destination before the program starts; empty for no change.
        std::string destinationChange;
        int exitCode;
    };
    // The three ways a run can end here: complete, stopped at the connection, and stopped by a row
    // in the middle of the copy. Both failures exit with 2, but they write different diagnostics,
    // and each is a place where a password could slip in.
    const Case cases[] = {
        {"completed", right, "", 0},
        {"wrong password", wrong, "", 2},
        {"failure mid-run", right,
         "ALTER TABLE \"Orders\" ADD CONSTRAINT one_order CHECK (\"OrderNum\" <> 12000002);", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.standardSchemas();
        s.source(sqlFile("sample_source.sql"));
        if (!c.destinationChange.empty()) s.destination(c.destinationChange);
        // The passwords go in as two lines of standard input, the source's first, in the order of
        // the prompts.
        const RunResult r = s.run(typedSource + "\n" + c.destinationPassword + "\n");
        EXPECT_EQ(r.exitCode, c.exitCode);
        ASSERT_TRUE(r.log);
        // All three texts are looked for in each case, including the one that was not typed in it.
        for (const std::string& secret : {typedSource, wrong, right}) {
            EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
            EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
            EXPECT_EQ(r.log->find(secret), std::string::npos) << secret;
        }
    }
}

}  // namespace
