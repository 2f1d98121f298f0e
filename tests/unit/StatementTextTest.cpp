// The statements each table object composes, byte for byte, with the schema
// prefixes an operator configures. The objects are built on real
// connections; building a destination object empties its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Scenario.h"
#include "db/Destination.h"
#include "db/PlannedTable.h"
#include "db/TablePlan.h"
#include "db/Truncation.h"
#include "db/tables/ClientGroups.h"
#include "db/tables/GroupOrders.h"
#include "db/tables/Ratings.h"
#include "db/tables/SecurityGroups.h"
#include "odbc/DBConnection.h"

using namespace testbed;

namespace {

// select is meant for the source and write for the destination; write is either an INSERT or a
// CALL of a procedure. Both are owned strings, so they stay valid after the table objects that
// composed them are gone.
struct Texts {
    std::string select, write;
};

// One Scenario serves the whole suite, while each helper call below makes connections of its own.
// The tests compare composed texts and bindings, not rows left by another test, so their order
// does not matter.
class StatementText : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world = std::make_unique<Scenario>();
        // The first run of the schema file fills the default schema. The second has its SET
        // search_path in the same string, ahead of the file's statements, so that unqualified
        // table names land in dbo.
        world->destination(sqlFile("destination_schema.sql"));
        // The same tables in a second schema, for qualified names.
        world->destination("CREATE SCHEMA dbo; SET search_path TO dbo;" +
                           sqlFile("destination_schema.sql"));
        // The names registered here are the ones connect is given below, so this has to run before
        // the first connection. The DSNs come from the Scenario, which therefore has to exist
        // already.
        useProcessDataSources(
            {{"dv_source", world->sourceDsn()}, {"dv_destination", world->destinationDsn()}});
    }
    static void TearDownTestSuite() { world.reset(); }

private:
    // Static because the suite's set-up and tear-down run without a test object; inline lets it be
    // defined inside the class. It is empty before SetUpTestSuite and again after
    // TearDownTestSuite.
    static inline std::unique_ptr<Scenario> world;
};

// Returns an open connection that carries the schema prefix. The prefix goes in front of names as
// it stands, so it includes its own dot ("dbo."), and an empty string leaves names unqualified.
// The caller owns the connection and must keep it while objects built on it are in use.
std::unique_ptr<DBConnection> connect(const std::string& dsn, const std::string& schema) {
    Password password;
    password.append(TestBed::instance().cluster().password());
    auto connection = std::make_unique<DBConnection>(dsn, PgCluster::login, password, schema);
    connection->connect();
    return connection;
}

// The plan's table of that name.
const db::PlannedTable& planned(const std::string& table) {
    const auto it = std::find_if(db::migrationPlan.begin(), db::migrationPlan.end(),
                                 [&](const db::PlannedTable* t) { return t->table == table; });
    if (it == db::migrationPlan.end()) throw std::invalid_argument("no table " + table);
    return **it;
}

Texts composed(const std::string& table, const std::string& schema) {
    const auto source = connect("dv_source", schema);
    const auto destination = connect("dv_destination", schema);
    db::Destination writer(*destination);
    const auto pair = planned(table).build(*source, writer);
    return {pair->selectText(), pair->writeText()};
}

// Where a schema goes: right before the table or procedure name.
std::string withSchema(const std::string& text, const std::string& before,
                       const std::string& schema) {
    // The insertion point is just past the first occurrence of before, which has to be present in
    // the text. With " FROM " and "dbo.", "... FROM [SystemData]" becomes "... FROM
    // dbo.[SystemData]".
    const auto at = text.find(before) + before.size();
    return text.substr(0, at) + schema + text.substr(at);
}

struct Table {
    const char* name;
    std::string select, write;
};

