// PoolOrders, inserted without PoolID, so that the destination numbers the
// pools; OrdersInPool, written under the new number of their pool.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "db/DBTableDst.h"
#include "db/DBTableSrc.h"
#include "db/IdMap.h"
#include "db/RowError.h"
#include "db/verify/AssignedIds.h"
#include "db/verify/RowHash.h"

namespace db {

struct DBRowPoolOrders {
    std::int32_t PoolID;
    Text<33> BrokerPoolID;
    Text<129> PoolName;
    std::int32_t LoadDate;
    std::int32_t LoadTime;
    std::int32_t ExpireDate;
    Text<251> Source;
    Text<51> Status;
    std::int32_t KillTime;
    double TotalQty;
    double SendQty;
    double ExecQty;
    double RejectQty;
    double KilledQty;
    double ActiveQty;
};

template <>
struct RowColumns<DBRowPoolOrders> {
    using R = DBRowPoolOrders;
    static constexpr std::tuple list{
        column("PoolID", &R::PoolID),       column("BrokerPoolID", &R::BrokerPoolID),
        column("PoolName", &R::PoolName),   column("LoadDate", &R::LoadDate),
        column("LoadTime", &R::LoadTime),   column("ExpireDate", &R::ExpireDate),
        column("Source", &R::Source),       column("Status", &R::Status),
        column("KillTime", &R::KillTime),   column("TotalQty", &R::TotalQty),
        column("SendQty", &R::SendQty),     column("ExecQty", &R::ExecQty),
        column("RejectQty", &R::RejectQty), column("KilledQty", &R::KilledQty),
        column("ActiveQty", &R::ActiveQty)};
};

class DBTablePoolOrdersSrc final : public DBTableSrc<DBRowPoolOrders> {
public:
    explicit DBTablePoolOrdersSrc(DBConnection& source)
        : DBTableSrc(source, "PoolOrders",
                     "SELECT [PoolID], [BrokerPoolID], [PoolName], [LoadDate], [LoadTime], "
                     "[ExpireDate], [Source], [Status], [KillTime], [TotalQty], [SendQty], "
                     "[ExecQty], [RejectQty], [KilledQty], [ActiveQty] FROM ",
                     "[PoolOrders];") {}
};

class DBTablePoolOrdersDst final : public DBTableDst<DBRowPoolOrders> {
    using R = DBRowPoolOrders;

public:
    static constexpr Writing writing{
        "PoolOrders", Truncation::RestartIdentityCascade, "INSERT INTO ",
        "\"PoolOrders\"(\"BrokerPoolID\", \"PoolName\", \"LoadDate\", "
        "\"LoadTime\", \"ExpireDate\", \"Source\", \"Status\", \"KillTime\", "
        "\"TotalQty\", \"SendQty\", \"ExecQty\", \"RejectQty\", "
        "\"KilledQty\", \"ActiveQty\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?);",
        markers(SQL_CHAR, in(&R::BrokerPoolID), in(&R::PoolName), in(&R::LoadDate),
                in(&R::LoadTime), in(&R::ExpireDate), in(&R::Source), in(&R::Status),
                in(&R::KillTime), in(&R::TotalQty), in(&R::SendQty), in(&R::ExecQty),
                in(&R::RejectQty), in(&R::KilledQty), in(&R::ActiveQty))};

    // The column the destination fills and the run predicts, which the check
    // holds to an identity of its own that starts at 1 and grows by 1.
    static constexpr PredictedIdField<R> predicted{&predictedPools, &R::PoolID};

    explicit DBTablePoolOrdersDst(Destination& destination)
        : DBTableDst(destination, writing), destination(destination) {}

    // The destination numbers the pools 1, 2, ... in the order they are
    // inserted, from the identity that the truncation has just restarted: the
    // number is known before the row is sent. Predicted here and not while
    // reading, so that the verification's second reading predicts nothing.
    bool insert(DBRowPoolOrders& r) override {
        poolIdMap.record(r.PoolID, predictedPools.predict(rowHash(r, sent)));
        return DBTableDst::insert(r);
    }

