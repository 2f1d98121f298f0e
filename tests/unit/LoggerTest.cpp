/*
 * Runs a Logger against a file in a temporary folder that each test makes and removes. The tests
 * open the log, write, close it and then read the file back in binary, so the patterns cover
 * stamps, messages and line ends exactly. A log that was not opened, or could not be, must leave
 * the disk as it was.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/Logger.h"

namespace fs = std::filesystem;

namespace {

class LoggerTest : public testing::Test {
protected:
    LoggerTest() {
        // mkdtemp overwrites the six X's in place, so the pattern is a writable array and not a
        // literal.
        char pattern[] = "/tmp/dv-log-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/dv_db_migrate.log";
    }
    ~LoggerTest() override { fs::remove_all(folder); }
    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string folder, path;
};

const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} :: )";

TEST_F(LoggerTest, EntryIsLocalTimeSeparatorAndMessageWithNoLineEndAdded) {
    Logger log;
    ASSERT_EQ(log.openLog(path), Logger::Opening::Opened);
    log.write("Start migrate SystemData table\n");
    log.write("");
    log.write("SQL Error: ");
    log.closeLog();
    EXPECT_TRUE(std::regex_match(contents(), std::regex(stamp + "Start migrate SystemData table\n" +
                                                        stamp + stamp + "SQL Error: ")))
        << contents();
}

TEST_F(LoggerTest, OpeningEmptiesAnEarlierLog) {
    std::ofstream(path) << "an earlier run\n";
    Logger log;
    ASSERT_EQ(log.openLog(path), Logger::Opening::Opened);
    log.write("second run");
    log.closeLog();
    EXPECT_TRUE(std::regex_match(contents(), std::regex(stamp + "second run"))) << contents();
}

TEST_F(LoggerTest, UnopenedLogTouchesNothing) {
    Logger log;
    log.write("nothing");
    log.closeLog();
    EXPECT_FALSE(fs::exists(path));

    // A folder at the log's path makes the opening fail; later writes and the close must then do
    // nothing.
    fs::create_directory(path);
    Logger onFolder;
    EXPECT_EQ(onFolder.openLog(path), Logger::Opening::CannotOpen);
    onFolder.write("nothing");
    onFolder.closeLog();
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
}

}  // namespace