// Unqualified, as an empty schema leaves them.
const Table tables[] = {
    {"SystemData", "SELECT [KeyName], [KeyValue] FROM [SystemData]",
     "INSERT INTO \"SystemData\"(\"KeyName\", \"KeyValue\") VALUES (?, ?);"},
    {"ImportLog",
     "SELECT [ID], [ImportType], [DVUserID], [DVSessionID], [DVCounter] FROM [ImportLog];",
     "INSERT INTO \"ImportLog\"(\"ImportType\", \"DVUserID\", \"DVSessionID\", "
     "\"DVCounter\") VALUES (?, ?, ?, ?);"},
    {"GroupDesc",
     "SELECT [GroupID], [GroupCode], [GroupName], [disabled], [Mode], [DefWeight], "
     "[SplitOrders] FROM [GroupDesc];",
     "CALL \"DV_CreateClientGroupEx\"(? , ? , ? , ? , ? , ? , ? ); "},
    {"Clients", "SELECT [ClientCode], [GroupID], [Num], [Weight], [Comment] FROM [Clients];",
     "INSERT INTO \"Clients\"(\"ClientCode\", \"GroupID\", \"Num\", \"Weight\", "
     "\"Comment\") VALUES (? ,? ,? ,? ,?);"},
    {"GroupOrders",
     "SELECT [ID], [GroupID], [TradeDate], [TradeTime], [Buy], [ML], [SecCode], [ClassCode], "
     "[Price], [Qty], [RealQty], [BalanceQty], [KilledQty], [Status], [Result], "
     "[OrdersCount], [Flags], [PoolID], [Value], [DVUserID], [DVSessionID], [DVCounter], "
     "[VisibleQty] FROM [GroupOrders]",
     "CALL \"DV_CreateGroupOrder\"(? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
     "? , ? , ? , ? , ? , ? , ? , ? , ? ); "},
    {"Orders",
     "SELECT [OrderID], [GroupOrderID], [Buy], [ML], [TradeDate], [TradeTime], [SecCode], "
     "[ClassCode], [ClientCode], [TrdAcc], [Price], [Qty], [BalanceQty], [OrderNum], "
     "[Status], [Result], [OrderInPoolID], [Value], [VisibleQty], [DVUserID], [DVSessionID], "
     "[DVCounter] FROM [Orders]",
     "CALL \"DV_CreateOrder\"(? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
     "? , ? , ? , ? , ? , ? , ? );"},
    {"SecGroups",
     "SELECT [ID], [SecGCode], [SecGName], [disabled], [Filter], [mode], [RAgencies], "
     "[ListLevel] FROM [SecGroups];",
     "CALL \"DV_CreateSecGroupEx\"(?, ?, ?, ?, ?, ?, ?, ?);"},
    {"SecGrMemb",
     "SELECT [GroupID], [MembType], [MembCode], [MembClass], [MembID] FROM [SecGrMemb];",
     "INSERT INTO \"SecGrMemb\"(\"GroupID\", \"MembType\", \"MembCode\", \"MembClass\", "
     "\"MembID\") VALUES(?, ?, ?, ?, ?);"},
    {"SecMinQt", "SELECT [ClassCode], [SecCode], [MinQty] FROM [SecMinQt]",
     "INSERT INTO \"SecMinQt\"(\"ClassCode\", \"SecCode\", \"MinQty\") VALUES (?, ?, ?);"},
    {"LoadedPositions",
     "SELECT [PosID], [PosType], [FirmID], [ActiveCode], [ClientCode], [LimitKind], "
     "[OpenBalance] FROM [LoadedPositions]",
     "INSERT INTO \"LoadedPositions\"(\"PosID\", \"PosType\", \"FirmID\", \"ActiveCode\", "
     "\"ClientCode\", \"LimitKind\", \"OpenBalance\") VALUES(?, ?, ?, ?, ?, ?, ?);"},
    {"LoadedSecurities",
     "SELECT [SecID], [SecCode], [SecName], [SecStyle], [SecType], [FaceValue], [AccInt], "
     "[Price] FROM [LoadedSecurities];",
     "INSERT INTO \"LoadedSecurities\"(\"SecID\", \"SecCode\", \"SecName\", \"SecStyle\", "
     "\"SecType\", \"FaceValue\", \"AccInt\", \"Price\") VALUES(? , ? , ? , ?, ? , ? , ? , "
     "? ); "},
    {"LoadedSecuritiesClientPrices",
     "SELECT [ClientID], [SecID], [Code], [CodeType], "
     "[Price] FROM [LoadedSecuritiesClientPrices]",
     "INSERT INTO \"LoadedSecuritiesClientPrices\"(\"ClientID\", \"SecID\", \"Code\", "
     "\"CodeType\", \"Price\") VALUES (?, ?, ?, ?, ?);"},
    {"RatingAgencies", "SELECT [AgencyID], [AgencyCode], [AgencyName] FROM [RatingAgencies];",
     "INSERT INTO \"RatingAgencies\"(\"AgencyCode\", \"AgencyName\") VALUES (?, ?);"},
    {"RatingScales",
     "SELECT [RatingID], [AgencyID], [National], [Rating], [Position] FROM [RatingScales]",
     "INSERT INTO \"RatingScales\"(\"AgencyID\", \"National\", \"Rating\", "
     "\"Position\") VALUES (?, ?, ?, ?);"},
    {"Restrictions",
     "SELECT [ID], [RestType], [Client], [Mode], [Limit], [SecGroupID], [CoSecGroupID], "
     "[disabled], [Value], [NoCheck], [DVUserID], [DVSessionID], [DVCounter], [LimitKind], "
     "[RestrCode], [RestrName] FROM [Restrictions]",
     "INSERT INTO \"Restrictions\"(\"ID\", \"RestType\", \"Client\", \"Mode\", \"Limit\", "
     "\"SecGroupID\", \"CoSecGroupID\", \"disabled\", \"Value\", \"NoCheck\", \"DVUserID\", "
     "\"DVSessionID\", \"DVCounter\", \"LimitKind\", \"RestrCode\", "
     "\"RestrName\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"},
    {"PoolOrders",
     "SELECT [PoolID], [BrokerPoolID], [PoolName], [LoadDate], [LoadTime], [ExpireDate], "
     "[Source], [Status], [KillTime], [TotalQty], [SendQty], [ExecQty], [RejectQty], "
     "[KilledQty], [ActiveQty] FROM [PoolOrders];",
     "INSERT INTO \"PoolOrders\"(\"BrokerPoolID\", \"PoolName\", \"LoadDate\", \"LoadTime\", "
     "\"ExpireDate\", \"Source\", \"Status\", \"KillTime\", \"TotalQty\", \"SendQty\", "
     "\"ExecQty\", \"RejectQty\", \"KilledQty\", \"ActiveQty\") VALUES (?, ?, ?, ?, ?, ?, ?, "
     "?, ?, ?, ?, ?, ?, ?);"},
    {"OrdersInPool",
     "SELECT [OrderID], [PoolID], [OrderType], [ClientCode], [ClassCode], [SecCode], "
     "[Price], [Qty], [Buy], [ML], [SendQty], [ExecQty], [RejectQty], [KillQty], "
     "[ActiveQty], [Comment] FROM [OrdersInPool]",
     "INSERT INTO \"OrdersInPool\"(\"PoolID\", \"OrderType\", \"ClientCode\", \"ClassCode\", "
     "\"SecCode\", \"Price\", \"Qty\", \"Buy\", \"ML\", \"SendQty\", \"ExecQty\", "
     "\"RejectQty\", \"KillQty\", \"ActiveQty\", \"Comment\") VALUES(? , ? , ? , ? , ? , ? , "
     "? , ? , ? , ? , ? , ? , ? , ? , ? ); "},
    {"GroupStopOrders",
     "SELECT [ID], [GroupID], [StopStyle], [TradeDate], [TradeTime], [Buy], [ML], [SecCode], "
     "[ClassCode], [ASecCode], [AClassCode], [StopCond], [TransFlags], [StopPrice], [Price], "
     "[LinkedPrice], [Offset], [Spread], [Qty], [RealQty], [BalanceQty], [KilledQty], "
     "[BaseOrderNum], [Status], [Result], [OrdersCount], [LinkedGrOrder], [CoOrderNum], "
     "[Expire], [StopPrice2], [ActiveFromTime], [ActiveToTime] FROM [GroupStopOrders];",
     "INSERT INTO \"GroupStopOrders\"(\"ID\", \"GroupID\", \"StopStyle\", \"TradeDate\", "
     "\"TradeTime\", \"Buy\", \"ML\", \"SecCode\", \"ClassCode\", \"ASecCode\", "
     "\"AClassCode\", \"StopCond\", \"TransFlags\", \"StopPrice\", \"Price\", "
     "\"LinkedPrice\", \"Offset\", \"Spread\", \"Qty\", \"RealQty\", \"BalanceQty\", "
     "\"KilledQty\", \"BaseOrderNum\", \"Status\", \"Result\", \"OrdersCount\", "
     "\"LinkedGrOrder\", \"CoOrderNum\", \"Expire\", \"StopPrice2\", \"ActiveFromTime\", "
     "\"ActiveToTime\") VALUES(? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
     "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? );"},
    {"StopOrders",
     "SELECT [OrderID], [GroupOrderID], [StopStyle], [Buy], [ML], [TradeDate], [TradeTime], "
     "[SecCode], [ClassCode], [ASecCode], [AClassCode], [StopCond], [TransFlags], "
     "[ClientCode], [StopPrice], [Price], [LinkedPrice], [Offset], [Spread], [Qty], "
     "[Balance], [StopOrderNum], [LinkedOrderNum], [BaseOrderNum], [CoOrderNum], [Status], "
     "[Result], [Expire], [StopPrice2], [ActiveFromTime], [ActiveToTime], "
     "[TrdAcc] FROM [StopOrders];",
     "INSERT INTO \"StopOrders\"(\"OrderID\", \"GroupOrderID\", \"StopStyle\", \"Buy\", "
     "\"ML\", \"TradeDate\", \"TradeTime\", \"SecCode\", \"ClassCode\", \"ASecCode\", "
     "\"AClassCode\", \"StopCond\", \"TransFlags\", \"ClientCode\", \"StopPrice\", "
     "\"Price\", \"LinkedPrice\", \"Offset\", \"Spread\", \"Qty\", \"Balance\", "
     "\"StopOrderNum\", \"LinkedOrderNum\", \"BaseOrderNum\", \"CoOrderNum\", \"Status\", "
     "\"Result\", \"Expire\", \"StopPrice2\", \"ActiveFromTime\", \"ActiveToTime\", "
     "\"TrdAcc\") VALUES(? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
     "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? ); "},
    {"GroupNegOrders",
     "SELECT [ID], [GroupID], [TradeDate], [TradeTime], [Buy], [SecCode], [ClassCode], "
     "[CPFirmID], [SettleCode], [MatchRef], [Price], [Vozm], [Qty], [RealQty], [KilledQty], "
     "[Status], [Result], [OrdersCount], [RepoValue], [RealRepoValue], [Discount], "
     "[DiscountUpper], [DiscountLower], [RepoRate], [RepoTerm], [OrderType], [Flags], "
     "[DVUserID], [DVSessionID], [DVCounter] FROM [GroupNegOrders];",
     "INSERT INTO \"GroupNegOrders\"(\"ID\", \"GroupID\", \"TradeDate\", \"TradeTime\", "
     "\"Buy\", \"SecCode\", \"ClassCode\", \"CPFirmID\", \"SettleCode\", \"MatchRef\", "
     "\"Price\", \"Vozm\", \"Qty\", \"RealQty\", \"KilledQty\", \"Status\", \"Result\", "
     "\"OrdersCount\", \"RepoValue\", \"RealRepoValue\", \"Discount\", \"DiscountUpper\", "
     "\"DiscountLower\", \"RepoRate\", \"RepoTerm\", \"OrderType\", \"Flags\", \"DVUserID\", "
     "\"DVSessionID\", \"DVCounter\") VALUES (? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
     "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? ); "},
    {"NegOrders",
     "SELECT [OrderId], [GroupOrderID], [TradeDate], [TradeTime], [Buy], [ClassCode], "
     "[SecCode], [ClientCode], [TrdAcc], [CPFirmId], [SettleCode], [MatchRef], [Price], "
     "[Vozm], [Qty], [OrderNum], [Status], [Result], [RepoValue], [Discount], "
     "[DiscountUpper], [DiscountLower], [RepoRate], [RepoTerm], [Flags], [DVUserID], "
     "[DVSessionID], [DVCounter] FROM [NegOrders];",
     "INSERT INTO \"NegOrders\"(\"OrderId\", \"GroupOrderID\", \"TradeDate\", \"TradeTime\", "
     "\"Buy\", \"ClassCode\", \"SecCode\", \"ClientCode\", \"TrdAcc\", \"CPFirmId\", "
     "\"SettleCode\", \"MatchRef\", \"Price\", \"Vozm\", \"Qty\", \"OrderNum\", \"Status\", "
     "\"Result\", \"RepoValue\", \"Discount\", \"DiscountUpper\", \"DiscountLower\", "
     "\"RepoRate\", \"RepoTerm\", \"Flags\", \"DVUserID\", \"DVSessionID\", "
     "\"DVCounter\") VALUES(? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
     "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? ); "},
    {"ExportOrder",
     "SELECT [ID], [OrderID], [GroupOrderID], [OrderType], [TradeDate], [SendDate], "
     "[SendTime], [OrderTime], [Status], [UserGroupID], [UserGroupCode], [PoolID], "
     "[BrokerPoolID], [ClientCode], [TrdAcc], [Price], [Qty], [Balance], [Buy], [ML], "
     "[ClassCode], [SecCode], [VisibleQty], [RepoValue], [Discount], [DiscountUpper], "
     "[DiscountLower], [RepoRate], [RepoTerm] FROM [ExportOrder];",
     "INSERT INTO \"ExportOrder\"(\"ID\", \"OrderID\", \"GroupOrderID\", \"OrderType\", "
     "\"TradeDate\", \"SendDate\", \"SendTime\", \"OrderTime\", \"Status\", \"UserGroupID\", "
     "\"UserGroupCode\", \"PoolID\", \"BrokerPoolID\", \"ClientCode\", \"TrdAcc\", "
     "\"Price\", \"Qty\", \"Balance\", \"Buy\", \"ML\", \"ClassCode\", \"SecCode\", "
     "\"VisibleQty\", \"RepoValue\", \"Discount\", \"DiscountUpper\", \"DiscountLower\", "
     "\"RepoRate\", \"RepoTerm\") VALUES (? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
     "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? );"},
};

