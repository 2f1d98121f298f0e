// Text as the source holds it: whole at full column width in any alphabet and
// under any locale, or the run stops and names the value; one log entry per
// line whatever a value holds; doubles bit for bit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LogText.h"
#include "Process.h"
#include "Scenario.h"

using namespace testbed;

namespace {

// Counts repetitions of a character, not bytes: times(12, grin) is 12 characters and 48 bytes.
// Zero or a negative n gives an empty string.
std::string times(int n, const std::string& text) {
    std::string result;
    while (n-- > 0) result += text;
    return result;
}

// 2-, 3- and 4-byte characters in UTF-8.
const std::string zhe = "Ж", euro = "€", han = "漢", grin = "😀";

// Its id 17 is the second value of each row groupOrder writes, so the tests that insert group
// orders insert this row ahead of them.
const std::string groupDesc =
    "INSERT INTO GroupDesc VALUES (17, 'GRP17', 'Growth clients', 'N', 'AUTO', 0.5, 1);";

// Key and value go between the quotes unescaped, so neither may hold a single quote. Values that
// need an SQL expression, such as char(10), are written out as full statements instead.
std::string systemData(const std::string& key, const std::string& value) {
    return "INSERT INTO SystemData VALUES ('" + key + "', '" + value + "');";
}

// The string arguments are pasted in as SQL expressions, so the caller brings the quotes, usually
// through quoted(). That leaves room for an expression such as 'session-' || CAST(X'E282' AS
// TEXT), and for a price given as quoted text instead of a number.
std::string groupOrder(int id, const std::string& secCode, const std::string& classCode,
                       const std::string& flags, const std::string& session,
                       const std::string& price = "250.5") {
    return "INSERT INTO GroupOrders VALUES (" + std::to_string(id) +
           ", 17, 20261201, 101500, 'B', 'L', " + secCode + ", " + classCode + ", " + price +
           ", 10, 10, 0, 0, 'A', '0', 1, " + flags + ", 0, 2505, 7, " + session + ", 1, 0);";
}

// Takes SQL expressions as groupOrder does. The fixed 'CPFIRM2' and 'Y0' stand between trdAcc and
// matchRef and turn up again in the log text the full-width test looks for.
std::string negOrder(int id, const std::string& secCode, const std::string& clientCode,
                     const std::string& trdAcc, const std::string& matchRef) {
    return "INSERT INTO NegOrders VALUES (" + std::to_string(id) +
           ", 40, 20261201, 130100, 'S', 'PSOB', " + secCode + ", " + clientCode + ", " + trdAcc +
           ", 'CPFIRM2', 'Y0', " + matchRef +
           ", 99.5, 0, 5, 12000004, 'A', '0', 0, 0, 0, 0, 0, 30, 5, 7, 'session-1', 1);";
}

// Only adds the outer quotes; a quote inside the text is not doubled and would end the literal
// early.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Every column at its full width: N-1 characters of 2, 3 or 4 bytes. 20
// emoji are 80 bytes against a parameter's column size of 21: psqlODBC does
// not cut by it. 12 emoji fill a 12-character field's buffer to its last byte.
const std::string fullWidthSource = systemData("dbver", "29") +
                                    systemData(times(20, zhe), times(50, euro)) +
                                    systemData(times(20, grin), times(50, han)) + groupDesc +
                                    groupOrder(40, quoted(times(12, euro)), quoted(times(12, grin)),
                                               quoted(times(10, zhe)), quoted(times(40, han))) +
                                    negOrder(1, quoted(times(12, han)), quoted(times(12, zhe)),
                                             quoted(times(12, grin)), quoted(times(10, euro)));

// In order of the key's length in bytes, as the query sorts them: dbver is 5, twenty 2-byte
// letters are 40, twenty emoji are 80.
const Rows fullWidthSystemData = {
    {"dbver", "29"}, {times(20, zhe), times(50, euro)}, {times(20, grin), times(50, han)}};
const Rows fullWidthGroupOrders = {
    {times(12, euro), times(12, grin), times(10, zhe), times(40, han)}};
const Rows fullWidthNegOrders = {
    {times(12, han), times(12, zhe), times(12, grin), times(10, euro)}};

// Compares complete result sets, so a missing, extra or shortened row fails. Sorting by
// octet_length keeps the row order independent of the database's collation, which may place these
// alphabets differently.
void expectFullWidthDestination(Scenario& s) {
    EXPECT_EQ(s.query("SELECT \"KeyName\", \"KeyValue\" FROM \"SystemData\" ORDER BY "
                      "octet_length(\"KeyName\")"),
              fullWidthSystemData);
    EXPECT_EQ(s.query("SELECT \"SecCode\", \"ClassCode\", \"Flags\", \"DVSessionID\" FROM "
                      "\"GroupOrders\""),
              fullWidthGroupOrders);
    EXPECT_EQ(s.query("SELECT \"SecCode\", \"ClientCode\", \"TrdAcc\", \"MatchRef\" FROM "
                      "\"NegOrders\""),
              fullWidthNegOrders);
}

// A run without a log counts as one with an empty log, so the comparison that follows fails
// instead of reading an empty optional.
std::vector<std::string> logged(const RunResult& r, const std::string& table) {
    return untimed(tableEntries(logMessages(r.log.value_or("")), table));
}

TEST(Text, FullWidthTextInEveryAlphabetArrivesWholeAndIsLoggedWhole) {
    Scenario s;
    s.standardSchemas();
    s.source(fullWidthSource);
    const RunResult r = s.run();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expectFullWidthDestination(s);

    // Log entries follow the order of the inserts. This table has just two columns, so its entries
    // are compared whole; the wider tables below are searched for the columns under test.
    EXPECT_EQ(logged(r, "SystemData"),
              (std::vector<std::string>{startLine("SystemData"),
                                        "insert row(1): [KeyName] = dbver, [KeyValue] = 29;\n",
                                        "insert row(2): [KeyName] = " + times(20, zhe) +
                                            ", [KeyValue] = " + times(50, euro) + ";\n",
                                        "insert row(3): [KeyName] = " + times(20, grin) +
                                            ", [KeyValue] = " + times(50, han) + ";\n",
                                        summaryLine("SystemData", 3)}));
    const auto groupOrders = logged(r, "GroupOrders");
    // Start line, one row, summary. The assertion has to come before groupOrders[1] is read.
    ASSERT_EQ(groupOrders.size(), 3u);
    // These columns are not all neighbours, hence separate searches. The bracketed name fixes
    // where a value starts and the trailing comma where it ends, so a value cut short or followed
    // by stray bytes would not match.
    for (const std::string& part :
         {"[SecCode] = " + times(12, euro) + ", [ClassCode] = " + times(12, grin) + ", ",
          "[Flags] = " + times(10, zhe) + ", ", "[DVSessionID] = " + times(40, han) + ", "})
        EXPECT_NE(groupOrders[1].find(part), std::string::npos) << part;
    const auto negOrders = logged(r, "NegOrders");
    ASSERT_EQ(negOrders.size(), 3u);
    // From SecCode to MatchRef the columns are logged side by side, so one search covers them all,
    // including the two fixed values from negOrder.
    EXPECT_NE(negOrders[1].find("[SecCode] = " + times(12, han) + ", [ClientCode] = " +
                                times(12, zhe) + ", [TrdAcc] = " + times(12, grin) +
                                ", [CPFirmId] = CPFIRM2, [SettleCode] = Y0, [MatchRef] = " +
                                times(10, euro) + ", "),
              std::string::npos)
        << negOrders[1];
}

// Locales the test makes itself, in a folder of its own (LOCPATH) that goes
// when the test program ends: a UTF-8 one besides C.UTF-8, and one whose
// codeset psqlODBC would have the server convert from.
class LocaleFolder {
public:
    LocaleFolder() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/dv-locales-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        folder = pattern;
        // Each output folder is named input.charmap, for example en_US.UTF-8. That must equal the
        // LC_ALL value used in the locale test, since the C library looks a locale up under
        // LOCPATH by that name.
        for (const auto& [input, charmap] : {std::pair{"en_US", "UTF-8"}, {"ru_RU", "KOI8-R"}}) {
            ProcessOptions make;
            make.argv = {"/usr/bin/localedef",
                         "-i",
                         input,
                         "-f",
                         charmap,
                         folder + "/" + input + "." + charmap};
            const ProcessResult p = runProcess(make);
            if (p.exitCode != 0) throw std::runtime_error("localedef failed: " + p.err);
        }
    }
    // The error_code overload reports a failed removal through its argument, so it does not throw
    // out of the destructor.
    ~LocaleFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A copy would name the same folder, and whichever object went first would delete it under the
    // other.
    LocaleFolder(const LocaleFolder&) = delete;
    LocaleFolder& operator=(const LocaleFolder&) = delete;
    const std::string& path() const { return folder; }

private:
    std::string folder;
};

