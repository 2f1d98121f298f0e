// The diagnostic text of a failed call, read through the real driver manager
// from records that the stand-in driver reports when connecting fails.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TestBed.h"
#include "odbc/DBConnection.h"
#include "odbc/Diagnostics.h"

namespace {

const std::string long600 = [] {
    std::string text;
    for (int i = 0; text.size() < 600; ++i) text += std::to_string(i % 10);
    return text;
}();

class Diagnostics : public testing::Test {
protected:
    // The driver manager reads its configuration once per process: one odbc.ini
    // holds every data source these tests use.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/dv-diag-XXXXXX";
        folder = mkdtemp(pattern);
        std::ofstream ini(folder + "/odbc.ini");
        const auto dsn = [&](const std::string& name, const std::string& errors) {
            ini << "[" << name << "]\nDriver=" << testbed::TestBed::standInDriver << "\n"
                << errors << "\n";
        };
        dsn("one", "ConnectError1=08001|101|Login failed\n");
        // The driver manager ranks records by SQLSTATE; these two keep their order.
        dsn("two", "ConnectError1=28000|18456|first\nConnectError2=08001|-1|second\n");
        dsn("zero", "ConnectError1=42000|0|zero\n");
        dsn("long", "ConnectError1=HY000|7|" + long600 + "\nConnectError2=08S01|2|after\n");
        ini.close();
        setenv("ODBCSYSINI", testbed::TestBed::instance().odbcSystemDir().c_str(), 1);
        setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder); }

    static std::string connectError(const std::string& dsn) {
        std::istringstream noPassword;
        Password password;
        password.readLine(noPassword);
        DBConnection connection(dsn, "sa", password, "");
        try {
            connection.connect();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "connected";
    }

    static inline std::string folder;
};

TEST_F(Diagnostics, HandleWithoutRecordsGivesThePrefixAlone) {
    EXPECT_EQ(sqlErrorMessage(SQL_HANDLE_STMT, SQL_NULL_HSTMT), "SQL Error: ");
    EXPECT_EQ(sqlErrorMessage(SQL_HANDLE_DBC, SQL_NULL_HDBC), "SQL Error: ");
}

TEST_F(Diagnostics, RecordsFollowEachOtherWithNothingBetween) {
    EXPECT_EQ(connectError("one"),
              "SQL Error: State = 08001 Code = 101 Message = [unixODBC]Login failed");
    EXPECT_EQ(connectError("two"),
              "SQL Error: State = 28000 Code = 18456 Message = [unixODBC]first"
              "State = 08001 Code = -1 Message = [unixODBC]second");
    EXPECT_EQ(connectError("zero"), "SQL Error: State = 37000 Code = 0 Message = [unixODBC]zero");
}

TEST_F(Diagnostics, LongMessageIsCutTo511BytesAndLaterRecordsAreStillRead) {
    const std::string cut = ("[unixODBC]" + long600).substr(0, 511);
    EXPECT_EQ(connectError("long"), "SQL Error: State = S1000 Code = 7 Message = " + cut +
                                        "State = 08S01 Code = 2 Message = [unixODBC]after");
}

}  // namespace