TEST_F(StatementText, EveryTableByteForByteWithAndWithoutSchema) {
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        const Texts plain = composed(t.name, "");
        EXPECT_EQ(plain.select, t.select);
        EXPECT_EQ(plain.write, t.write);
        for (const std::string schema : {"dbo.", "public."}) {
            const Texts qualified = composed(t.name, schema);
            EXPECT_EQ(qualified.select, withSchema(t.select, " FROM ", schema));
            EXPECT_EQ(
                qualified.write,
                withSchema(t.write, t.write.rfind("CALL ", 0) == 0 ? "CALL " : "INTO ", schema));
        }
    }
}

TEST_F(StatementText, SchemaGoesRightBeforeTheName) {
    const Texts texts = composed("SystemData", "public.");
    EXPECT_EQ(texts.select, "SELECT [KeyName], [KeyValue] FROM public.[SystemData]");
    EXPECT_EQ(texts.write,
              "INSERT INTO public.\"SystemData\"(\"KeyName\", \"KeyValue\") VALUES (?, ?);");
}

// What a marker sends: the field (by its offset in the row record), the
// direction, the C and SQL types and the column size.
struct MarkerShape {
    // Measured from the start of the row record, so it can be compared with offsetof; a raw
    // address would differ from one object to the next.
    std::size_t offset;
    SQLSMALLINT direction, cType, sqlType;
    SQLULEN size;
    bool operator==(const MarkerShape&) const = default;
};

