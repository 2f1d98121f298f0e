// Rating agencies and their rating scales, copied as read except for their
// own identifiers, which the destination assigns.
#pragma once

#include <cstdint>

#include "db/DBTableDst.h"
#include "db/DBTableSrc.h"

namespace db {

// Moves two tables row by row, each through a Src class that selects rows and a Dst class that
// inserts them, with one row struct and its RowColumns list joining the two ends. AgencyID and
// RatingID are read into their rows but have no marker in the INSERT, so the destination numbers
// both tables itself. Unlike PoolOrders, neither Dst class predicts the new number or records it
// in an identifier map.
struct DBRowRatingAgencies {
    std::int32_t AgencyID;
    Text<21> AgencyCode;
    Text<129> AgencyName;
};

template <>
struct RowColumns<DBRowRatingAgencies> {
    using R = DBRowRatingAgencies;
    static constexpr std::tuple list{column("AgencyID", &R::AgencyID),
                                     column("AgencyCode", &R::AgencyCode),
                                     column("AgencyName", &R::AgencyName)};
};

class DBTableRatingAgenciesSrc final : public DBTableSrc<DBRowRatingAgencies> {
public:
    explicit DBTableRatingAgenciesSrc(DBConnection& source)
        : DBTableSrc(source, "RatingAgencies",
                     "SELECT [AgencyID], [AgencyCode], [AgencyName] FROM ", "[RatingAgencies];") {}
};

class DBTableRatingAgenciesDst final : public DBTableDst<DBRowRatingAgencies> {
    using R = DBRowRatingAgencies;

public:
    // Markers are matched to the question marks by position: AgencyCode fills the first and
    // AgencyName the second. AgencyID must stay out of both the column list and the markers, or
    // the source number would replace the one the destination assigns.
    static constexpr Writing writing{
        "RatingAgencies", Truncation::RestartIdentity, "INSERT INTO ",
        "\"RatingAgencies\"(\"AgencyCode\", \"AgencyName\") VALUES (?, ?);",
        markers(SQL_VARCHAR, in(&R::AgencyCode), in(&R::AgencyName))};

    explicit DBTableRatingAgenciesDst(Destination& destination)
        : DBTableDst(destination, writing) {}
};

struct DBRowRatingScales {
    std::int32_t RatingID;
    std::int32_t AgencyID;
    std::int32_t National;
    Text<21> Rating;
    std::int32_t Position;
};

template <>
struct RowColumns<DBRowRatingScales> {
    using R = DBRowRatingScales;
    static constexpr std::tuple list{column("RatingID", &R::RatingID),
                                     column("AgencyID", &R::AgencyID),
                                     column("National", &R::National), column("Rating", &R::Rating),
                                     column("Position", &R::Position)};
};

class DBTableRatingScalesSrc final : public DBTableSrc<DBRowRatingScales> {
public:
    explicit DBTableRatingScalesSrc(DBConnection& source)
        : DBTableSrc(source, "RatingScales",
                     "SELECT [RatingID], [AgencyID], [National], [Rating], [Position] FROM ",
                     "[RatingScales]") {}
};

class DBTableRatingScalesDst final : public DBTableDst<DBRowRatingScales> {
    using R = DBRowRatingScales;

public:
    // Four of the five fields are sent; RatingID is the one left out. AgencyID goes as it was
    // read, without a step like remap in OrdersInPool.
    static constexpr Writing writing{
        "RatingScales", Truncation::RestartIdentity, "INSERT INTO ",
        "\"RatingScales\"(\"AgencyID\", \"National\", \"Rating\", "
        "\"Position\") VALUES (?, ?, ?, ?);",
        markers(SQL_CHAR, in(&R::AgencyID), in(&R::National), in(&R::Rating), in(&R::Position))};

    explicit DBTableRatingScalesDst(Destination& destination) : DBTableDst(destination, writing) {}
};

}  // namespace db
