// Group stop orders and stop orders, all 32 columns of each copied as read.
#pragma once

#include <cstdint>

#include "db/DBTableDst.h"
#include "db/DBTableSrc.h"

namespace db {

// Moves two wide tables from source to destination without changing a value. For each table a Src
// class selects the columns into a row, and a Dst class sends that row through one INSERT with a
// marker for each column. The two layouts look alike but are not interchangeable: 25 column names
// are common to both, and seven in each table are its own. Identifiers are sent as read, so the
// destination assigns none of them and no row needs translating as in OrdersInPool.
struct DBRowGroupStopOrders {
    std::int32_t ID;
    std::int32_t GroupID;
    std::int32_t StopStyle;
    std::int32_t TradeDate;
    std::int32_t TradeTime;
    Text<2> Buy;
    Text<2> ML;
    Text<13> SecCode;
    Text<13> ClassCode;
    Text<13> ASecCode;
    Text<13> AClassCode;
    std::int32_t StopCond;
    std::int32_t TransFlags;
    double StopPrice;
    double Price;
    double LinkedPrice;
    double Offset;
    double Spread;
    double Qty;
    double RealQty;
    double BalanceQty;
    double KilledQty;
    // An order number is held as a double here and in CoOrderNum. In the usual 64-bit format whole
    // numbers are exact up to 2^53, which is 9007199254740992; the next one, 9007199254740993,
    // would already be rounded to its neighbour. Compare or convert such numbers with that limit
    // in mind.
    double BaseOrderNum;
    Text<2> Status;
    Text<2> Result;
    std::int32_t OrdersCount;
    std::int32_t LinkedGrOrder;
    double CoOrderNum;
    std::int32_t Expire;
    double StopPrice2;
    std::int32_t ActiveFromTime;
    std::int32_t ActiveToTime;
};

// The specialization has to stand before the table classes below. C++ requires it to be declared
// before the first use that would otherwise instantiate the general template for this row type.
template <>
struct RowColumns<DBRowGroupStopOrders> {
    using R = DBRowGroupStopOrders;
    // Each entry pairs a column name with a member pointer, and the compiler checks only that the
    // member exists. Pairing "SecCode" with &R::ClassCode would compile, as both are Text<13>, and
    // the two codes would then be mixed up under the wrong names.
    static constexpr std::tuple list{column("ID", &R::ID),
                                     column("GroupID", &R::GroupID),
                                     column("StopStyle", &R::StopStyle),
                                     column("TradeDate", &R::TradeDate),
                                     column("TradeTime", &R::TradeTime),
                                     column("Buy", &R::Buy),
                                     column("ML", &R::ML),
                                     column("SecCode", &R::SecCode),
                                     column("ClassCode", &R::ClassCode),
                                     column("ASecCode", &R::ASecCode),
                                     column("AClassCode", &R::AClassCode),
                                     column("StopCond", &R::StopCond),
                                     column("TransFlags", &R::TransFlags),
                                     column("StopPrice", &R::StopPrice),
                                     column("Price", &R::Price),
                                     column("LinkedPrice", &R::LinkedPrice),
                                     column("Offset", &R::Offset),
                                     column("Spread", &R::Spread),
                                     column("Qty", &R::Qty),
                                     column("RealQty", &R::RealQty),
                                     column("BalanceQty", &R::BalanceQty),
                                     column("KilledQty", &R::KilledQty),
                                     column("BaseOrderNum", &R::BaseOrderNum),
                                     column("Status", &R::Status),
                                     column("Result", &R::Result),
                                     column("OrdersCount", &R::OrdersCount),
                                     column("LinkedGrOrder", &R::LinkedGrOrder),
                                     column("CoOrderNum", &R::CoOrderNum),
                                     column("Expire", &R::Expire),
                                     column("StopPrice2", &R::StopPrice2),
                                     column("ActiveFromTime", &R::ActiveFromTime),
                                     column("ActiveToTime", &R::ActiveToTime)};
};

class DBTableGroupStopOrdersSrc final : public DBTableSrc<DBRowGroupStopOrders> {
public:
    // The columns are named one by one instead of with an asterisk, so their order does not depend
    // on how the source table was created. It is the order of the RowColumns list, from ID as the
    // first to ActiveToTime as the 32nd.
    explicit DBTableGroupStopOrdersSrc(DBConnection& source)
        : DBTableSrc(source, "GroupStopOrders",
                     "SELECT [ID], [GroupID], [StopStyle], [TradeDate], [TradeTime], "
                     "[Buy], [ML], [SecCode], [ClassCode], [ASecCode], [AClassCode], "
                     "[StopCond], [TransFlags], [StopPrice], [Price], [LinkedPrice], "
                     "[Offset], [Spread], [Qty], [RealQty], [BalanceQty], [KilledQty], "
                     "[BaseOrderNum], [Status], [Result], [OrdersCount], [LinkedGrOrder], "
                     "[CoOrderNum], [Expire], [StopPrice2], [ActiveFromTime], "
                     "[ActiveToTime] FROM ",
                     "[GroupStopOrders];") {}
};

class DBTableGroupStopOrdersDst final : public DBTableDst<DBRowGroupStopOrders> {
public:
    // ID is written explicitly, so the numbering that the truncation restarts does not decide the
    // identifiers of these rows. The 32 question marks must stay equal in number to the quoted
    // columns, and the columns in the order of the row: StopPrice, for example, is 14th in the
    // list and takes the 14th value. Offset needs its quotes, being a keyword in many SQL
    // dialects.
    static constexpr Writing writing{
        "GroupStopOrders", Truncation::RestartIdentity, "INSERT INTO ",
        "\"GroupStopOrders\"(\"ID\", \"GroupID\", \"StopStyle\", "
        "\"TradeDate\", \"TradeTime\", \"Buy\", \"ML\", \"SecCode\", "
        "\"ClassCode\", \"ASecCode\", \"AClassCode\", \"StopCond\", "
        "\"TransFlags\", \"StopPrice\", \"Price\", \"LinkedPrice\", "
        "\"Offset\", \"Spread\", \"Qty\", \"RealQty\", \"BalanceQty\", "
        "\"KilledQty\", \"BaseOrderNum\", \"Status\", \"Result\", "
        "\"OrdersCount\", \"LinkedGrOrder\", \"CoOrderNum\", \"Expire\", "
        "\"StopPrice2\", \"ActiveFromTime\", \"ActiveToTime\") VALUES(? , ? , "
        "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
        "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? );",
        everyColumn(SQL_CHAR)};

