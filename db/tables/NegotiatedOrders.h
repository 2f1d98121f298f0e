// Negotiated orders of groups and of clients. Their columns are read one by
// one, so that a NULL in selected numeric columns can be stored as a
// replacement value.
#pragma once

#include <cstdint>

#include "db/DBTableDst.h"
#include "db/DBTableSrc.h"
#include "db/IdMap.h"

namespace db {

// Copies negotiated orders at two levels with plain inserts, keeping the identifiers of the orders
// themselves. The GroupID of a group row is translated during reading, so groupIdMap must hold the
// client groups before the first such row is read. Rows of the second level have no translation
// step. In both tables a NULL in chosen columns turns into a marker value, 1e+50 for a double and
// INT32_MIN for an integer, and the destination stores that value as an ordinary number.
struct DBRowGroupNegOrders {
    std::int32_t ID;
    std::int32_t GroupID;
    std::int32_t TradeDate;
    std::int32_t TradeTime;
    Text<2> Buy;
    Text<13> SecCode;
    Text<13> ClassCode;
    Text<13> CPFirmID;
    Text<13> SettleCode;
    Text<11> MatchRef;
    // A value of 1e+50 means that the source had NULL; the same holds for every double in this
    // row. Zero remains a real zero, so test for the marker before calculating with these fields.
    double Price;
    double Vozm;
    double Qty;
    double RealQty;
    double KilledQty;
    Text<2> Status;
    Text<2> Result;
    std::int32_t OrdersCount;
    double RepoValue;
    double RealRepoValue;
    double Discount;
    double DiscountUpper;
    double DiscountLower;
    double RepoRate;
    // INT32_MIN, which is -2147483648, stands for NULL here and in OrderType, Flags and DVCounter.
    // Subtracting from it or negating it overflows a 32-bit integer, so it has to be tested for
    // first.
    std::int32_t RepoTerm;
    std::int32_t OrderType;
    std::int32_t Flags;
    std::int32_t DVUserID;
    Text<41> DVSessionID;
    std::int32_t DVCounter;
};

template <>
struct RowColumns<DBRowGroupNegOrders> {
    using R = DBRowGroupNegOrders;
    // The position of an entry matters beyond the insert: read() below recognises GroupID by being
    // the second column. All eleven doubles have a replacement, and so do four of the integers;
    // the texts, dates and identifiers name none.
    static constexpr std::tuple list{column("ID", &R::ID),
                                     column("GroupID", &R::GroupID),
                                     column("TradeDate", &R::TradeDate),
                                     column("TradeTime", &R::TradeTime),
                                     column("Buy", &R::Buy),
                                     column("SecCode", &R::SecCode),
                                     column("ClassCode", &R::ClassCode),
                                     column("CPFirmID", &R::CPFirmID),
                                     column("SettleCode", &R::SettleCode),
                                     column("MatchRef", &R::MatchRef),
                                     column("Price", &R::Price).orIfNull(1e+50),
                                     column("Vozm", &R::Vozm).orIfNull(1e+50),
                                     column("Qty", &R::Qty).orIfNull(1e+50),
                                     column("RealQty", &R::RealQty).orIfNull(1e+50),
                                     column("KilledQty", &R::KilledQty).orIfNull(1e+50),
                                     column("Status", &R::Status),
                                     column("Result", &R::Result),
                                     column("OrdersCount", &R::OrdersCount),
                                     column("RepoValue", &R::RepoValue).orIfNull(1e+50),
                                     column("RealRepoValue", &R::RealRepoValue).orIfNull(1e+50),
                                     column("Discount", &R::Discount).orIfNull(1e+50),
                                     column("DiscountUpper", &R::DiscountUpper).orIfNull(1e+50),
                                     column("DiscountLower", &R::DiscountLower).orIfNull(1e+50),
                                     column("RepoRate", &R::RepoRate).orIfNull(1e+50),
                                     column("RepoTerm", &R::RepoTerm).orIfNull(INT32_MIN),
                                     column("OrderType", &R::OrderType).orIfNull(INT32_MIN),
                                     column("Flags", &R::Flags).orIfNull(INT32_MIN),
                                     column("DVUserID", &R::DVUserID),
                                     column("DVSessionID", &R::DVSessionID),
                                     column("DVCounter", &R::DVCounter).orIfNull(INT32_MIN)};
};

class DBTableGroupNegOrdersSrc final : public DBTableSrc<DBRowGroupNegOrders> {
public:
    explicit DBTableGroupNegOrdersSrc(DBConnection& source)
        : DBTableSrc(source, "GroupNegOrders",
                     "SELECT [ID], [GroupID], [TradeDate], [TradeTime], [Buy], [SecCode], "
                     "[ClassCode], [CPFirmID], [SettleCode], [MatchRef], [Price], [Vozm], "
                     "[Qty], [RealQty], [KilledQty], [Status], [Result], [OrdersCount], "
                     "[RepoValue], [RealRepoValue], [Discount], [DiscountUpper], "
                     "[DiscountLower], [RepoRate], [RepoTerm], [OrderType], [Flags], "
                     "[DVUserID], [DVSessionID], [DVCounter] FROM ",
                     "[GroupNegOrders];", Reading::ColumnByColumn) {}

