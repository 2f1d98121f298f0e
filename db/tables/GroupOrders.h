// GroupOrders and Orders, both created through procedures of the
// destination, which give them new identifiers: a group order under the new
// identifier of its client group, an order under that of its group order.
#pragma once

#include <cstdint>

#include "db/DBTableDst.h"
#include "db/DBTableSrc.h"
#include "db/IdMap.h"

namespace db {

// Carries two levels of orders across and keeps the links between them. A group order has its
// GroupID translated through groupIdMap, which must already hold the client groups, and its own
// old and new ID are recorded in groupOrderIdMap. An order then has its GroupOrderID translated
// through that second map, so group orders have to be inserted before their orders. Both
// destination classes do all their statement work in insert, one call per row, and leave prepare
// empty.
struct DBRowGroupOrders {
    // Holds the source identifier until the procedure call, and the destination's afterwards. Code
    // that needs the old one has to take it before insert.
    std::int32_t ID;
    std::int32_t GroupID;
    std::int32_t TradeDate;
    std::int32_t TradeTime;
    Text<2> Buy;
    Text<2> ML;
    Text<13> SecCode;
    Text<13> ClassCode;
    double Price;
    double Qty;
    double RealQty;
    double BalanceQty;
    double KilledQty;
    Text<2> Status;
    Text<2> Result;
    std::int32_t OrdersCount;
    Text<11> Flags;
    std::int32_t PoolID;
    double Value;
    std::int32_t DVUserID;
    Text<41> DVSessionID;
    // Read from the source but not sent: the call has this field as an output, so the
    // destination's value replaces the one read.
    std::int32_t DVCounter;
    double VisibleQty;
};

template <>
struct RowColumns<DBRowGroupOrders> {
    using R = DBRowGroupOrders;
    // This is the order of the select list, not of the procedure call. VisibleQty, for example, is
    // last here but the nineteenth marker of the call.
    static constexpr std::tuple list{column("ID", &R::ID),
                                     column("GroupID", &R::GroupID),
                                     column("TradeDate", &R::TradeDate),
                                     column("TradeTime", &R::TradeTime),
                                     column("Buy", &R::Buy),
                                     column("ML", &R::ML),
                                     column("SecCode", &R::SecCode),
                                     column("ClassCode", &R::ClassCode),
                                     column("Price", &R::Price),
                                     column("Qty", &R::Qty),
                                     column("RealQty", &R::RealQty),
                                     column("BalanceQty", &R::BalanceQty),
                                     column("KilledQty", &R::KilledQty),
                                     column("Status", &R::Status),
                                     column("Result", &R::Result),
                                     column("OrdersCount", &R::OrdersCount),
                                     column("Flags", &R::Flags),
                                     column("PoolID", &R::PoolID),
                                     column("Value", &R::Value),
                                     column("DVUserID", &R::DVUserID),
                                     column("DVSessionID", &R::DVSessionID),
                                     column("DVCounter", &R::DVCounter),
                                     column("VisibleQty", &R::VisibleQty)};
};

class DBTableGroupOrdersSrc final : public DBTableSrc<DBRowGroupOrders> {
public:
    explicit DBTableGroupOrdersSrc(DBConnection& source)
        : DBTableSrc(source, "GroupOrders",
                     "SELECT [ID], [GroupID], [TradeDate], [TradeTime], [Buy], [ML], "
                     "[SecCode], [ClassCode], [Price], [Qty], [RealQty], [BalanceQty], "
                     "[KilledQty], [Status], [Result], [OrdersCount], [Flags], [PoolID], "
                     "[Value], [DVUserID], [DVSessionID], [DVCounter], [VisibleQty] FROM ",
                     "[GroupOrders]") {}

    // Fails with an empty text, not the statement's diagnostics.
    void open() override {
        // Replaces std::runtime_error and the types derived from it. Other exceptions, such as
        // std::bad_alloc, pass through as they are.
        try {
            DBTableSrc::open();
        } catch (const std::runtime_error&) {
            // A new exception is thrown instead of passing on the one caught, so a caller gets a
            // plain std::runtime_error even if a derived type was raised, and cannot tell one
            // cause from another.
            throw std::runtime_error("");
        }
    }
};

class DBTableGroupOrdersDst final : public DBTableDst<DBRowGroupOrders> {
    using R = DBRowGroupOrders;

public:
    // There are 23 markers, 21 inputs followed by the outputs ID and DVCounter. The fields are
    // listed one by one because their order differs from the row's; a further parameter needs a
    // question mark and an entry at the same position. Truncation cascades here but not for
    // Orders: in SQL, CASCADE also empties tables whose foreign keys refer to this one, so
    // emptying this table late could remove rows already copied to them.
    static constexpr Writing writing{
        "GroupOrders", Truncation::RestartIdentityCascade, "CALL ",
        "\"DV_CreateGroupOrder\"(? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
        "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? ); ",
        markers(SQL_CHAR, in(&R::GroupID), in(&R::TradeDate), in(&R::TradeTime), in(&R::Buy),
                in(&R::ML), in(&R::SecCode), in(&R::ClassCode), in(&R::Price), in(&R::Qty),
                in(&R::RealQty), in(&R::BalanceQty), in(&R::KilledQty), in(&R::Status),
                in(&R::Result), in(&R::OrdersCount), in(&R::Flags), in(&R::PoolID), in(&R::Value),
                in(&R::VisibleQty), in(&R::DVUserID), in(&R::DVSessionID), out(&R::ID),
                out(&R::DVCounter))};

