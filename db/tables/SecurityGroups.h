// SecGroups, created through the destination's procedure, and the security
// group members and minimum quantities, copied as read.
#pragma once

#include <cstdint>

#include "db/DBTableDst.h"
#include "db/DBTableSrc.h"
#include "db/IdMap.h"

namespace db {

// Fills three tables by two different routes. Groups go one at a time through a stored procedure,
// which takes seven values and gives back an identifier, while group members and minimum
// quantities go through plain INSERT statements that send each column as read. For groups the
// usual preparation is switched off, and insert begins and finishes a complete call for each row.
// The three pairs of Src and Dst classes share no state declared here.
struct DBRowSecGroups {
    std::int32_t ID;
    Text<65> SecGCode;
    Text<256> SecGName;
    Text<2> disabled;
    Text<11> Filter;
    Text<11> mode;
    std::int32_t RAgencies;
    std::int32_t ListLevel;
};

template <>
struct RowColumns<DBRowSecGroups> {
    using R = DBRowSecGroups;
    static constexpr std::tuple list{column("ID", &R::ID),
                                     column("SecGCode", &R::SecGCode),
                                     column("SecGName", &R::SecGName),
                                     column("disabled", &R::disabled),
                                     column("Filter", &R::Filter),
                                     column("mode", &R::mode),
                                     column("RAgencies", &R::RAgencies),
                                     column("ListLevel", &R::ListLevel)};
};

class DBTableSecGroupsSrc final : public DBTableSrc<DBRowSecGroups> {
public:
    explicit DBTableSecGroupsSrc(DBConnection& source)
        : DBTableSrc(source, "SecGroups",
                     "SELECT [ID], [SecGCode], [SecGName], [disabled], [Filter], [mode], "
                     "[RAgencies], [ListLevel] FROM ",
                     "[SecGroups];") {}
};

class DBTableSecGroupsDst final : public DBTableDst<DBRowSecGroups> {
    using R = DBRowSecGroups;

public:
    // The markers follow the parameters of the procedure, not the order of the fields: ID comes
    // first in the row but is the eighth and last marker, and the only one that is an output. The
    // source ID is therefore never handed to the procedure.
    static constexpr Writing writing{
        "SecGroups", Truncation::RestartIdentity, "CALL ",
        "\"DV_CreateSecGroupEx\"(?, ?, ?, ?, ?, ?, ?, ?);",
        markers(SQL_VARCHAR, in(&R::SecGCode), in(&R::SecGName), in(&R::disabled), in(&R::Filter),
                in(&R::mode), in(&R::RAgencies), in(&R::ListLevel), out(&R::ID))};

    explicit DBTableSecGroupsDst(Destination& destination) : DBTableDst(destination, writing) {}

    // The statement is prepared for every row in insert.
    void prepare() override {}

    // ID comes back as the security group's identifier, which no later
    // table uses.
    static inline HandedBackIds handedBack;
    static constexpr RecordedIds<R> recorded{writing.table, &R::ID, &handedBack};

    // One procedure call per row.
    bool insert(DBRowSecGroups& r) override {
        beginCall();
        finishCall(r, recorded);
        return true;
    }
};

struct DBRowSecGrMemb {
    std::int32_t GroupID;
    Text<2> MembType;
    Text<21> MembCode;
    Text<21> MembClass;
    std::int32_t MembID;
};

template <>
struct RowColumns<DBRowSecGrMemb> {
    using R = DBRowSecGrMemb;
    static constexpr std::tuple list{
        column("GroupID", &R::GroupID), column("MembType", &R::MembType),
        column("MembCode", &R::MembCode), column("MembClass", &R::MembClass),
        column("MembID", &R::MembID)};
};

class DBTableSecGrMembSrc final : public DBTableSrc<DBRowSecGrMemb> {
public:
    explicit DBTableSecGrMembSrc(DBConnection& source)
        : DBTableSrc(source, "SecGrMemb",
                     "SELECT [GroupID], [MembType], [MembCode], [MembClass], [MembID] FROM ",
                     "[SecGrMemb];") {}
};

class DBTableSecGrMembDst final : public DBTableDst<DBRowSecGrMemb> {
public:
    // All five columns are sent, GroupID and MembID included, so both keep the values they had in
    // the source.
    static constexpr Writing writing{"SecGrMemb", Truncation::RestartIdentity, "INSERT INTO ",
                                     "\"SecGrMemb\"(\"GroupID\", \"MembType\", \"MembCode\", "
                                     "\"MembClass\", \"MembID\") VALUES(?, ?, ?, ?, ?);",
                                     everyColumn(SQL_VARCHAR)};

    explicit DBTableSecGrMembDst(Destination& destination) : DBTableDst(destination, writing) {}
};

struct DBRowSecMinQt {
    Text<13> ClassCode;
    Text<13> SecCode;
    std::int32_t MinQty;
};

template <>
struct RowColumns<DBRowSecMinQt> {
    using R = DBRowSecMinQt;
    static constexpr std::tuple list{column("ClassCode", &R::ClassCode),
                                     column("SecCode", &R::SecCode), column("MinQty", &R::MinQty)};
};

class DBTableSecMinQtSrc final : public DBTableSrc<DBRowSecMinQt> {
public:
    explicit DBTableSecMinQtSrc(DBConnection& source)
        : DBTableSrc(source, "SecMinQt", "SELECT [ClassCode], [SecCode], [MinQty] FROM ",
                     "[SecMinQt]") {}
};

class DBTableSecMinQtDst final : public DBTableDst<DBRowSecMinQt> {
public:
    // ClassCode comes before SecCode here, the reverse of the stop order tables. Both are
    // Text<13>, so swapping them would still compile and would store each code in the other's
    // column.
    static constexpr Writing writing{
        "SecMinQt", Truncation::RestartIdentity, "INSERT INTO ",
        "\"SecMinQt\"(\"ClassCode\", \"SecCode\", \"MinQty\") VALUES (?, ?, "
        "?);",
        everyColumn(SQL_VARCHAR)};

    explicit DBTableSecMinQtDst(Destination& destination) : DBTableDst(destination, writing) {}
};

}  // namespace db