std::vector<MarkerShape> markersOf(const std::string& table, std::size_t firstMarkerOffset) {
    const auto source = connect("dv_source", "");
    const auto destination = connect("dv_destination", "");
    db::Destination writer(*destination);
    const auto pair = planned(table).build(*source, writer);
    const auto& params = pair->parameterBindings();
    const char* row = static_cast<const char*>(params.at(0).parameterValue) - firstMarkerOffset;
    std::vector<MarkerShape> shapes;
    SQLUSMALLINT number = 0;
    for (const auto& p : params) {
        EXPECT_EQ(p.parameterNumber, ++number);
        EXPECT_EQ(p.decimalDigits, 0);
        EXPECT_EQ(p.bufferLength, 0);
        EXPECT_EQ(p.strLenOrInd, nullptr);
        shapes.push_back(
            {static_cast<std::size_t>(static_cast<const char*>(p.parameterValue) - row),
             p.inputOutputType, p.valueType, p.parameterType, p.columnSize});
    }
    return shapes;
}

// Directions as the program sees them: an input is read from the row when the statement runs, an
// output is written by the driver into the row's field.
constexpr SQLSMALLINT in = SQL_PARAM_INPUT, out = SQL_PARAM_OUTPUT;

TEST_F(StatementText, MarkersWhereTheyDifferFromTheFields) {
    using namespace db;
    // The procedure's numeric parameters have column size 0, its output comes last.
    EXPECT_EQ(markersOf("GroupDesc", offsetof(DBRowGroupDesc, GroupCode)),
              (std::vector<MarkerShape>{
                  {offsetof(DBRowGroupDesc, GroupCode), in, SQL_C_CHAR, SQL_VARCHAR, 65},
                  {offsetof(DBRowGroupDesc, GroupName), in, SQL_C_CHAR, SQL_VARCHAR, 256},
                  {offsetof(DBRowGroupDesc, disabled), in, SQL_C_CHAR, SQL_VARCHAR, 2},
                  {offsetof(DBRowGroupDesc, Mode), in, SQL_C_CHAR, SQL_VARCHAR, 11},
                  {offsetof(DBRowGroupDesc, DefWeight), in, SQL_C_DOUBLE, SQL_DOUBLE, 0},
                  {offsetof(DBRowGroupDesc, SplitOrders), in, SQL_C_LONG, SQL_INTEGER, 0},
                  {offsetof(DBRowGroupDesc, GroupID), out, SQL_C_LONG, SQL_INTEGER, 0}}));
    // VisibleQty ahead of DVUserID and DVSessionID; two outputs at the end.
    const auto groupOrders = markersOf("GroupOrders", offsetof(DBRowGroupOrders, GroupID));
    ASSERT_EQ(groupOrders.size(), 23u);
    EXPECT_EQ(groupOrders[3],
              (MarkerShape{offsetof(DBRowGroupOrders, Buy), in, SQL_C_CHAR, SQL_CHAR, 2}));
    EXPECT_EQ(groupOrders[18], (MarkerShape{offsetof(DBRowGroupOrders, VisibleQty), in,
                                            SQL_C_DOUBLE, SQL_DOUBLE, 8}));
    EXPECT_EQ(groupOrders[20],
              (MarkerShape{offsetof(DBRowGroupOrders, DVSessionID), in, SQL_C_CHAR, SQL_CHAR, 41}));
    EXPECT_EQ(groupOrders[21],
              (MarkerShape{offsetof(DBRowGroupOrders, ID), out, SQL_C_LONG, SQL_INTEGER, 4}));
    EXPECT_EQ(groupOrders[22], (MarkerShape{offsetof(DBRowGroupOrders, DVCounter), out, SQL_C_LONG,
                                            SQL_INTEGER, 4}));
    // TradeDate and TradeTime ahead of Buy and ML.
    const auto orders = markersOf("Orders", offsetof(DBRowOrders, GroupOrderID));
    ASSERT_EQ(orders.size(), 22u);
    EXPECT_EQ(orders[1].offset, offsetof(DBRowOrders, TradeDate));
    EXPECT_EQ(orders[3].offset, offsetof(DBRowOrders, Buy));
    EXPECT_EQ(orders[20],
              (MarkerShape{offsetof(DBRowOrders, OrderID), out, SQL_C_LONG, SQL_INTEGER, 4}));
    const auto secGroups = markersOf("SecGroups", offsetof(DBRowSecGroups, SecGCode));
    ASSERT_EQ(secGroups.size(), 8u);
    EXPECT_EQ(secGroups[7],
              (MarkerShape{offsetof(DBRowSecGroups, ID), out, SQL_C_LONG, SQL_INTEGER, 4}));
    // The destination's own identifier is not sent; texts as SQL_CHAR here.
    EXPECT_EQ(markersOf("RatingScales", offsetof(DBRowRatingScales, AgencyID)),
              (std::vector<MarkerShape>{
                  {offsetof(DBRowRatingScales, AgencyID), in, SQL_C_LONG, SQL_INTEGER, 4},
                  {offsetof(DBRowRatingScales, National), in, SQL_C_LONG, SQL_INTEGER, 4},
                  {offsetof(DBRowRatingScales, Rating), in, SQL_C_CHAR, SQL_CHAR, 21},
                  {offsetof(DBRowRatingScales, Position), in, SQL_C_LONG, SQL_INTEGER, 4}}));
}

