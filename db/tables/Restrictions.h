// Restrictions, copied as read, identifiers included.
#pragma once

#include <cstdint>

#include "db/DBTableDst.h"
#include "db/DBTableSrc.h"

namespace db {

// Carries all 16 columns of one table from the source to the destination unchanged. The Src class
// selects them into the row, and the Dst class inserts the same row with no override of insert, so
// no field is altered here on the way. ID is sent like the other columns, so the numbers of the
// source are kept and no identifier map is needed.
struct DBRowRestrictions {
    std::int32_t ID;
    Text<2> RestType;
    Text<21> Client;
    Text<11> Mode;
    double Limit;
    std::int32_t SecGroupID;
    std::int32_t CoSecGroupID;
    Text<2> disabled;
    double Value;
    std::int32_t NoCheck;
    std::int32_t DVUserID;
    Text<41> DVSessionID;
    std::int32_t DVCounter;
    std::int32_t LimitKind;
    Text<13> RestrCode;
    Text<51> RestrName;
};

template <>
struct RowColumns<DBRowRestrictions> {
    using R = DBRowRestrictions;
    // The order here is the order of the SELECT and of the INSERT. SecGroupID, for example, is
    // sixth in all three, so a new column has to go into the same place in each of them.
    static constexpr std::tuple list{column("ID", &R::ID),
                                     column("RestType", &R::RestType),
                                     column("Client", &R::Client),
                                     column("Mode", &R::Mode),
                                     column("Limit", &R::Limit),
                                     column("SecGroupID", &R::SecGroupID),
                                     column("CoSecGroupID", &R::CoSecGroupID),
                                     column("disabled", &R::disabled),
                                     column("Value", &R::Value),
                                     column("NoCheck", &R::NoCheck),
                                     column("DVUserID", &R::DVUserID),
                                     column("DVSessionID", &R::DVSessionID),
                                     column("DVCounter", &R::DVCounter),
                                     column("LimitKind", &R::LimitKind),
                                     column("RestrCode", &R::RestrCode),
                                     column("RestrName", &R::RestrName)};
};

class DBTableRestrictionsSrc final : public DBTableSrc<DBRowRestrictions> {
public:
    explicit DBTableRestrictionsSrc(DBConnection& source)
        : DBTableSrc(source, "Restrictions",
                     "SELECT [ID], [RestType], [Client], [Mode], [Limit], [SecGroupID], "
                     "[CoSecGroupID], [disabled], [Value], [NoCheck], [DVUserID], "
                     "[DVSessionID], [DVCounter], [LimitKind], [RestrCode], "
                     "[RestrName] FROM ",
                     "[Restrictions]") {}
};

class DBTableRestrictionsDst final : public DBTableDst<DBRowRestrictions> {
public:
    // The 16 question marks answer to the 16 columns of the row. everyColumn is given no field
    // names, so nothing on this line would show a column that had been added or moved in one list
    // alone. The double quotes are needed for a name like Limit, which is a keyword in many SQL
    // dialects.
    static constexpr Writing writing{
        "Restrictions", Truncation::RestartIdentity, "INSERT INTO ",
        "\"Restrictions\"(\"ID\", \"RestType\", \"Client\", \"Mode\", "
        "\"Limit\", \"SecGroupID\", \"CoSecGroupID\", \"disabled\", "
        "\"Value\", \"NoCheck\", \"DVUserID\", \"DVSessionID\", "
        "\"DVCounter\", \"LimitKind\", \"RestrCode\", "
        "\"RestrName\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?);",
        everyColumn(SQL_CHAR)};

    explicit DBTableRestrictionsDst(Destination& destination) : DBTableDst(destination, writing) {}
};

}  // namespace db
