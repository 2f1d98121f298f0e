// Export orders, read column by column: a NULL PoolID is stored as -1 and a
// NULL BrokerPoolID as the empty text.
#pragma once

#include <cstdint>

#include "db/DBTableDst.h"
#include "db/DBTableSrc.h"

namespace db {

// Copies export orders with the same 29 columns on both sides, passing their identifiers on as
// read. The source class fills DBRowExportOrder, RowColumns ties each field to its column and
// names the replacements for NULL, and the destination class inserts the row. Select list, column
// list and insert keep one common order, so a new column has to go in at the same place in all
// three.
struct DBRowExportOrder {
    std::int32_t ID;
    std::int32_t OrderID;
    std::int32_t GroupOrderID;
    std::int32_t OrderType;
    std::int32_t TradeDate;
    std::int32_t SendDate;
    std::int32_t SendTime;
    std::int32_t OrderTime;
    std::int32_t Status;
    std::int32_t UserGroupID;
    Text<65> UserGroupCode;
    // After reading, -1 can mean either a NULL or a stored -1; the row keeps nothing to tell them
    // apart.
    std::int32_t PoolID;
    Text<33> BrokerPoolID;
    Text<13> ClientCode;
    Text<13> TrdAcc;
    double Price;
    double Qty;
    double Balance;
    Text<2> Buy;
    Text<2> ML;
    Text<13> ClassCode;
    Text<13> SecCode;
    double VisibleQty;
    double RepoValue;
    double Discount;
    double DiscountUpper;
    double DiscountLower;
    double RepoRate;
    std::int32_t RepoTerm;
};

template <>
struct RowColumns<DBRowExportOrder> {
    using R = DBRowExportOrder;
    // The replacement belongs to the column's description, so the destination class needs no NULL
    // handling of its own. PoolID and BrokerPoolID have one; the other 27 columns name none.
    static constexpr std::tuple list{column("ID", &R::ID),
                                     column("OrderID", &R::OrderID),
                                     column("GroupOrderID", &R::GroupOrderID),
                                     column("OrderType", &R::OrderType),
                                     column("TradeDate", &R::TradeDate),
                                     column("SendDate", &R::SendDate),
                                     column("SendTime", &R::SendTime),
                                     column("OrderTime", &R::OrderTime),
                                     column("Status", &R::Status),
                                     column("UserGroupID", &R::UserGroupID),
                                     column("UserGroupCode", &R::UserGroupCode),
                                     column("PoolID", &R::PoolID).orIfNull(-1),
                                     column("BrokerPoolID", &R::BrokerPoolID).orIfNull(""),
                                     column("ClientCode", &R::ClientCode),
                                     column("TrdAcc", &R::TrdAcc),
                                     column("Price", &R::Price),
                                     column("Qty", &R::Qty),
                                     column("Balance", &R::Balance),
                                     column("Buy", &R::Buy),
                                     column("ML", &R::ML),
                                     column("ClassCode", &R::ClassCode),
                                     column("SecCode", &R::SecCode),
                                     column("VisibleQty", &R::VisibleQty),
                                     column("RepoValue", &R::RepoValue),
                                     column("Discount", &R::Discount),
                                     column("DiscountUpper", &R::DiscountUpper),
                                     column("DiscountLower", &R::DiscountLower),
                                     column("RepoRate", &R::RepoRate),
                                     column("RepoTerm", &R::RepoTerm)};
};

class DBTableExportOrderSrc final : public DBTableSrc<DBRowExportOrder> {
public:
    // Reading::ColumnByColumn goes together with the orIfNull entries in the column list. Tables
    // whose lists have no such entry, such as Orders or Clients, leave this argument out.
    explicit DBTableExportOrderSrc(DBConnection& source)
        : DBTableSrc(source, "ExportOrder",
                     "SELECT [ID], [OrderID], [GroupOrderID], [OrderType], [TradeDate], "
                     "[SendDate], [SendTime], [OrderTime], [Status], [UserGroupID], "
                     "[UserGroupCode], [PoolID], [BrokerPoolID], [ClientCode], [TrdAcc], "
                     "[Price], [Qty], [Balance], [Buy], [ML], [ClassCode], [SecCode], "
                     "[VisibleQty], [RepoValue], [Discount], [DiscountUpper], "
                     "[DiscountLower], [RepoRate], [RepoTerm] FROM ",
                     "[ExportOrder];", Reading::ColumnByColumn) {}
};

class DBTableExportOrderDst final : public DBTableDst<DBRowExportOrder> {
public:
    // everyColumn is given an SQL type but no fields, so fields and markers are matched by
    // position: PoolID is the twelfth entry in the column list, the twelfth name here and the
    // twelfth marker. Swapping two names of the same type, such as SendDate and SendTime, would
    // put each value in the other's column without a type error.
    static constexpr Writing writing{
        "ExportOrder", Truncation::RestartIdentity, "INSERT INTO ",
        "\"ExportOrder\"(\"ID\", \"OrderID\", \"GroupOrderID\", "
        "\"OrderType\", \"TradeDate\", \"SendDate\", \"SendTime\", "
        "\"OrderTime\", \"Status\", \"UserGroupID\", \"UserGroupCode\", "
        "\"PoolID\", \"BrokerPoolID\", \"ClientCode\", \"TrdAcc\", \"Price\", "
        "\"Qty\", \"Balance\", \"Buy\", \"ML\", \"ClassCode\", \"SecCode\", "
        "\"VisibleQty\", \"RepoValue\", \"Discount\", \"DiscountUpper\", "
        "\"DiscountLower\", \"RepoRate\", \"RepoTerm\") VALUES (? , ? , ? , "
        "? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , "
        "? , ? , ? , ? , ? , ? , ? , ? , ? );",
        everyColumn(SQL_CHAR)};

    // The base is constructed before any member of this class. `writing` can still be handed to it
    // because it is static and constexpr, and so does not depend on the object being built.
    explicit DBTableExportOrderDst(Destination& destination) : DBTableDst(destination, writing) {}
};

}  // namespace db
