// GroupDesc (client groups), created through the destination's procedure,
// which gives each group a new identifier; Clients, written under the new
// identifier of their group.
#pragma once

#include <cstdint>

#include "db/DBTableDst.h"
#include "db/DBTableSrc.h"
#include "db/IdMap.h"

namespace db {

// Copies client groups and then their clients, with groupIdMap as the link between them. A group
// row is read from the source and sent through a call that hands back a new GroupID, and the
// recorder given to that call ties the source identifier to the new one. A client's GroupID is
// looked up in the same map just before its row goes out. A group therefore has to be inserted
// before any client that belongs to it.
struct DBRowGroupDesc {
    std::int32_t GroupID;
    Text<65> GroupCode;
    Text<256> GroupName;
    Text<2> disabled;
    Text<11> Mode;
    double DefWeight;
    std::int32_t SplitOrders;
};

// Declared ahead of the table classes below, because a specialization has to come before the first
// use that would instantiate the general template for this row type.
template <>
struct RowColumns<DBRowGroupDesc> {
    using R = DBRowGroupDesc;
    static constexpr std::tuple list{column("GroupID", &R::GroupID),
                                     column("GroupCode", &R::GroupCode),
                                     column("GroupName", &R::GroupName),
                                     column("disabled", &R::disabled),
                                     column("Mode", &R::Mode),
                                     column("DefWeight", &R::DefWeight),
                                     column("SplitOrders", &R::SplitOrders)};
};

class DBTableGroupDescSrc final : public DBTableSrc<DBRowGroupDesc> {
public:
    explicit DBTableGroupDescSrc(DBConnection& source)
        : DBTableSrc(source, "GroupDesc",
                     "SELECT [GroupID], [GroupCode], [GroupName], [disabled], [Mode], "
                     "[DefWeight], [SplitOrders] FROM ",
                     "[GroupDesc];") {}
};

class DBTableGroupDescDst final : public DBTableDst<DBRowGroupDesc> {
    using R = DBRowGroupDesc;

public:
    // The markers follow the procedure's parameters, not the row: GroupID is first in the row but
    // seventh and last here, as the output. Its source value is not among the six inputs.
    static constexpr Writing writing{
        "GroupDesc", Truncation::RestartIdentityCascade, "CALL ",
        "\"DV_CreateClientGroupEx\"(? , ? , ? , ? , ? , ? , ? ); ",
        markers(SQL_VARCHAR, in(&R::GroupCode), in(&R::GroupName), in(&R::disabled), in(&R::Mode),
                in(&R::DefWeight, 0), in(&R::SplitOrders, 0), out(&R::GroupID, 0))};

    explicit DBTableGroupDescDst(Destination& destination) : DBTableDst(destination, writing) {}

    // The statement is prepared for every row in insert.
    void prepare() override {}

    // GroupID comes back as the group's new identifier.
    static inline HandedBackIds handedBack;
    static constexpr RecordedIds<R> recorded{writing.table, &R::GroupID, &handedBack, &groupIdMap};

    // One procedure call per row.
    bool insert(DBRowGroupDesc& r) override {
        beginCall();
        finishCall(r, recorded);
        return true;
    }
};

struct DBRowClients {
    Text<21> ClientCode;
    std::int32_t GroupID;
    std::int32_t Num;
    double Weight;
    Text<51> Comment;
};

template <>
struct RowColumns<DBRowClients> {
    using R = DBRowClients;
    static constexpr std::tuple list{column("ClientCode", &R::ClientCode),
                                     column("GroupID", &R::GroupID), column("Num", &R::Num),
                                     column("Weight", &R::Weight), column("Comment", &R::Comment)};
};

class DBTableClientsSrc final : public DBTableSrc<DBRowClients> {
public:
    explicit DBTableClientsSrc(DBConnection& source)
        : DBTableSrc(source, "Clients",
                     "SELECT [ClientCode], [GroupID], [Num], [Weight], [Comment] FROM ",
                     "[Clients];") {}
};

class DBTableClientsDst final : public DBTableDst<DBRowClients> {
public:
    static constexpr Writing writing{
        "Clients", Truncation::RestartIdentity, "INSERT INTO ",
        "\"Clients\"(\"ClientCode\", \"GroupID\", \"Num\", \"Weight\", "
        "\"Comment\") VALUES (? ,? ,? ,? ,?);",
        everyColumn(SQL_VARCHAR)};

    explicit DBTableClientsDst(Destination& destination) : DBTableDst(destination, writing) {}

    // Sent under the group's new identifier; the log line keeps the source one.
    static void remap(DBRowClients& r) { r.GroupID = groupIdMap.translate(r.GroupID); }

    bool insert(DBRowClients& r) override {
        // The row is changed in place, so the base insert sees the new identifier. Inserting the
        // same row object twice would look up 101 as though it were a source identifier.
        remap(r);
        return DBTableDst::insert(r);
    }
};

}  // namespace db