    // A destination that numbers otherwise (an identity that does not start
    // at 1 or grow by 1, a value taken by someone else meanwhile) would
    // attach the orders to other pools: the run stops before OrdersInPool.
    void confirm() {
        if (const auto m = firstMisprediction(destination, writing.table, predicted, sent))
            throw RowError<std::runtime_error>(
                {writing.table, m->row, m->row, "", 0, mispredictionText(*m, "PoolID")});
    }

private:
    static constexpr auto sent = markerTuple<R>(writing.markers);
    Destination& destination;
};

struct DBRowOrdersInPool {
    std::int32_t OrderID;
    std::int32_t PoolID;
    Text<2> OrderType;
    Text<13> ClientCode;
    Text<13> ClassCode;
    Text<13> SecCode;
    double Price;
    double Qty;
    Text<2> Buy;
    Text<2> ML;
    double SendQty;
    double ExecQty;
    double RejectQty;
    double KillQty;
    double ActiveQty;
    Text<21> Comment;
};

template <>
struct RowColumns<DBRowOrdersInPool> {
    using R = DBRowOrdersInPool;
    static constexpr std::tuple list{column("OrderID", &R::OrderID),
                                     column("PoolID", &R::PoolID),
                                     column("OrderType", &R::OrderType),
                                     column("ClientCode", &R::ClientCode),
                                     column("ClassCode", &R::ClassCode),
                                     column("SecCode", &R::SecCode),
                                     column("Price", &R::Price),
                                     column("Qty", &R::Qty),
                                     column("Buy", &R::Buy),
                                     column("ML", &R::ML),
                                     column("SendQty", &R::SendQty),
                                     column("ExecQty", &R::ExecQty),
                                     column("RejectQty", &R::RejectQty),
                                     column("KillQty", &R::KillQty),
                                     column("ActiveQty", &R::ActiveQty),
                                     column("Comment", &R::Comment)};
};

class DBTableOrdersInPoolSrc final : public DBTableSrc<DBRowOrdersInPool> {
public:
    explicit DBTableOrdersInPoolSrc(DBConnection& source)
        : DBTableSrc(source, "OrdersInPool",
                     "SELECT [OrderID], [PoolID], [OrderType], [ClientCode], [ClassCode], "
                     "[SecCode], [Price], [Qty], [Buy], [ML], [SendQty], [ExecQty], "
                     "[RejectQty], [KillQty], [ActiveQty], [Comment] FROM ",
                     "[OrdersInPool]") {}
};

class DBTableOrdersInPoolDst final : public DBTableDst<DBRowOrdersInPool> {
    using R = DBRowOrdersInPool;

public:
    static constexpr Writing writing{
        "OrdersInPool", Truncation::RestartIdentity, "INSERT INTO ",
        "\"OrdersInPool\"(\"PoolID\", \"OrderType\", \"ClientCode\", "
        "\"ClassCode\", \"SecCode\", \"Price\", \"Qty\", \"Buy\", \"ML\", "
        "\"SendQty\", \"ExecQty\", \"RejectQty\", \"KillQty\", \"ActiveQty\", "
        "\"Comment\") VALUES(? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
        "? , ? , ? ); ",
        markers(SQL_CHAR, in(&R::PoolID), in(&R::OrderType), in(&R::ClientCode), in(&R::ClassCode),
                in(&R::SecCode), in(&R::Price), in(&R::Qty), in(&R::Buy), in(&R::ML),
                in(&R::SendQty), in(&R::ExecQty), in(&R::RejectQty), in(&R::KillQty),
                in(&R::ActiveQty), in(&R::Comment))};

    explicit DBTableOrdersInPoolDst(Destination& destination) : DBTableDst(destination, writing) {}

    // Sent under the pool's new number; the log line keeps the source one.
    static void remap(DBRowOrdersInPool& r) { r.PoolID = poolIdMap.translate(r.PoolID); }

    bool insert(DBRowOrdersInPool& r) override {
        remap(r);
        return DBTableDst::insert(r);
    }
};

}  // namespace db
