// Text as the source holds it: whole at full column width in any alphabet and
// under any locale, or the run stops and names the value; one log entry per
// line whatever a value holds; doubles bit for bit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "LogText.h"
#include "Process.h"
#include "Scenario.h"

using namespace testbed;

namespace {

std::string times(int n, const std::string& text) {
    std::string result;
    while (n-- > 0) result += text;
    return result;
}

// 2-, 3- and 4-byte characters in UTF-8.
const std::string zhe = "Ж", euro = "€", han = "漢", grin = "😀";

const std::string groupDesc =
    "INSERT INTO GroupDesc VALUES (17, 'GRP17', 'Growth clients', 'N', 'AUTO', 0.5, 1);";

std::string systemData(const std::string& key, const std::string& value) {
    return "INSERT INTO SystemData VALUES ('" + key + "', '" + value + "');";
}

std::string groupOrder(int id, const std::string& secCode, const std::string& classCode,
                       const std::string& flags, const std::string& session,
                       const std::string& price = "250.5") {
    return "INSERT INTO GroupOrders VALUES (" + std::to_string(id) +
           ", 17, 20261201, 101500, 'B', 'L', " + secCode + ", " + classCode + ", " + price +
           ", 10, 10, 0, 0, 'A', '0', 1, " + flags + ", 0, 2505, 7, " + session + ", 1, 0);";
}

std::string negOrder(int id, const std::string& secCode, const std::string& clientCode,
                     const std::string& trdAcc, const std::string& matchRef) {
    return "INSERT INTO NegOrders VALUES (" + std::to_string(id) +
           ", 40, 20261201, 130100, 'S', 'PSOB', " + secCode + ", " + clientCode + ", " +
           trdAcc + ", 'CPFIRM2', 'Y0', " + matchRef +
           ", 99.5, 0, 5, 12000004, 'A', '0', 0, 0, 0, 0, 0, 30, 5, 7, 'session-1', 1);";
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Every column at its full width: N-1 characters of 2, 3 or 4 bytes.
const std::string fullWidthSource =
    systemData("dbver", "29") + systemData(times(20, zhe), times(50, euro)) +
    systemData(times(20, grin), times(50, han)) + groupDesc +
    groupOrder(40, quoted(times(12, euro)), quoted(times(12, grin)), quoted(times(10, zhe)),
               quoted(times(40, han))) +
    negOrder(1, quoted(times(12, han)), quoted(times(12, zhe)), quoted(times(12, grin)),
             quoted(times(10, euro)));

const Rows fullWidthSystemData = {{"dbver", "29"},
                                  {times(20, zhe), times(50, euro)},
                                  {times(20, grin), times(50, han)}};
const Rows fullWidthGroupOrders = {
    {times(12, euro), times(12, grin), times(10, zhe), times(40, han)}};
const Rows fullWidthNegOrders = {
    {times(12, han), times(12, zhe), times(12, grin), times(10, euro)}};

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

    EXPECT_EQ(logged(r, "SystemData"),
              (std::vector<std::string>{
                  startLine("SystemData"),
                  "insert row(1): [KeyName] = dbver, [KeyValue] = 29;\n",
                  "insert row(2): [KeyName] = " + times(20, zhe) + ", [KeyValue] = " +
                      times(50, euro) + ";\n",
                  "insert row(3): [KeyName] = " + times(20, grin) + ", [KeyValue] = " +
                      times(50, han) + ";\n",
                  summaryLine("SystemData", 3)}));
    const auto groupOrders = logged(r, "GroupOrders");
    ASSERT_EQ(groupOrders.size(), 3u);
    for (const std::string& part :
         {"[SecCode] = " + times(12, euro) + ", [ClassCode] = " + times(12, grin) + ", ",
          "[Flags] = " + times(10, zhe) + ", ", "[DVSessionID] = " + times(40, han) + ", "})
        EXPECT_NE(groupOrders[1].find(part), std::string::npos) << part;
    const auto negOrders = logged(r, "NegOrders");
    ASSERT_EQ(negOrders.size(), 3u);
    EXPECT_NE(negOrders[1].find("[SecCode] = " + times(12, han) + ", [ClientCode] = " +
                                times(12, zhe) + ", [TrdAcc] = " + times(12, grin) +
                                ", [CPFirmId] = CPFIRM2, [SettleCode] = Y0, [MatchRef] = " +
                                times(10, euro) + ", "),
              std::string::npos)
        << negOrders[1];
}

// Locales the test makes itself, in a folder of its own (LOCPATH): a UTF-8
// one besides C.UTF-8, and one that is not UTF-8.
const std::string& localeFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/dv-locales-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        for (const auto& [input, charmap, name] :
             {std::tuple{"en_US", "UTF-8", "en_US.UTF-8"}, {"ru_RU", "KOI8-R", "ru_RU.KOI8-R"}}) {
            ProcessOptions make;
            make.argv = {"/usr/bin/localedef", "-i", input, "-f", charmap,
                         std::string(pattern) + "/" + name};
            const ProcessResult p = runProcess(make);
            if (p.exitCode != 0) throw std::runtime_error("localedef failed: " + p.err);
        }
        return std::string(pattern);
    }();
    return folder;
}

struct LocaleFolderCleanup {
    ~LocaleFolderCleanup() {
        std::error_code ignored;
        if (made) std::filesystem::remove_all(localeFolder(), ignored);
    }
    bool made = false;
} localeFolderCleanup;

TEST(Text, EveryLocaleGivesTheSameDestinationBytes) {
    localeFolderCleanup.made = !localeFolder().empty();
    const struct {
        const char* what;
        std::optional<std::string> lcAll;
    } locales[] = {{"C locale (no locale variable)", std::nullopt},
                   {"C.UTF-8", "C.UTF-8"},
                   {"en_US.UTF-8", "en_US.UTF-8"},
                   {"ru_RU.KOI8-R, which psqlODBC would convert from", "ru_RU.KOI8-R"}};
    for (const auto& locale : locales) {
        SCOPED_TRACE(locale.what);
        Scenario s;
        s.standardSchemas();
        s.source(fullWidthSource);
        ProcessOptions options = s.programOptions();
        for (const char* variable : {"LANG", "LANGUAGE", "LC_CTYPE", "PGCLIENTENCODING"})
            options.env[variable] = std::nullopt;
        options.env["LC_ALL"] = locale.lcAll;
        options.env["LOCPATH"] = localeFolder();
        const RunResult r = s.run(options, s.passwords());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        expectFullWidthDestination(s);
    }
}

}  // namespace