    // GroupID becomes the group's new identifier as soon as it is read, so
    // the log line shows the new one.
    std::optional<DBRowGroupNegOrders> read() override {
        return readColumns([this](SQLUSMALLINT column) {
            if (column == 2) row.GroupID = groupIdMap.translate(row.GroupID);
        });
    }
};

class DBTableGroupNegOrdersDst final : public DBTableDst<DBRowGroupNegOrders> {
public:
    // ID is inserted as read, in contrast to GroupOrders, where the destination's procedure
    // returns a new one. GroupID already holds the new identifier when the row gets here. The 30
    // names and markers follow the column list, since everyColumn names no fields.
    static constexpr Writing writing{
        "GroupNegOrders", Truncation::RestartIdentity, "INSERT INTO ",
        "\"GroupNegOrders\"(\"ID\", \"GroupID\", \"TradeDate\", "
        "\"TradeTime\", \"Buy\", \"SecCode\", \"ClassCode\", \"CPFirmID\", "
        "\"SettleCode\", \"MatchRef\", \"Price\", \"Vozm\", \"Qty\", "
        "\"RealQty\", \"KilledQty\", \"Status\", \"Result\", \"OrdersCount\", "
        "\"RepoValue\", \"RealRepoValue\", \"Discount\", \"DiscountUpper\", "
        "\"DiscountLower\", \"RepoRate\", \"RepoTerm\", \"OrderType\", "
        "\"Flags\", \"DVUserID\", \"DVSessionID\", \"DVCounter\") VALUES (? , "
        "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
        "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? ); ",
        everyColumn(SQL_CHAR)};