    explicit DBTableGroupOrdersDst(Destination& destination) : DBTableDst(destination, writing) {}

    // The statement is prepared for every row in insert.
    void prepare() override {}

    // ID comes back as the group order's new identifier.
    static inline HandedBackIds handedBack;
    static constexpr RecordedIds<R> recorded{writing.table, &R::ID, &handedBack, &groupOrderIdMap};

    // One procedure call per row, under the group's new identifier.
    bool insert(DBRowGroupOrders& r) override {
        beginCall(AllocationFailure::EmptyText);
        r.GroupID = groupIdMap.translate(r.GroupID);
        finishCall(r, recorded);
        return true;
    }
};

// Of the 22 fields, OrderID and DVCounter are filled again by the procedure call, so after insert
// they no longer hold what was read. GroupOrderID is changed as well, by the translation before
// the call.
struct DBRowOrders {
    std::int32_t OrderID;
    std::int32_t GroupOrderID;
    Text<2> Buy;
    Text<2> ML;
    std::int32_t TradeDate;
    std::int32_t TradeTime;
    Text<13> SecCode;
    Text<13> ClassCode;
    Text<13> ClientCode;
    Text<13> TrdAcc;
    double Price;
    double Qty;
    double BalanceQty;
    // A double holds whole numbers exactly up to 2^53, about 9.007e15; a larger one may be rounded
    // when it is read into this field.
    double OrderNum;
    Text<2> Status;
    Text<2> Result;
    std::int32_t OrderInPoolID;
    double Value;
    double VisibleQty;
    std::int32_t DVUserID;
    Text<41> DVSessionID;
    std::int32_t DVCounter;
};

template <>
struct RowColumns<DBRowOrders> {
    using R = DBRowOrders;
    static constexpr std::tuple list{column("OrderID", &R::OrderID),
                                     column("GroupOrderID", &R::GroupOrderID),
                                     column("Buy", &R::Buy),
                                     column("ML", &R::ML),
                                     column("TradeDate", &R::TradeDate),
                                     column("TradeTime", &R::TradeTime),
                                     column("SecCode", &R::SecCode),
                                     column("ClassCode", &R::ClassCode),
                                     column("ClientCode", &R::ClientCode),
                                     column("TrdAcc", &R::TrdAcc),
                                     column("Price", &R::Price),
                                     column("Qty", &R::Qty),
                                     column("BalanceQty", &R::BalanceQty),
                                     column("OrderNum", &R::OrderNum),
                                     column("Status", &R::Status),
                                     column("Result", &R::Result),
                                     column("OrderInPoolID", &R::OrderInPoolID),
                                     column("Value", &R::Value),
                                     column("VisibleQty", &R::VisibleQty),
                                     column("DVUserID", &R::DVUserID),
                                     column("DVSessionID", &R::DVSessionID),
                                     column("DVCounter", &R::DVCounter)};
};

class DBTableOrdersSrc final : public DBTableSrc<DBRowOrders> {
public:
    explicit DBTableOrdersSrc(DBConnection& source)
        : DBTableSrc(source, "Orders",
                     "SELECT [OrderID], [GroupOrderID], [Buy], [ML], [TradeDate], "
                     "[TradeTime], [SecCode], [ClassCode], [ClientCode], [TrdAcc], "
                     "[Price], [Qty], [BalanceQty], [OrderNum], [Status], [Result], "
                     "[OrderInPoolID], [Value], [VisibleQty], [DVUserID], [DVSessionID], "
                     "[DVCounter] FROM ",
                     "[Orders]") {}
};

class DBTableOrdersDst final : public DBTableDst<DBRowOrders> {
    using R = DBRowOrders;

public:
    // The call has 20 inputs, then OrderID and DVCounter as outputs. Its order is not the row's:
    // TradeDate and TradeTime come before Buy and ML here, but after them in the row and the
    // select list. Match new entries against the markers, not against RowColumns.
    static constexpr Writing writing{
        "Orders", Truncation::RestartIdentity, "CALL ",
        "\"DV_CreateOrder\"(? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
        "? , ? , ? , ? , ? , ? , ? , ? , ? , ? );",
        markers(SQL_CHAR, in(&R::GroupOrderID), in(&R::TradeDate), in(&R::TradeTime), in(&R::Buy),
                in(&R::ML), in(&R::SecCode), in(&R::ClassCode), in(&R::ClientCode), in(&R::TrdAcc),
                in(&R::Price), in(&R::Qty), in(&R::BalanceQty), in(&R::OrderNum), in(&R::Status),
                in(&R::Result), in(&R::OrderInPoolID), in(&R::Value), in(&R::VisibleQty),
                in(&R::DVUserID), in(&R::DVSessionID), out(&R::OrderID), out(&R::DVCounter))};

    explicit DBTableOrdersDst(Destination& destination) : DBTableDst(destination, writing) {}

    // The statement is prepared for every row in insert.
    void prepare() override {}

    // OrderID comes back as the order's new identifier, which no later
    // table uses.
    static inline HandedBackIds handedBack;
    static constexpr RecordedIds<R> recorded{writing.table, &R::OrderID, &handedBack};

    // One procedure call per row, under the group order's new identifier.
    bool insert(DBRowOrders& r) override {
        beginCall();
        r.GroupOrderID = groupOrderIdMap.translate(r.GroupOrderID);
        finishCall(r, recorded);
        return true;
    }
};

}  // namespace db
