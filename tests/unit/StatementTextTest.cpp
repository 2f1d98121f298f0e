// The statements each table object composes, byte for byte, with the schema
// prefixes an operator configures. The objects are built on real
// connections; building a destination object empties its table.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "Scenario.h"
#include "db/Truncation.h"
#include "db/tables/SystemDataAndImportLog.h"
#include "odbc/DBConnection.h"

using namespace testbed;

namespace {

class StatementText : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world = std::make_unique<Scenario>();
        world->destination(sqlFile("destination_schema.sql"));
        // The same tables in a second schema, for qualified names.
        world->destination("CREATE SCHEMA dbo; SET search_path TO dbo;" +
                           sqlFile("destination_schema.sql"));
        useProcessDataSources(
            {{"dv_source", world->sourceDsn()}, {"dv_destination", world->destinationDsn()}});
    }
    static void TearDownTestSuite() { world.reset(); }

public:
    static std::unique_ptr<DBConnection> connect(const std::string& dsn, const std::string& schema) {
        std::istringstream typed(TestBed::instance().cluster().password());
        Password password;
        password.readLine(typed);
        auto connection = std::make_unique<DBConnection>(dsn, PgCluster::login, password, schema);
        connection->connect();
        return connection;
    }

private:
    static inline std::unique_ptr<Scenario> world;
};

struct Texts {
    std::string select, insert;
};

template <class Src, class Dst>
Texts composed(const std::string& schema) {
    const auto source = StatementText::connect("dv_source", schema);
    const auto destination = StatementText::connect("dv_destination", schema);
    const Src src(*source);
    const Dst dst(*destination);
    return {src.statementText(), dst.statementText()};
}

TEST_F(StatementText, SystemDataAndImportLog) {
    const struct {
        std::string schema;
        Texts systemData, importLog;
    } cases[] = {
        {"",
         {"SELECT [KeyName], [KeyValue] FROM [SystemData]",
          "INSERT INTO \"SystemData\"(\"KeyName\", \"KeyValue\") VALUES (?, ?);"},
         {"SELECT [ID], [ImportType], [DVUserID], [DVSessionID], [DVCounter] FROM [ImportLog];",
          "INSERT INTO \"ImportLog\"(\"ImportType\", \"DVUserID\", \"DVSessionID\", "
          "\"DVCounter\") VALUES (?, ?, ?, ?);"}},
        {"dbo.",
         {"SELECT [KeyName], [KeyValue] FROM dbo.[SystemData]",
          "INSERT INTO dbo.\"SystemData\"(\"KeyName\", \"KeyValue\") VALUES (?, ?);"},
         {"SELECT [ID], [ImportType], [DVUserID], [DVSessionID], [DVCounter] FROM "
          "dbo.[ImportLog];",
          "INSERT INTO dbo.\"ImportLog\"(\"ImportType\", \"DVUserID\", \"DVSessionID\", "
          "\"DVCounter\") VALUES (?, ?, ?, ?);"}},
        {"public.",
         {"SELECT [KeyName], [KeyValue] FROM public.[SystemData]",
          "INSERT INTO public.\"SystemData\"(\"KeyName\", \"KeyValue\") VALUES (?, ?);"},
         {"SELECT [ID], [ImportType], [DVUserID], [DVSessionID], [DVCounter] FROM "
          "public.[ImportLog];",
          "INSERT INTO public.\"ImportLog\"(\"ImportType\", \"DVUserID\", \"DVSessionID\", "
          "\"DVCounter\") VALUES (?, ?, ?, ?);"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("schema '" + c.schema + "'");
        const Texts systemData =
            composed<db::DBTableSystemDataSrc, db::DBTableSystemDataDst>(c.schema);
        EXPECT_EQ(systemData.select, c.systemData.select);
        EXPECT_EQ(systemData.insert, c.systemData.insert);
        const Texts importLog = composed<db::DBTableImportLogSrc, db::DBTableImportLogDst>(c.schema);
        EXPECT_EQ(importLog.select, c.importLog.select);
        EXPECT_EQ(importLog.insert, c.importLog.insert);
    }
}

TEST_F(StatementText, Truncation) {
    using db::Truncation;
    EXPECT_EQ(db::truncationStatement("", "SystemData", Truncation::RestartIdentity),
              "TRUNCATE \"SystemData\" RESTART IDENTITY;");
    EXPECT_EQ(db::truncationStatement("", "GroupDesc", Truncation::RestartIdentityCascade),
              "TRUNCATE \"GroupDesc\" RESTART IDENTITY CASCADE;");
    EXPECT_EQ(db::truncationStatement("public.", "SystemData", Truncation::RestartIdentity),
              "TRUNCATE public.\"SystemData\" RESTART IDENTITY;");
    EXPECT_EQ(db::truncationStatement("dbo.", "PoolOrders", Truncation::RestartIdentityCascade),
              "TRUNCATE dbo.\"PoolOrders\" RESTART IDENTITY CASCADE;");
}

}  // namespace
