// The diagnostic text of a failed call, read through the real driver manager
// from records that the stand-in driver reports when connecting fails.
#include <gtest/gtest.h>

#include <stdexcept>

#include "TestBed.h"
#include "odbc/DBConnection.h"
#include "odbc/Diagnostics.h"

namespace {

// Repeats the digits 0 to 9, so that a cut at the wrong byte shows in the last digit. 600 bytes is
// more than the 511 that the message keeps.
const std::string long600 = [] {
    std::string text;
    for (int i = 0; text.size() < 600; ++i) text += std::to_string(i % 10);
    return text;
}();

// Each data source scripts one failure. A record reads state|code|message, as the expected texts
// below show.
class Diagnostics : public testing::Test {
protected:
    // The data sources can be fixed only once in a process, so all that these tests use are named
    // in this single call, made before the first of them.
    static void SetUpTestSuite() {
        const auto standIn = [](testbed::DsnKeys keys) {
            keys["Driver"] = testbed::TestBed::standInDriver;
            return keys;
        };
        testbed::useProcessDataSources({
            {"one", standIn({{"ConnectError1", "08001|101|Login failed"}})},
            // The driver manager ranks records by SQLSTATE; these two keep their order.
            {"two", standIn({{"ConnectError1", "28000|18456|first"},
                             {"ConnectError2", "08001|-1|second"}})},
            {"zero", standIn({{"ConnectError1", "42000|0|zero"}})},
            {"long", standIn({{"ConnectError1", "HY000|7|" + long600},
                              {"ConnectError2", "08S01|2|after"}})},
        });
    }

    // A connection that succeeds against expectation returns a text of its own, so the comparison
    // in the test fails and shows it.
    static std::string connectError(const std::string& dsn) {
        const Password password;
        DBConnection connection(dsn, "sa", password, "");
        try {
            connection.connect();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "connected";
    }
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
    // The record says 42000, but the text holds 37000, the ODBC 2 code for the same state. In the
    // long message HY000 comes out as S1000 for the same reason.
    EXPECT_EQ(connectError("zero"), "SQL Error: State = 37000 Code = 0 Message = [unixODBC]zero");
}

TEST_F(Diagnostics, LongMessageIsCutTo511BytesAndLaterRecordsAreStillRead) {
    // The limit counts the prefix: "[unixODBC]" takes 10 bytes, which leaves 501 of the 600
    // digits. The next record follows the cut directly.
    const std::string cut = ("[unixODBC]" + long600).substr(0, 511);
    EXPECT_EQ(connectError("long"), "SQL Error: State = S1000 Code = 7 Message = " + cut +
                                        "State = 08S01 Code = 2 Message = [unixODBC]after");
}

}  // namespace