// Built on the first call, so localedef runs only when a test needs the locales, and later calls
// share the result. If the constructor throws, the static stays unset and the next call tries
// again.
const std::string& localeFolder() {
    static const LocaleFolder locales;
    return locales.path();
}

TEST(Text, EveryLocaleGivesTheSameDestinationBytes) {
    const struct {
        const char* what;
        // Without a value LC_ALL is left out of the program's environment, which gives the C
        // locale once the other variables are cleared too.
        std::optional<std::string> lcAll;
    } locales[] = {{"C locale (no locale variable)", std::nullopt},
                   {"C.UTF-8", "C.UTF-8"},
                   {"en_US.UTF-8", "en_US.UTF-8"},
                   {"ru_RU.KOI8-R", "ru_RU.KOI8-R"}};
    for (const auto& locale : locales) {
        SCOPED_TRACE(locale.what);
        Scenario s;
        s.standardSchemas();
        s.source(fullWidthSource);
        ProcessOptions options = s.programOptions();
        // The settings of the machine running the tests must not leak in. With LC_ALL absent, LANG
        // or LC_CTYPE would choose the locale, and PGCLIENTENCODING would set the client encoding
        // whatever the locale says.
        for (const char* variable : {"LANG", "LANGUAGE", "LC_CTYPE", "PGCLIENTENCODING"})
            options.env[variable] = std::nullopt;
        options.env["LC_ALL"] = locale.lcAll;
        // Set for all four cases, so that LC_ALL is the only thing that differs between the runs.
        options.env["LOCPATH"] = localeFolder();
        const RunResult r = s.run(options, s.passwords());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        expectFullWidthDestination(s);
    }
}

}  // namespace

