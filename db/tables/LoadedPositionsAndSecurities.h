// Loaded positions, loaded securities and the securities' client prices,
// copied as read.
#pragma once

#include <cstdint>

#include "db/DBTableDst.h"
#include "db/DBTableSrc.h"

namespace db {

// Copies three tables whose rows need no work on the way: none of the classes overrides read,
// prepare or insert. What is particular to a table lies in its row struct, its column list and its
// two statements, which have to agree on the order of columns. The inserts write PosID, SecID and
// ClientID explicitly, so the source's numbers are kept and a SecID in the client prices still
// matches the one in the securities.
struct DBRowLoadedPositions {
    std::int32_t PosID;
    std::int32_t PosType;
    Text<13> FirmID;
    Text<13> ActiveCode;
    Text<13> ClientCode;
    std::int32_t LimitKind;
    double OpenBalance;
};

template <>
struct RowColumns<DBRowLoadedPositions> {
    using R = DBRowLoadedPositions;
    // Same order as the select list above the table name and the names in the insert, seven in
    // each. FirmID, ActiveCode and ClientCode share one type, so a mix-up among them would compile
    // and copy values into the wrong columns.
    static constexpr std::tuple list{column("PosID", &R::PosID),
                                     column("PosType", &R::PosType),
                                     column("FirmID", &R::FirmID),
                                     column("ActiveCode", &R::ActiveCode),
                                     column("ClientCode", &R::ClientCode),
                                     column("LimitKind", &R::LimitKind),
                                     column("OpenBalance", &R::OpenBalance)};
};

class DBTableLoadedPositionsSrc final : public DBTableSrc<DBRowLoadedPositions> {
public:
    // No Reading argument is given, in keeping with a column list that has no orIfNull entry. In
    // the tables that do replace NULLs, that entry comes with Reading::ColumnByColumn.
    explicit DBTableLoadedPositionsSrc(DBConnection& source)
        : DBTableSrc(source, "LoadedPositions",
                     "SELECT [PosID], [PosType], [FirmID], [ActiveCode], [ClientCode], "
                     "[LimitKind], [OpenBalance] FROM ",
                     "[LoadedPositions]") {}
};

class DBTableLoadedPositionsDst final : public DBTableDst<DBRowLoadedPositions> {
public:
    // PosID is among the inserted names, so the destination is given the value read and does not
    // number the rows itself.
    static constexpr Writing writing{"LoadedPositions", Truncation::RestartIdentity, "INSERT INTO ",
                                     "\"LoadedPositions\"(\"PosID\", \"PosType\", \"FirmID\", "
                                     "\"ActiveCode\", \"ClientCode\", \"LimitKind\", "
                                     "\"OpenBalance\") VALUES(?, ?, ?, ?, ?, ?, ?);",
                                     everyColumn(SQL_VARCHAR)};

    explicit DBTableLoadedPositionsDst(Destination& destination)
        : DBTableDst(destination, writing) {}
};

struct DBRowLoadedSecurities {
    // Written as read, with no map involved. Giving securities new identifiers would mean
    // translating SecID in DBRowLoadedSecuritiesClientPrices too.
    std::int32_t SecID;
    Text<13> SecCode;
    Text<17> SecName;
    Text<17> SecStyle;
    Text<33> SecType;
    double FaceValue;
    double AccInt;
    double Price;
};

template <>
struct RowColumns<DBRowLoadedSecurities> {
    using R = DBRowLoadedSecurities;
    // The entries stand two to a line and are read across: SecID, SecCode, SecName, SecStyle and
    // so on. That is the order of the select and the insert.
    static constexpr std::tuple list{
        column("SecID", &R::SecID),     column("SecCode", &R::SecCode),
        column("SecName", &R::SecName), column("SecStyle", &R::SecStyle),
        column("SecType", &R::SecType), column("FaceValue", &R::FaceValue),
        column("AccInt", &R::AccInt),   column("Price", &R::Price)};
};

class DBTableLoadedSecuritiesSrc final : public DBTableSrc<DBRowLoadedSecurities> {
public:
    explicit DBTableLoadedSecuritiesSrc(DBConnection& source)
        : DBTableSrc(source, "LoadedSecurities",
                     "SELECT [SecID], [SecCode], [SecName], [SecStyle], [SecType], "
                     "[FaceValue], [AccInt], [Price] FROM ",
                     "[LoadedSecurities];") {}
};

class DBTableLoadedSecuritiesDst final : public DBTableDst<DBRowLoadedSecurities> {
public:
    // Truncation cascades here, unlike for the other two tables. In SQL, CASCADE also empties
    // tables whose foreign keys refer to this one; if the client prices are among them, this table
    // has to be emptied before they are copied.
    static constexpr Writing writing{"LoadedSecurities", Truncation::RestartIdentityCascade,
                                     "INSERT INTO ",
                                     "\"LoadedSecurities\"(\"SecID\", \"SecCode\", \"SecName\", "
                                     "\"SecStyle\", \"SecType\", \"FaceValue\", \"AccInt\", "
                                     "\"Price\") VALUES(? , ? , ? , ?, ? , ? , ? , ? ); ",
                                     everyColumn(SQL_VARCHAR)};

    explicit DBTableLoadedSecuritiesDst(Destination& destination)
        : DBTableDst(destination, writing) {}
};

struct DBRowLoadedSecuritiesClientPrices {
    std::int32_t ClientID;
    std::int32_t SecID;
    Text<13> Code;
    std::int32_t CodeType;
    double Price;
};

template <>
struct RowColumns<DBRowLoadedSecuritiesClientPrices> {
    using R = DBRowLoadedSecuritiesClientPrices;
    static constexpr std::tuple list{column("ClientID", &R::ClientID), column("SecID", &R::SecID),
                                     column("Code", &R::Code), column("CodeType", &R::CodeType),
                                     column("Price", &R::Price)};
};

class DBTableLoadedSecuritiesClientPricesSrc final
    : public DBTableSrc<DBRowLoadedSecuritiesClientPrices> {
public:
    explicit DBTableLoadedSecuritiesClientPricesSrc(DBConnection& source)
        : DBTableSrc(source, "LoadedSecuritiesClientPrices",
                     "SELECT [ClientID], [SecID], [Code], [CodeType], [Price] FROM ",
                     "[LoadedSecuritiesClientPrices]") {}
};

class DBTableLoadedSecuritiesClientPricesDst final
    : public DBTableDst<DBRowLoadedSecuritiesClientPrices> {
public:
    // The five markers are matched to the fields by position. ClientID and SecID are both 32-bit
    // integers, so exchanging their names here would store each under the other without a type
    // error.
    static constexpr Writing writing{
        "LoadedSecuritiesClientPrices", Truncation::RestartIdentity, "INSERT INTO ",
        "\"LoadedSecuritiesClientPrices\"(\"ClientID\", \"SecID\", \"Code\", "
        "\"CodeType\", \"Price\") VALUES (?, ?, ?, ?, ?);",
        everyColumn(SQL_CHAR)};

    explicit DBTableLoadedSecuritiesClientPricesDst(Destination& destination)
        : DBTableDst(destination, writing) {}
};

}  // namespace db
