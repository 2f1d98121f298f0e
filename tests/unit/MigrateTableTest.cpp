// The copy loop with table classes of the test's own, so that an insert can
// refuse a row or fail, which no table of the plan does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "LogText.h"
#include "app/Logger.h"
#include "db/Destination.h"
#include "db/MigrateTable.h"
#include "db/tables/SystemDataAndImportLog.h"

namespace {

using db::DBRowSystemData;

// Starts from a value-initialised record and copies both texts with their ending zero. Key and
// value must fit their buffers, as strcpy does not check.
DBRowSystemData rowOf(const char* key, const char* value) {
    DBRowSystemData row{};
    std::strcpy(row.KeyName.bytes, key);
    std::strcpy(row.KeyValue.bytes, value);
    return row;
}

// Hands out a fixed list of rows.
struct ListSource {
    explicit ListSource(DBConnection&) {}
    void open() { opened = true; }
    void readInBlocks() {}
    std::optional<DBRowSystemData> read() {
        if (next == rows.size()) return std::nullopt;
        return rows[next++];
    }
    void check(const DBRowSystemData&, std::uint64_t) const {}
    const std::string& tableName() const { return name; }
    void releaseStatement() { released = true; }

    std::vector<DBRowSystemData> rows;
    std::size_t next = 0;
    std::string name = "Sample";
    bool opened = false, released = false;
};

// Refuses rows keyed "refuse" and fails on rows keyed "fail".
struct PickyDestination {
    explicit PickyDestination(db::Destination&) {}
    void prepare() { prepared = true; }
    // Gives the loop its three outcomes: an exception for "fail", false for "refuse" and true for
    // other keys.
    bool insert(DBRowSystemData& row) {
        if (std::string(row.KeyName.bytes) == "fail")
            throw std::runtime_error("SQL Error: rejected");
        return std::string(row.KeyName.bytes) != "refuse";
    }
    std::size_t rowsPending() const { return 0; }
    // With no batching and no rows pending, each row's outcome is known as soon as insert returns.
    bool batches() const { return false; }
    void flush() {}
    void settle() noexcept {}
    void confirm() {}
    void releaseStatement() { released = true; }
    bool prepared = false, released = false;
};

class MigrateTable : public testing::Test {
protected:
    // The connection is built from empty strings and not opened here, since the source and
    // destination classes above ignore it.
    MigrateTable()
        : connection("", "", Password(), ""),
          destination(connection),
          pair(connection, destination) {
        char pattern[] = "/tmp/dv-loop-XXXXXX";
        folder = mkdtemp(pattern);
        logger.openLog(folder + "/dv_db_migrate.log");
        // Keeps std::cout's own buffer so that the destructor can put it back before captured, a
        // member, is destroyed; otherwise std::cout would be left with a dead buffer.
        console = std::cout.rdbuf(captured.rdbuf());
    }
    ~MigrateTable() override {
        std::cout.rdbuf(console);
        logger.closeLog();
        std::filesystem::remove_all(folder);
    }
    std::vector<std::string> logged() {
        // The log is closed before the file is read, so entries written after this call are not in
        // the returned list.
        logger.closeLog();
        std::ifstream in(folder + "/dv_db_migrate.log");
        std::ostringstream text;
        text << in.rdbuf();
        return testbed::logMessages(text.str());
    }

    // Declared in the order of construction: destination is built on connection, and pair on both.
    DBConnection connection;
    db::Destination destination;
    db::TablePair<ListSource, PickyDestination> pair;
    db::TableFigures figures;
    std::string folder;
    std::ostringstream captured;
    std::streambuf* console;
};

// Group 1 is the rows read and group 2 the rows migrated; the time is matched without a group
// because it differs from run to run.
const std::regex summary(
    R"(Complete migrate Sample table\. Total rows read = (\d+) Total migrated rows = (\d+)\. Migration time is \d+ milliseconds\n)");

TEST_F(MigrateTable, RefusedRowIsNeitherLoggedNorCountedAsMigrated) {
    pair.src.rows = {rowOf("a", "1"), rowOf("refuse", "2"), rowOf("c", "3")};
    db::migrateTable(pair, figures);

    const auto lines = logged();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Start migrate Sample table\n");
    EXPECT_EQ(lines[1], "insert row(1): [KeyName] = a, [KeyValue] = 1;\n");
    // The number is the row's place in the source, not a count of inserts: the refused second row
    // uses up 2, so the next entry is 3.
    EXPECT_EQ(lines[2], "insert row(3): [KeyName] = c, [KeyValue] = 3;\n");
    std::smatch counts;
    ASSERT_TRUE(std::regex_match(lines[3], counts, summary)) << lines[3];
    EXPECT_EQ(counts[1], "3");
    EXPECT_EQ(counts[2], "2");
    EXPECT_EQ(figures.rowsRead, 3u);
    EXPECT_EQ(figures.rowsMigrated, 2u);
    EXPECT_TRUE(figures.milliseconds.has_value());
    // The console gets the start and the summary, while the row entries go to the log alone.
    EXPECT_EQ(captured.str(), lines[0] + lines[3]);
    EXPECT_TRUE(pair.src.opened && pair.dst.prepared);
    EXPECT_TRUE(pair.src.released && pair.dst.released);
}

TEST_F(MigrateTable, EmptyTableGivesItsStartAndAZeroSummary) {
    db::migrateTable(pair, figures);
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 2u);
    std::smatch counts;
    ASSERT_TRUE(std::regex_match(lines[1], counts, summary)) << lines[1];
    EXPECT_EQ(counts[1], "0");
    EXPECT_EQ(counts[2], "0");
}

TEST_F(MigrateTable, FailingInsertLeavesWithoutSummaryOrRelease) {
    // Row 1 is inserted, row 2 is read and then throws, and row 3 is not reached: two rows read,
    // one migrated.
    pair.src.rows = {rowOf("a", "1"), rowOf("fail", "2"), rowOf("c", "3")};
    EXPECT_THROW(db::migrateTable(pair, figures), std::runtime_error);
    EXPECT_EQ(logged(),
              (std::vector<std::string>{"Start migrate Sample table\n",
                                        "insert row(1): [KeyName] = a, [KeyValue] = 1;\n"}));
    // The figures say how far the table got, as the log does.
    EXPECT_EQ(figures.rowsRead, 2u);
    EXPECT_EQ(figures.rowsMigrated, 1u);
    // The time is filled in even when the loop leaves by an exception.
    EXPECT_TRUE(figures.milliseconds.has_value());
    EXPECT_EQ(captured.str(), "Start migrate Sample table\n");
    EXPECT_FALSE(pair.src.released || pair.dst.released);
}

}  // namespace