    explicit DBTableGroupNegOrdersDst(Destination& destination)
        : DBTableDst(destination, writing) {}
};

// Close to the group row but not the same layout: ClassCode comes before SecCode here and after it
// there. Both are Text<13>, so a list copied from one table to the other would compile and
// exchange the two codes.
struct DBRowNegOrders {
    std::int32_t OrderId;
    // Goes out as read. GroupNegOrders keeps its ID on insert too, and groupOrderIdMap, which
    // belongs to GroupOrders, is not consulted.
    std::int32_t GroupOrderID;
    std::int32_t TradeDate;
    std::int32_t TradeTime;
    Text<2> Buy;
    Text<13> ClassCode;
    Text<13> SecCode;
    Text<13> ClientCode;
    Text<13> TrdAcc;
    // Spelled with a small d, like OrderId, while the group row has CPFirmID. The insert quotes
    // its names, and quoted names are case-sensitive in standard SQL, so the spelling has to stay
    // as it is.
    Text<13> CPFirmId;
    Text<13> SettleCode;
    Text<11> MatchRef;
    double Price;
    double Vozm;
    double Qty;
    // The one double in this row without a replacement for NULL; 1e+50 has no special meaning
    // here.
    double OrderNum;
    Text<2> Status;
    Text<2> Result;
    double RepoValue;
    double Discount;
    double DiscountUpper;
    double DiscountLower;
    double RepoRate;
    std::int32_t RepoTerm;
    std::int32_t Flags;
    std::int32_t DVUserID;
    Text<41> DVSessionID;
    std::int32_t DVCounter;
};

template <>
struct RowColumns<DBRowNegOrders> {
    using R = DBRowNegOrders;
    // Eight doubles are replaced by 1e+50 and three integers, RepoTerm, Flags and DVCounter, by
    // INT32_MIN. A source value equal to its replacement could not be told from a NULL afterwards.
    static constexpr std::tuple list{column("OrderId", &R::OrderId),
                                     column("GroupOrderID", &R::GroupOrderID),
                                     column("TradeDate", &R::TradeDate),
                                     column("TradeTime", &R::TradeTime),
                                     column("Buy", &R::Buy),
                                     column("ClassCode", &R::ClassCode),
                                     column("SecCode", &R::SecCode),
                                     column("ClientCode", &R::ClientCode),
                                     column("TrdAcc", &R::TrdAcc),
                                     column("CPFirmId", &R::CPFirmId),
                                     column("SettleCode", &R::SettleCode),
                                     column("MatchRef", &R::MatchRef),
                                     column("Price", &R::Price).orIfNull(1e+50),
                                     column("Vozm", &R::Vozm).orIfNull(1e+50),
                                     column("Qty", &R::Qty).orIfNull(1e+50),
                                     column("OrderNum", &R::OrderNum),
                                     column("Status", &R::Status),
                                     column("Result", &R::Result),
                                     column("RepoValue", &R::RepoValue).orIfNull(1e+50),
                                     column("Discount", &R::Discount).orIfNull(1e+50),
                                     column("DiscountUpper", &R::DiscountUpper).orIfNull(1e+50),
                                     column("DiscountLower", &R::DiscountLower).orIfNull(1e+50),
                                     column("RepoRate", &R::RepoRate).orIfNull(1e+50),
                                     column("RepoTerm", &R::RepoTerm).orIfNull(INT32_MIN),
                                     column("Flags", &R::Flags).orIfNull(INT32_MIN),
                                     column("DVUserID", &R::DVUserID),
                                     column("DVSessionID", &R::DVSessionID),
                                     column("DVCounter", &R::DVCounter).orIfNull(INT32_MIN)};
};

class DBTableNegOrdersSrc final : public DBTableSrc<DBRowNegOrders> {
public:
    // Reads column by column for the sake of the replacements alone. Unlike the group source it
    // does not override read(), so no field is changed between columns.
    explicit DBTableNegOrdersSrc(DBConnection& source)
        : DBTableSrc(source, "NegOrders",
                     "SELECT [OrderId], [GroupOrderID], [TradeDate], [TradeTime], [Buy], "
                     "[ClassCode], [SecCode], [ClientCode], [TrdAcc], [CPFirmId], "
                     "[SettleCode], [MatchRef], [Price], [Vozm], [Qty], [OrderNum], "
                     "[Status], [Result], [RepoValue], [Discount], [DiscountUpper], "
                     "[DiscountLower], [RepoRate], [RepoTerm], [Flags], [DVUserID], "
                     "[DVSessionID], [DVCounter] FROM ",
                     "[NegOrders];", Reading::ColumnByColumn) {}
};

class DBTableNegOrdersDst final : public DBTableDst<DBRowNegOrders> {
public:
    // The 28 names stand in the order of the select and of RowColumns, and the markers are filled
    // by position. A column added to the table has to be entered in all three, with one more
    // question mark here.
    static constexpr Writing writing{
        "NegOrders", Truncation::RestartIdentity, "INSERT INTO ",
        "\"NegOrders\"(\"OrderId\", \"GroupOrderID\", \"TradeDate\", "
        "\"TradeTime\", \"Buy\", \"ClassCode\", \"SecCode\", \"ClientCode\", "
        "\"TrdAcc\", \"CPFirmId\", \"SettleCode\", \"MatchRef\", \"Price\", "
        "\"Vozm\", \"Qty\", \"OrderNum\", \"Status\", \"Result\", "
        "\"RepoValue\", \"Discount\", \"DiscountUpper\", \"DiscountLower\", "
        "\"RepoRate\", \"RepoTerm\", \"Flags\", \"DVUserID\", "
        "\"DVSessionID\", \"DVCounter\") VALUES(? , ? , ? , ? , ? , ? , ? , "
        "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
        "? , ? , ? , ? ); ",
        everyColumn(SQL_CHAR)};

    explicit DBTableNegOrdersDst(Destination& destination) : DBTableDst(destination, writing) {}
};

}  // namespace db