    explicit DBTableGroupStopOrdersDst(Destination& destination)
        : DBTableDst(destination, writing) {}
};

// One stop order as read, and also as sent. Do not carry positions over from the group row: Buy
// and ML are fourth and fifth here, before the trade date and time, while in the group row they
// are sixth and seventh, after them.
struct DBRowStopOrders {
    std::int32_t OrderID;
    std::int32_t GroupOrderID;
    std::int32_t StopStyle;
    Text<2> Buy;
    Text<2> ML;
    std::int32_t TradeDate;
    std::int32_t TradeTime;
    Text<13> SecCode;
    Text<13> ClassCode;
    Text<13> ASecCode;
    Text<13> AClassCode;
    std::int32_t StopCond;
    std::int32_t TransFlags;
    // This field has no counterpart in the group row and moves what follows by one place:
    // StopPrice is 15th here and 14th there.
    Text<13> ClientCode;
    double StopPrice;
    double Price;
    double LinkedPrice;
    double Offset;
    double Spread;
    double Qty;
    double Balance;
    // Four order numbers in a row are doubles, with the same limit of 2^53 for exact whole numbers
    // as in the group row. OrderID and GroupOrderID are 32-bit integers instead, so they end at
    // 2147483647.
    double StopOrderNum;
    double LinkedOrderNum;
    double BaseOrderNum;
    double CoOrderNum;
    Text<2> Status;
    Text<2> Result;
    std::int32_t Expire;
    double StopPrice2;
    std::int32_t ActiveFromTime;
    std::int32_t ActiveToTime;
    Text<13> TrdAcc;
};

template <>
struct RowColumns<DBRowStopOrders> {
    using R = DBRowStopOrders;
    // The list again follows the struct from first to last. The entries from StopPrice to
    // CoOrderNum are all doubles, so an exchange among these eleven would raise no type error and
    // would show only in the copied data.
    static constexpr std::tuple list{column("OrderID", &R::OrderID),
                                     column("GroupOrderID", &R::GroupOrderID),
                                     column("StopStyle", &R::StopStyle),
                                     column("Buy", &R::Buy),
                                     column("ML", &R::ML),
                                     column("TradeDate", &R::TradeDate),
                                     column("TradeTime", &R::TradeTime),
                                     column("SecCode", &R::SecCode),
                                     column("ClassCode", &R::ClassCode),
                                     column("ASecCode", &R::ASecCode),
                                     column("AClassCode", &R::AClassCode),
                                     column("StopCond", &R::StopCond),
                                     column("TransFlags", &R::TransFlags),
                                     column("ClientCode", &R::ClientCode),
                                     column("StopPrice", &R::StopPrice),
                                     column("Price", &R::Price),
                                     column("LinkedPrice", &R::LinkedPrice),
                                     column("Offset", &R::Offset),
                                     column("Spread", &R::Spread),
                                     column("Qty", &R::Qty),
                                     column("Balance", &R::Balance),
                                     column("StopOrderNum", &R::StopOrderNum),
                                     column("LinkedOrderNum", &R::LinkedOrderNum),
                                     column("BaseOrderNum", &R::BaseOrderNum),
                                     column("CoOrderNum", &R::CoOrderNum),
                                     column("Status", &R::Status),
                                     column("Result", &R::Result),
                                     column("Expire", &R::Expire),
                                     column("StopPrice2", &R::StopPrice2),
                                     column("ActiveFromTime", &R::ActiveFromTime),
                                     column("ActiveToTime", &R::ActiveToTime),
                                     column("TrdAcc", &R::TrdAcc)};
};

class DBTableStopOrdersSrc final : public DBTableSrc<DBRowStopOrders> {
public:
    // The text is passed in two pieces that divide just before the table name, as in the other Src
    // classes. The first piece ends with a space, so FROM stays apart from whatever follows it.
    explicit DBTableStopOrdersSrc(DBConnection& source)
        : DBTableSrc(source, "StopOrders",
                     "SELECT [OrderID], [GroupOrderID], [StopStyle], [Buy], [ML], "
                     "[TradeDate], [TradeTime], [SecCode], [ClassCode], [ASecCode], "
                     "[AClassCode], [StopCond], [TransFlags], [ClientCode], [StopPrice], "
                     "[Price], [LinkedPrice], [Offset], [Spread], [Qty], [Balance], "
                     "[StopOrderNum], [LinkedOrderNum], [BaseOrderNum], [CoOrderNum], "
                     "[Status], [Result], [Expire], [StopPrice2], [ActiveFromTime], "
                     "[ActiveToTime], [TrdAcc] FROM ",
                     "[StopOrders];") {}
};

class DBTableStopOrdersDst final : public DBTableDst<DBRowStopOrders> {
public:
    // OrderID and GroupOrderID are both sent as read, which keeps any reference to these numbers
    // valid without a map. TrdAcc is the last column in the struct, the SELECT and this INSERT
    // alike. To add a column, extend the struct, the RowColumns list, the SELECT and the quoted
    // names together, and add one question mark, since everyColumn leaves no list of markers here
    // to extend.
    static constexpr Writing writing{
        "StopOrders", Truncation::RestartIdentity, "INSERT INTO ",
        "\"StopOrders\"(\"OrderID\", \"GroupOrderID\", \"StopStyle\", "
        "\"Buy\", \"ML\", \"TradeDate\", \"TradeTime\", \"SecCode\", "
        "\"ClassCode\", \"ASecCode\", \"AClassCode\", \"StopCond\", "
        "\"TransFlags\", \"ClientCode\", \"StopPrice\", \"Price\", "
        "\"LinkedPrice\", \"Offset\", \"Spread\", \"Qty\", \"Balance\", "
        "\"StopOrderNum\", \"LinkedOrderNum\", \"BaseOrderNum\", "
        "\"CoOrderNum\", \"Status\", \"Result\", \"Expire\", \"StopPrice2\", "
        "\"ActiveFromTime\", \"ActiveToTime\", \"TrdAcc\") VALUES(? , ? , ? , "
        "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
        "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? ); ",
        everyColumn(SQL_CHAR)};

    // The base constructor runs before any member of this class is initialized. Passing writing to
    // it is still valid because writing is a static constant, not part of the object being built.
    explicit DBTableStopOrdersDst(Destination& destination) : DBTableDst(destination, writing) {}
};

}  // namespace db