namespace {

// Each case puts one or more good rows ahead of a bad one in the same table. The good rows must be
// logged and stored, the bad one neither, and the error must name its row and, where it is known,
// its column.
TEST(Text, ValueThatWouldNotArriveWholeStopsTheRunBeforeItsRow) {
    struct Case {
        const char* what;
        std::string rows;
        std::string table;
        // Held without a line end: the log entry is compared as it stands, standard error with a
        // newline added.
        std::string error;  // the log's last entry and standard error
        std::string column;
        // Its size is also the number of good rows, from which the checks below derive the
        // expected count and position of log entries.
        Rows left;  // that column of the rows before, in the destination
    };
    // Row numbers count from 1 within the table, and dbver is row 1 of SystemData, so the
    // 100-letter key is row 3. The lengths decide which check is met: 100 bytes exceed the 80 that
    // 20 characters can take, while 40 letters fit in the 128 bytes of 32 characters and are
    // caught by counting characters. Likewise 51 two-byte letters are 102 bytes, well under 200,
    // yet one character too many. In the last case 'session-' fills bytes 1 to 8, and E2 82 at
    // byte 9 begins a three-byte character that never ends.
    const Case cases[] = {
        {"ASCII the driver cuts in a bound column",
         systemData("Short", "ok") + systemData(times(100, "k"), "v"),
         "SystemData",
         "Error: KeyName of row 3 in SystemData holds more than 80 bytes; the column takes 20 "
         "characters (State = 01004)",
         "KeyName",
         {{"Short"}, {"dbver"}}},
        {"ASCII longer than its column in a bound column",
         "INSERT INTO ImportLog VALUES (10, 'Clients', 7, 's', 1), (11, '" + times(40, "x") +
             "', 7, 's', 2);",
         "ImportLog",
         "Error: ImportType of row 2 in ImportLog holds 40 characters; the column takes 32 "
         "characters",
         "ImportType",
         {{"Clients"}}},
        {"ASCII the driver cuts in a column read with SQLGetData",
         negOrder(1, "'SU26238'", "'C001'", "'L01-001'", "'REF2'") +
             negOrder(2, "'SU26238'", "'C002'", quoted(times(60, "T")), "'REF4'"),
         "NegOrders",
         "Error: TrdAcc of row 2 in NegOrders holds 60 characters; the column takes 12 "
         "characters (State = 01004)",
         "TrdAcc",
         {{"L01-001"}}},
        {"multi-byte text one character too long",
         systemData("Long", times(51, zhe)),
         "SystemData",
         "Error: KeyValue of row 2 in SystemData holds 51 characters; the column takes 50 "
         "characters",
         "KeyName",
         {{"dbver"}}},
        {"a fraction the driver drops in a bound column",
         "INSERT INTO ImportLog VALUES (10, 'Clients', 7, 's', 1), (11, 'Orders', 7.5, 's', 2);",
         "ImportLog",
         "Error: A value of row 2 in ImportLog holds a fraction; the column takes whole numbers "
         "(State = 01S07)",
         "ImportType",
         {{"Clients"}}},
        {"a fraction the driver drops in a column read with SQLGetData",
         negOrder(1, "'SU26238'", "'C001'", "'L01-001'", "'REF2'") +
             negOrder(2, "'SU26238'", "'C002'", "'L01-002'", "'REF4'") +
             "UPDATE NegOrders SET RepoTerm = 30.5 WHERE OrderId = 2;",
         "NegOrders",
         "Error: RepoTerm of row 2 in NegOrders holds a fraction; the column takes whole numbers "
         "(State = 01S07)",
         "TrdAcc",
         {{"L01-001"}}},
        {"a character cut in half in a procedure's text",
         groupOrder(40, "'SBER'", "'TQBR'", "'F1'", "'session-1'") +
             groupOrder(41, "'GAZP'", "'TQBR'", "''", "'session-' || CAST(X'E282' AS TEXT)"),
         "GroupOrders",
         "Error: DVSessionID of row 2 in GroupOrders is not valid UTF-8 from byte 9",
         "SecCode",
         {{"SBER"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.standardSchemas();
        s.source(systemData("dbver", "29") + groupDesc + c.rows);
        const RunResult r = s.run();

        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.error + "\n");
        // Standard output stops at the failing table's start line: no summary for it and no later
        // table.
        EXPECT_TRUE(r.out.ends_with(startLine(c.table))) << r.out;
        const auto entries = logged(r, c.table);
        // One start line, the good rows and the error: one good row makes three entries. It is an
        // assertion because the index below relies on it.
        ASSERT_EQ(entries.size(), c.left.size() + 2) << testing::PrintToString(entries);
        EXPECT_EQ(entries.back(), c.error);
        // Entry 0 is the start line, so this index is the last good row, directly before the
        // error. rfind with position 0 tests for a prefix, and the closing bracket keeps row 1
        // from matching row 10.
        EXPECT_EQ(
            entries[c.left.size()].rfind("insert row(" + std::to_string(c.left.size()) + ")", 0),
            0u)
            << entries[c.left.size()];
        // The expected order is by byte value, capitals first: Short comes before dbver.
        EXPECT_EQ(s.query("SELECT \"" + c.column + "\" FROM \"" + c.table + "\" ORDER BY 1"),
                  c.left);
    }
}

// The LF value imitates a log entry after its line break; written raw, it would pass for a real
// row 9. The log therefore escapes control characters, while the destination must hold the
// original bytes.
TEST(Text, ControlCharactersKeepOneLogEntryPerLineAndReachTheDestinationRaw) {
    Scenario s;
    s.standardSchemas();
    s.source(systemData("dbver", "29") +
             "INSERT INTO SystemData VALUES ('LF', 'a' || char(10) || 'insert row(9): "
             "[KeyName] = forged;'), ('CR', 'shown' || char(13) || 'hidden'), "
             "('Tab', 'a' || char(9) || 'b\\c' || char(1) || char(127) || 'd');");
    const RunResult r = s.run();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The log is dereferenced below, so a run without one has to end the test here.
    ASSERT_TRUE(r.log);

    // Checked over the whole log: a raw line break in any value would give more lines than
    // messages.
    EXPECT_EQ(lines(*r.log).size(), logMessages(*r.log).size());
    // A backslash from the source is logged as it is, so b\c stays b\c, while bytes 1 and 127
    // become \x01 and \x7F. The doubled semicolon is the value's own followed by the one that ends
    // the entry.
    EXPECT_EQ(logged(r, "SystemData"),
              (std::vector<std::string>{
                  startLine("SystemData"), "insert row(1): [KeyName] = dbver, [KeyValue] = 29;\n",
                  "insert row(2): [KeyName] = LF, [KeyValue] = a\\ninsert row(9): [KeyName] = "
                  "forged;;\n",
                  "insert row(3): [KeyName] = CR, [KeyValue] = shown\\rhidden;\n",
                  "insert row(4): [KeyName] = Tab, [KeyValue] = a\\tb\\c\\x01\\x7Fd;\n",
                  summaryLine("SystemData", 4)}));
    // The literal is split before the d because a hex escape takes every hex digit that follows,
    // and \x7fd would be read as one number.
    EXPECT_EQ(s.query("SELECT * FROM \"SystemData\" ORDER BY 1"),
              (Rows{{"CR", "shown\rhidden"},
                    {"LF", "a\ninsert row(9): [KeyName] = forged;"},
                    {"Tab",
                     "a\tb\\c\x01\x7f"
                     "d"},
                    {"dbver", "29"}}));
}

// The stand-in's SQLite driver hands a REAL over as 15-digit text; an untyped
// column keeps the 17-digit text, which reaches the reader exactly.
TEST(Text, DoublesNeedingSeventeenDigitsArriveBitForBit) {
    Scenario s;
    s.standardSchemas();
    // Both tables are made again with OpenBalance and Price untyped. A float column would turn the
    // quoted number into a REAL; without a type SQLite stores the text unchanged, which is also
    // why the price is passed in quotes.
    s.source(
        "DROP TABLE LoadedPositions;"
        "CREATE TABLE LoadedPositions ([PosID] int, [PosType] int, [FirmID] varchar(12), "
        "[ActiveCode] varchar(12), [ClientCode] varchar(12), [LimitKind] int, [OpenBalance]);"
        "INSERT INTO LoadedPositions VALUES (1, 1, 'F', 'A', 'C', 0, '0.30000000000000004'),"
        " (2, 1, 'F', 'A', 'C', 0, '-2.0000000000000004');"
        "DROP TABLE GroupOrders;"
        "CREATE TABLE GroupOrders ([ID] int, [GroupID] int, [TradeDate] int, [TradeTime] int, "
        "[Buy] varchar(1), [ML] varchar(1), [SecCode] varchar(12), [ClassCode] varchar(12), "
        "[Price], [Qty] float, [RealQty] float, [BalanceQty] float, [KilledQty] float, "
        "[Status] varchar(1), [Result] varchar(1), [OrdersCount] int, [Flags] varchar(10), "
        "[PoolID] int, [Value] float, [DVUserID] int, [DVSessionID] varchar(40), "
        "[DVCounter] int, [VisibleQty] float);" +
        systemData("dbver", "29") + groupDesc +
        groupOrder(40, "'SBER'", "'TQBR'", "''", "'s'", "'0.30000000000000004'"));
    const RunResult r = s.run();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // float8send gives the eight bytes of the double, so the check does not depend on how the
    // server prints numbers. Cut to 15 digits, the first value would be 0.3 and end in 33 instead
    // of 34, and the second would be -2 and end in 00 instead of 01.
    EXPECT_EQ(s.query("SELECT encode(float8send(\"OpenBalance\"), 'hex') FROM "
                      "\"LoadedPositions\" ORDER BY \"PosID\""),
              (Rows{{"3fd3333333333334"}, {"c000000000000001"}}));
    EXPECT_EQ(s.query("SELECT encode(float8send(\"Price\"), 'hex') FROM \"GroupOrders\""),
              (Rows{{"3fd3333333333334"}}));
}

}  // namespace
