// SystemData (named settings, among them the schema version) and ImportLog
// (one row per import), both copied by the generic reader and writer.
#pragma once

#include <cstdint>

#include "db/DBTableDst.h"
#include "db/DBTableSrc.h"

namespace db {

// A plain record with no place for NULL: on reading back, a NULL arrives as a zeroed field and is
// told apart by a separate bit mask.
struct DBRowSystemData {
    Text<21> KeyName;
    Text<51> KeyValue;
};

template <>
struct RowColumns<DBRowSystemData> {
    using R = DBRowSystemData;
    // Keeps the order of the reader's SELECT and the INSERT's column list, so a column added here
    // belongs at the same place in both texts.
    static constexpr std::tuple list{column("KeyName", &R::KeyName),
                                     column("KeyValue", &R::KeyValue)};
};

class DBTableSystemDataSrc final : public DBTableSrc<DBRowSystemData> {
public:
    explicit DBTableSystemDataSrc(DBConnection& source)
        : DBTableSrc(source, "SystemData", "SELECT [KeyName], [KeyValue] FROM ", "[SystemData]") {}
};

class DBTableSystemDataDst final : public DBTableDst<DBRowSystemData> {
public:
    // Static and constexpr, so that verification can read the table name and markers from the
    // type, and choose its path at compile time, without an open writer.
    static constexpr Writing writing{"SystemData", Truncation::RestartIdentity, "INSERT INTO ",
                                     "\"SystemData\"(\"KeyName\", \"KeyValue\") VALUES (?, ?);",
                                     everyColumn(SQL_VARCHAR)};

    explicit DBTableSystemDataDst(Destination& destination) : DBTableDst(destination, writing) {}
};

struct DBRowImportLog {
    std::int32_t ID;
    Text<33> ImportType;
    std::int32_t DVUserID;
    Text<41> DVSessionID;
    std::int32_t DVCounter;
};

template <>
struct RowColumns<DBRowImportLog> {
    using R = DBRowImportLog;
    static constexpr std::tuple list{column("ID", &R::ID), column("ImportType", &R::ImportType),
                                     column("DVUserID", &R::DVUserID),
                                     column("DVSessionID", &R::DVSessionID),
                                     column("DVCounter", &R::DVCounter)};
};

class DBTableImportLogSrc final : public DBTableSrc<DBRowImportLog> {
public:
    explicit DBTableImportLogSrc(DBConnection& source)
        : DBTableSrc(source, "ImportLog",
                     "SELECT [ID], [ImportType], [DVUserID], [DVSessionID], "
                     "[DVCounter] FROM ",
                     "[ImportLog];") {}
};

class DBTableImportLogDst final : public DBTableDst<DBRowImportLog> {
    using R = DBRowImportLog;

public:
    // ID is read from the source but has no marker here, so the INSERT leaves its value to the
    // destination. The four question marks are filled by position, so the in() list has to follow
    // the column list. A comparison that hashes these markers does not see a differing ID.
    static constexpr Writing writing{"ImportLog", Truncation::RestartIdentity, "INSERT INTO ",
                                     "\"ImportLog\"(\"ImportType\", \"DVUserID\", \"DVSessionID\", "
                                     "\"DVCounter\") VALUES (?, ?, ?, ?);",
                                     markers(SQL_VARCHAR, in(&R::ImportType), in(&R::DVUserID),
                                             in(&R::DVSessionID), in(&R::DVCounter))};

    explicit DBTableImportLogDst(Destination& destination) : DBTableDst(destination, writing) {}
};

}  // namespace db