TEST_F(StatementText, Truncation) {
    using db::Truncation;
    // RESTART IDENTITY sets the table's identity sequences back to their start, so generated
    // identifiers begin again after the emptying.
    EXPECT_EQ(db::truncationStatement("", "SystemData", Truncation::RestartIdentity),
              "TRUNCATE \"SystemData\" RESTART IDENTITY;");
    // CASCADE also empties the tables that refer to this one by foreign key; without it PostgreSQL
    // refuses the statement. A table emptied this way therefore has to be emptied before those
    // that refer to it are filled.
    EXPECT_EQ(db::truncationStatement("", "GroupDesc", Truncation::RestartIdentityCascade),
              "TRUNCATE \"GroupDesc\" RESTART IDENTITY CASCADE;");
    // The name stays in double quotes because PostgreSQL folds unquoted names to lower case, and
    // SystemData would become systemdata. The prefix goes outside them, without quotes of its own.
    EXPECT_EQ(db::truncationStatement("public.", "SystemData", Truncation::RestartIdentity),
              "TRUNCATE public.\"SystemData\" RESTART IDENTITY;");
    EXPECT_EQ(db::truncationStatement("dbo.", "PoolOrders", Truncation::RestartIdentityCascade),
              "TRUNCATE dbo.\"PoolOrders\" RESTART IDENTITY CASCADE;");
}

}  // namespace
