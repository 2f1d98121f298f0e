#include "SampleDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LogText.h"

namespace testbed {

namespace {
// The sample's security group name: 255 Cyrillic characters, as many as its column takes.
std::string repeated(int n, const std::string& text) {
    // The count is a copy that the loop runs down to zero, so a zero or negative n gives an empty
    // string.
    std::string result;
    while (n-- > 0) result += text;
    return result;
}
// The phrase has 51 characters, counting the space at its end, and 5 times 51 is 255. The count is
// in characters, not bytes: in UTF-8 a Cyrillic letter takes two bytes. The closing space belongs
// to the name and has to survive the copy. This constant must stay above the two tables below,
// which use it while they are being built: objects in one source file are initialised from top to
// bottom.
const std::string secGroupName = repeated(5, "Голубые фишки основного рынка Московской биржи №1; ");

}  // namespace

// Numbers with a fraction and large ones appear here with at most six significant digits, so a log
// line can show less than was copied: 1234.56789 reads 1234.57, and order number 12000001 reads
// 1.2e+07. An empty text leaves nothing between the equals sign and the next comma or the
// semicolon. The line end is part of each entry. Rows stand in the order they are read, which can
// differ from the sorted order of the destination. A table's position matters too:
// SingleTransactionTest.cpp takes LoadedPositions by its index, 9, so a table added before it
// shifts that.
const std::vector<std::pair<std::string, std::vector<std::string>>> sampleLog = {
    {"SystemData",
     {"insert row(1): [KeyName] = dbver, [KeyValue] = 29;\n",
      "insert row(2): [KeyName] = SiteName, [KeyValue] = Demonstration site;\n"}},
    {"GroupDesc",
     {"insert row(1): [GroupID] = 17, [GroupCode] = GRP17, "
      "[GroupName] = Growth clients, [disabled] = N, [Mode] = AUTO, "
      "[DefWeight] = 0.5, [SplitOrders] = 1;\n",
      "insert row(2): [GroupID] = 17, [GroupCode] = GRP17B, "
      "[GroupName] = Second group sent as 17, [disabled] = Y, [Mode] = MANUAL, "
      "[DefWeight] = 1, [SplitOrders] = 0;\n",
      "insert row(3): [GroupID] = 23, [GroupCode] = GRP23, "
      "[GroupName] = Income clients, [disabled] = N, [Mode] = AUTO, "
      "[DefWeight] = 1e-05, [SplitOrders] = 2;\n"}},
    {"Clients",
     {"insert row(1): [ClientCode] = C001, [GroupID] = 17, [Num] = 1, "
      "[Weight] = 0.25, [Comment] = first client;\n",
      "insert row(2): [ClientCode] = C002, [GroupID] = 23, [Num] = 2, "
      "[Weight] = 1234.57, [Comment] = ;\n"}},
    {"GroupOrders",
     {"insert row(1): [ID] = 40, [GroupID] = 17, [TradeDate] = 20261201, "
      "[TradeTime] = 101500, [Buy] = B, [ML] = L, [SecCode] = SBER, "
      "[ClassCode] = TQBR, [Price] = 250.5, [Qty] = 1e+06, [RealQty] = 1e+06, "
      "[BalanceQty] = 0, [KilledQty] = 0, [Status] = A, [Result] = 0, "
      "[OrdersCount] = 2, [Flags] = F1, [PoolID] = 9, [Value] = 2.505e+08, "
      "[DVUserID] = 7, [DVSessionID] = session-1, [DVCounter] = 111, "
      "[VisibleQty] = 0;\n",
      "insert row(2): [ID] = 41, [GroupID] = 23, [TradeDate] = 20261201, "
      "[TradeTime] = 110000, [Buy] = S, [ML] = M, [SecCode] = GAZP, "
      "[ClassCode] = TQBR, [Price] = 160.25, [Qty] = 200, [RealQty] = 150, "
      "[BalanceQty] = 50, [KilledQty] = 0, [Status] = P, [Result] = 1, "
      "[OrdersCount] = 1, [Flags] = , [PoolID] = 5, [Value] = 32050, [DVUserID] = 7, "
      "[DVSessionID] = session-1, [DVCounter] = 112, [VisibleQty] = 100;\n"}},
    {"Orders",
     {"insert row(1): [OrderID] = 400, [GroupOrderID] = 40, [Buy] = B, [ML] = L, "
      "[TradeDate] = 20261201, [TradeTime] = 101501, [SecCode] = SBER, "
      "[ClassCode] = TQBR, [ClientCode] = C001, [TrdAcc] = L01-001, [Price] = 250.5, "
      "[Qty] = 600000, [BalanceQty] = 0, [OrderNum] = 1.2e+07, [Status] = A, "
      "[Result] = 0, [OrderInPoolID] = 7, [Value] = 1.503e+08, [VisibleQty] = 0, "
      "[DVUserID] = 7, [DVSessionID] = session-1, [DVCounter] = 211;\n",
      "insert row(2): [OrderID] = 401, [GroupOrderID] = 41, [Buy] = S, [ML] = M, "
      "[TradeDate] = 20261201, [TradeTime] = 110001, [SecCode] = GAZP, "
      "[ClassCode] = TQBR, [ClientCode] = C002, [TrdAcc] = L01-002, "
      "[Price] = 160.25, [Qty] = 200, [BalanceQty] = 50, [OrderNum] = 1.2e+07, "
      "[Status] = P, [Result] = 1, [OrderInPoolID] = 0, [Value] = 32050, "
      "[VisibleQty] = 100, [DVUserID] = 7, [DVSessionID] = session-1, "
      "[DVCounter] = 212;\n"}},
    {"SecGroups",
     {"insert row(1): [ID] = 7, [SecGCode] = SG7, [SecGName] = " + secGroupName +
      ", [disabled] = N, [Filter] = F, [mode] = M, [RAgencies] = 3, [ListLevel] = 1;\n"}},
    {"SecGrMemb",
     {"insert row(1): [GroupID] = 7, [MembType] = S, [MembCode] = SBER, "
      "[MembClass] = TQBR, [MembID] = 1001;\n",
      "insert row(2): [GroupID] = 7, [MembType] = S, [MembCode] = GAZP, "
      "[MembClass] = TQBR, [MembID] = 1002;\n"}},
    {"SecMinQt",
     {"insert row(1): [ClassCode] = TQBR, [SecCode] = SBER, [MinQty] = 10;\n",
      "insert row(2): [ClassCode] = TQBR, [SecCode] = €€€€€€€€€€€€, [MinQty] = 1;\n"}},
    {"ImportLog",
     {"insert row(1): [ID] = 10, [ImportType] = Clients, [DVUserID] = 7, "
      "[DVSessionID] = session-7f3a, [DVCounter] = 1;\n",
      "insert row(2): [ID] = 11, [ImportType] = Orders, [DVUserID] = 7, "
      "[DVSessionID] = session-7f3a, [DVCounter] = 2;\n",
      "insert row(3): [ID] = 57, [ImportType] = Positions, [DVUserID] = 12, "
      "[DVSessionID] = , [DVCounter] = 1;\n"}},
    {"LoadedPositions",
     {"insert row(1): [PosID] = 1, [PosType] = 2, [FirmID] = FIRM01, "
      "[ActiveCode] = SUR, [ClientCode] = C001, [LimitKind] = 0, "
      "[OpenBalance] = -1500.5;\n",
      "insert row(2): [PosID] = 2, [PosType] = 1, [FirmID] = FIRM01, "
      "[ActiveCode] = SBER, [ClientCode] = C002, [LimitKind] = 2, "
      "[OpenBalance] = 1e+06;\n"}},
    {"RatingAgencies",
     {"insert row(1): [AgencyID] = 17, [AgencyCode] = AG17, "
      "[AgencyName] = Agency seventeen;\n",
      "insert row(2): [AgencyID] = 18, [AgencyCode] = AG18, "
      "[AgencyName] = Agency eighteen;\n"}},
    {"RatingScales",
     {"insert row(1): [RatingID] = 5, [AgencyID] = 17, [National] = 1, "
      "[Rating] = AAA, [Position] = 1;\n",
      "insert row(2): [RatingID] = 6, [AgencyID] = 18, [National] = 0, "
      "[Rating] = BB+, [Position] = 7;\n"}},
    {"LoadedSecurities",
     {"insert row(1): [SecID] = 100, [SecCode] = SBER, [SecName] = Sberbank, "
      "[SecStyle] = Common, [SecType] = Share, [FaceValue] = 3, [AccInt] = 0, "
      "[Price] = 1234.57;\n",
      "insert row(2): [SecID] = 101, [SecCode] = OFZ26238, "
      "[SecName] = ОФЗ-ПД 26238 RUB, [SecStyle] = 📈 Fixed coupon 📈, "
      "[SecType] = 日本国債 第三百五十回 利付国庫債券 十年 固定利付 券面額千円, [FaceValue] = 1000, "
      "[AccInt] = 12.34, [Price] = 61.125;\n"}},
    {"LoadedSecuritiesClientPrices",
     {"insert row(1): [ClientID] = 1, [SecID] = 100, [Code] = C001, [CodeType] = 2, "
      "[Price] = 250.5;\n"}},
    {"Restrictions",
     {"insert row(1): [ID] = 42, [RestType] = L, [Client] = C001, [Mode] = F, "
      "[Limit] = 100000, [SecGroupID] = 5, [CoSecGroupID] = 6, [disabled] = N, "
      "[Value] = 0.5, [NoCheck] = 0, [DVUserID] = 7, [DVSessionID] = session-9, "
      "[DVCounter] = 3, [LimitKind] = 1, [RestrCode] = R42, "
      "[RestrName] = Restriction forty-two;\n"}},
    {"PoolOrders",
     {"insert row(1): [PoolID] = 5, [BrokerPoolID] = BP-5, [PoolName] = Morning pool, "
      "[LoadDate] = 20261201, [LoadTime] = 90000, [ExpireDate] = 20261231, "
      "[Source] = file://pools/5.csv, [Status] = Active, [KillTime] = 0, [TotalQty] = 1000, "
      "[SendQty] = 800, [ExecQty] = 600, [RejectQty] = 100, [KilledQty] = 100, "
      "[ActiveQty] = 200;\n",
      "insert row(2): [PoolID] = 9, [BrokerPoolID] = BP-9, [PoolName] = Evening pool, "
      "[LoadDate] = 20261201, [LoadTime] = 180000, [ExpireDate] = 20261231, "
      "[Source] = file://pools/9.csv, [Status] = Loaded, [KillTime] = 0, [TotalQty] = 500, "
      "[SendQty] = 0, [ExecQty] = 0, [RejectQty] = 0, [KilledQty] = 0, [ActiveQty] = 500;\n"}},
    {"OrdersInPool",
     {"insert row(1): [OrderID] = 70, [PoolID] = 9, [OrderType] = L, "
      "[ClientCode] = C001, [ClassCode] = TQBR, [SecCode] = SBER, [Price] = 250.5, "
      "[Qty] = 500, [Buy] = B, [ML] = L, [SendQty] = 0, [ExecQty] = 0, "
      "[RejectQty] = 0, [KillQty] = 0, [ActiveQty] = 500, [Comment] = pool nine;\n",
      "insert row(2): [OrderID] = 71, [PoolID] = 5, [OrderType] = M, "
      "[ClientCode] = C002, [ClassCode] = TQBR, [SecCode] = GAZP, [Price] = 160.25, "
      "[Qty] = 1000, [Buy] = S, [ML] = M, [SendQty] = 800, [ExecQty] = 600, "
      "[RejectQty] = 100, [KillQty] = 100, [ActiveQty] = 200, "
      "[Comment] = pool five;\n"}},
    {"GroupStopOrders",
     {"insert row(1): [ID] = 3, [GroupID] = 12, [StopStyle] = 1, "
      "[TradeDate] = 20261201, [TradeTime] = 120000, [Buy] = B, [ML] = L, "
      "[SecCode] = SBER, [ClassCode] = TQBR, [ASecCode] = SBERP, [AClassCode] = TQBR, "
      "[StopCond] = 1, [TransFlags] = 0, [StopPrice] = 240, [Price] = 241.5, "
      "[LinkedPrice] = 0, [Offset] = 0.5, [Spread] = 0.1, [Qty] = 100, [RealQty] = 0, "
      "[BalanceQty] = 100, [KilledQty] = 0, [BaseOrderNum] = 1.2e+07, [Status] = A, "
      "[Result] = 0, [OrdersCount] = 0, [LinkedGrOrder] = 40, [CoOrderNum] = 0, "
      "[Expire] = 20261231, [StopPrice2] = 0, [ActiveFromTime] = 100000, "
      "[ActiveToTime] = 184000;\n"}},
    {"StopOrders",
     {"insert row(1): [OrderID] = 30, [GroupOrderID] = 30, [StopStyle] = 2, "
      "[Buy] = S, [ML] = M, [TradeDate] = 20261201, [TradeTime] = 121500, "
      "[SecCode] = GAZP, [ClassCode] = TQBR, [ASecCode] = , [AClassCode] = , "
      "[StopCond] = 2, [TransFlags] = 4, [ClientCode] = C002, [StopPrice] = 150, "
      "[Price] = 149.75, [LinkedPrice] = 0, [Offset] = 0, [Spread] = 0, [Qty] = 10, "
      "[Balance] = 10, [StopOrderNum] = 1.2e+07, [LinkedOrderNum] = 0, "
      "[BaseOrderNum] = 0, [CoOrderNum] = 0, [Status] = A, [Result] = 0, "
      "[Expire] = 20261231, [StopPrice2] = 155.5, [ActiveFromTime] = 0, "
      "[ActiveToTime] = 235959, [TrdAcc] = L01-002;\n"}},
    {"GroupNegOrders",
     {"insert row(1): [ID] = 1, [GroupID] = 501, [TradeDate] = 20261201, "
      "[TradeTime] = 130000, [Buy] = B, [SecCode] = SU26238, [ClassCode] = PSOB, "
      "[CPFirmID] = CPFIRM1, [SettleCode] = Y0, [MatchRef] = REF1, [Price] = 1e+50, "
      "[Vozm] = 0, [Qty] = 10, [RealQty] = 10, [KilledQty] = 0, [Status] = A, [Result] = 0, "
      "[OrdersCount] = 1, [RepoValue] = 0, [RealRepoValue] = 0, [Discount] = 0, "
      "[DiscountUpper] = 0, [DiscountLower] = 0, [RepoRate] = 1e+50, "
      "[RepoTerm] = -2147483648, [OrderType] = 1, [Flags] = 0, [DVUserID] = 7, "
      "[DVSessionID] = session-1, [DVCounter] = -2147483648;\n",
      "insert row(2): [ID] = 2, [GroupID] = 503, [TradeDate] = 20261201, "
      "[TradeTime] = 131500, [Buy] = S, [SecCode] = SU26238, [ClassCode] = PSOB, "
      "[CPFirmID] = CPFIRM1, [SettleCode] = Y0, [MatchRef] = REF3, [Price] = 99.5, "
      "[Vozm] = 1, [Qty] = 20, [RealQty] = 20, [KilledQty] = 0, [Status] = A, [Result] = 0, "
      "[OrdersCount] = 1, [RepoValue] = 1990, [RealRepoValue] = 1990, [Discount] = 0.1, "
      "[DiscountUpper] = 0.2, [DiscountLower] = 0.05, [RepoRate] = 7.25, [RepoTerm] = 30, "
      "[OrderType] = 2, [Flags] = 5, [DVUserID] = 7, [DVSessionID] = session-1, "
      "[DVCounter] = 300;\n"}},
    {"NegOrders",
     {"insert row(1): [OrderId] = 1, [GroupOrderID] = 40, [TradeDate] = 20261201, "
      "[TradeTime] = 130100, [Buy] = S, [ClassCode] = PSOB, [SecCode] = SU26238, "
      "[ClientCode] = C001, [TrdAcc] = L01-001, [CPFirmId] = CPFIRM2, "
      "[SettleCode] = Y0, [MatchRef] = REF2, [Price] = 99.5, [Vozm] = 1e+50, "
      "[Qty] = 5, [OrderNum] = 1.2e+07, [Status] = A, [Result] = 0, [RepoValue] = 0, "
      "[Discount] = 1e+50, [DiscountUpper] = 0, [DiscountLower] = 0, [RepoRate] = 0, "
      "[RepoTerm] = 30, [Flags] = 5, [DVUserID] = 7, [DVSessionID] = session-1, "
      "[DVCounter] = 1;\n",
      "insert row(2): [OrderId] = 2, [GroupOrderID] = 41, [TradeDate] = 20261201, "
      "[TradeTime] = 131600, [Buy] = B, [ClassCode] = PSOB, [SecCode] = SU26238, "
      "[ClientCode] = C002, [TrdAcc] = L01-002, [CPFirmId] = CPFIRM2, "
      "[SettleCode] = Y0, [MatchRef] = REF4, [Price] = 98.75, [Vozm] = 0, [Qty] = 6, "
      "[OrderNum] = 1.2e+07, [Status] = A, [Result] = 0, [RepoValue] = 0, "
      "[Discount] = 0, [DiscountUpper] = 0, [DiscountLower] = 0, [RepoRate] = 0, "
      "[RepoTerm] = -2147483648, [Flags] = -2147483648, [DVUserID] = 7, "
      "[DVSessionID] = session-1, [DVCounter] = -2147483648;\n"}},
    {"ExportOrder",
     {"insert row(1): [ID] = 1, [OrderID] = 400, [GroupOrderID] = 40, [OrderType] = 1, "
      "[TradeDate] = 20261201, [SendDate] = 20261201, [SendTime] = 101502, "
      "[OrderTime] = 101501, [Status] = 2, [UserGroupID] = 17, [UserGroupCode] = GRP17, "
      "[PoolID] = -1, [BrokerPoolID] = , [ClientCode] = C001, [TrdAcc] = L01-001, "
      "[Price] = 250.5, [Qty] = 600000, [Balance] = 0, [Buy] = B, [ML] = L, "
      "[ClassCode] = TQBR, [SecCode] = SBER, [VisibleQty] = 0, [RepoValue] = 0, "
      "[Discount] = 0, [DiscountUpper] = 0, [DiscountLower] = 0, [RepoRate] = 0, "
      "[RepoTerm] = 0;\n",
      "insert row(2): [ID] = 2, [OrderID] = 401, [GroupOrderID] = 41, [OrderType] = 1, "
      "[TradeDate] = 20261201, [SendDate] = 20261201, [SendTime] = 110002, "
      "[OrderTime] = 110001, [Status] = 3, [UserGroupID] = 23, [UserGroupCode] = GRP23, "
      "[PoolID] = 9, [BrokerPoolID] = BP-9, [ClientCode] = C002, [TrdAcc] = L01-002, "
      "[Price] = 160.25, [Qty] = 200, [Balance] = 50, [Buy] = S, [ML] = M, "
      "[ClassCode] = TQBR, [SecCode] = GAZP, [VisibleQty] = 100, [RepoValue] = 0, "
      "[Discount] = 0, [DiscountUpper] = 0, [DiscountLower] = 0, [RepoRate] = 0, "
      "[RepoTerm] = 0;\n"}},
};

// Holds the values in full, as the text a query returns, so it shows what the log rounds. Several
// tables get new identifiers, and some references follow them: source group 17 becomes 501, so
// client C001 moves to 501, and pool 9 becomes 2 for order 801. Two source groups share 17, and
// references go to the first of them, 501 and not 502. Other references keep the source's number,
// such as PoolID 9 in GroupOrders or GroupID 7 in SecGrMemb. SiteName stands before dbver because
// the expected order is by bytes, where capitals come before small letters.
const std::vector<std::pair<std::string, Rows>> sampleDestination = {
    {"SystemData", {{"SiteName", "Demonstration site"}, {"dbver", "29"}}},
    {"GroupDesc",
     {{"501", "GRP17", "Growth clients", "N", "AUTO", "0.5", "1"},
      {"502", "GRP17B", "Second group sent as 17", "Y", "MANUAL", "1", "0"},
      {"503", "GRP23", "Income clients", "N", "AUTO", "1e-05", "2"}}},
    {"Clients",
     {{"C001", "501", "1", "0.25", "first client"}, {"C002", "503", "2", "1234.56789", ""}}},
    {"GroupOrders",
     {{"701",   "501",     "20261201",  "101500", "B",         "L",    "SBER", "TQBR",
       "250.5", "1000000", "1000000",   "0",      "0",         "A",    "0",    "2",
       "F1",    "9",       "250500000", "7",      "session-1", "5701", "0"},
      {"702",    "503", "20261201", "110000", "S",         "M",    "GAZP", "TQBR",
       "160.25", "200", "150",      "50",     "0",         "P",    "1",    "1",
       "",       "5",   "32050",    "7",      "session-1", "5702", "100"}}},
    {"Orders",
     {{"901",  "701",       "B",     "L",      "20261201",  "101501",   "SBER", "TQBR",
       "C001", "L01-001",   "250.5", "600000", "0",         "12000001", "A",    "0",
       "7",    "150300000", "0",     "7",      "session-1", "5901"},
      {"902",  "702",     "S",      "M",   "20261201",  "110001",   "GAZP", "TQBR",
       "C002", "L01-002", "160.25", "200", "50",        "12000002", "P",    "1",
       "0",    "32050",   "100",    "7",   "session-1", "5902"}}},
    {"SecGroups", {{"301", "SG7", secGroupName, "N", "F", "M", "3", "1"}}},
    {"SecGrMemb", {{"7", "S", "SBER", "TQBR", "1001"}, {"7", "S", "GAZP", "TQBR", "1002"}}},
    {"SecMinQt", {{"TQBR", "SBER", "10"}, {"TQBR", "€€€€€€€€€€€€", "1"}}},
    {"ImportLog",
     {{"101", "Clients", "7", "session-7f3a", "1"},
      {"102", "Orders", "7", "session-7f3a", "2"},
      {"103", "Positions", "12", "", "1"}}},
    {"LoadedPositions",
     {{"1", "2", "FIRM01", "SUR", "C001", "0", "-1500.5"},
      {"2", "1", "FIRM01", "SBER", "C002", "2", "1000000"}}},
    {"RatingAgencies", {{"41", "AG17", "Agency seventeen"}, {"42", "AG18", "Agency eighteen"}}},
    {"RatingScales", {{"61", "17", "1", "AAA", "1"}, {"62", "18", "0", "BB+", "7"}}},
    {"LoadedSecurities",
     {{"100", "SBER", "Sberbank", "Common", "Share", "3", "0", "1234.56789"},
      {"101", "OFZ26238", "ОФЗ-ПД 26238 RUB", "📈 Fixed coupon 📈",
       "日本国債 第三百五十回 利付国庫債券 十年 固定利付 券面額千円", "1000", "12.34", "61.125"}}},
    {"LoadedSecuritiesClientPrices", {{"1", "100", "C001", "2", "250.5"}}},
    {"Restrictions",
     {{"42", "L", "C001", "F", "100000", "5", "6", "N", "0.5", "0", "7", "session-9", "3", "1",
       "R42", "Restriction forty-two"}}},
    {"PoolOrders",
     {{"1", "BP-5", "Morning pool", "20261201", "90000", "20261231", "file://pools/5.csv", "Active",
       "0", "1000", "800", "600", "100", "100", "200"},
      {"2", "BP-9", "Evening pool", "20261201", "180000", "20261231", "file://pools/9.csv",
       "Loaded", "0", "500", "0", "0", "0", "0", "500"}}},
    {"OrdersInPool",
     {{"801", "2", "L", "C001", "TQBR", "SBER", "250.5", "500", "B", "L", "0", "0", "0", "0", "500",
       "pool nine"},
      {"802", "1", "M", "C002", "TQBR", "GAZP", "160.25", "1000", "S", "M", "800", "600", "100",
       "100", "200", "pool five"}}},
    {"GroupStopOrders",
     {{"3",    "12",    "1",    "20261201", "120000",   "B",   "L",        "SBER",
       "TQBR", "SBERP", "TQBR", "1",        "0",        "240", "241.5",    "0",
       "0.5",  "0.1",   "100",  "0",        "100",      "0",   "12000001", "A",
       "0",    "0",     "40",   "0",        "20261231", "0",   "100000",   "184000"}}},
    {"StopOrders", {{"30",   "30", "2", "S",        "M",     "20261201", "121500", "GAZP",
                     "TQBR", "",   "",  "2",        "4",     "C002",     "150",    "149.75",
                     "0",    "0",  "0", "10",       "10",    "12000003", "0",      "0",
                     "0",    "A",  "0", "20261231", "155.5", "0",        "235959", "L01-002"}}},
    {"GroupNegOrders",
     {{"1",           "501",  "20261201", "130000", "B",         "SU26238",    "PSOB", "CPFIRM1",
       "Y0",          "REF1", "1e+50",    "0",      "10",        "10",         "0",    "A",
       "0",           "1",    "0",        "0",      "0",         "0",          "0",    "1e+50",
       "-2147483648", "1",    "0",        "7",      "session-1", "-2147483648"},
      {"2",  "503",  "20261201", "131500", "S",         "SU26238", "PSOB", "CPFIRM1",
       "Y0", "REF3", "99.5",     "1",      "20",        "20",      "0",    "A",
       "0",  "1",    "1990",     "1990",   "0.1",       "0.2",     "0.05", "7.25",
       "30", "2",    "5",        "7",      "session-1", "300"}}},
    {"NegOrders",
     {{"1",    "40",       "20261201", "130100", "S",    "PSOB",      "SU26238",
       "C001", "L01-001",  "CPFIRM2",  "Y0",     "REF2", "99.5",      "1e+50",
       "5",    "12000004", "A",        "0",      "0",    "1e+50",     "0",
       "0",    "0",        "30",       "5",      "7",    "session-1", "1"},
      {"2",    "41",       "20261201",    "131600",      "B",    "PSOB",      "SU26238",
       "C002", "L01-002",  "CPFIRM2",     "Y0",          "REF4", "98.75",     "0",
       "6",    "12000005", "A",           "0",           "0",    "0",         "0",
       "0",    "0",        "-2147483648", "-2147483648", "7",    "session-1", "-2147483648"}}},
    {"ExportOrder",
     {{"1",     "400",  "40", "1",    "20261201", "20261201", "101502", "101501", "2", "17",
       "GRP17", "-1",   "",   "C001", "L01-001",  "250.5",    "600000", "0",      "B", "L",
       "TQBR",  "SBER", "0",  "0",    "0",        "0",        "0",      "0",      "0"},
      {"2",     "401",  "41",   "1",    "20261201", "20261201", "110002", "110001", "3", "23",
       "GRP23", "9",    "BP-9", "C002", "L01-002",  "160.25",   "200",    "50",     "S", "M",
       "TQBR",  "GAZP", "100",  "0",    "0",        "0",        "0",      "0",      "0"}}},
};

// Searches the list from the front and returns a copy, so a caller may cut or change the rows
// without touching the shared table; one test resizes them to a single row.
Rows sampleContents(const std::string& table) {
    for (const auto& [name, rows] : sampleDestination)
        if (name == table) return rows;
    // An unknown or misspelt table name ends here too and reads like a table without rows, so a
    // comparison with it fails only if the destination holds something.
    return {};
}

// The recursion starts at PosID 3, just after the sample's 1 and 2, and stops at count + 2. A
// count of 2498 thus gives PosIDs 3 to 2500, and with the sample 2500 rows in which PosID k is row
// k. The count must be at least 1, because the starting row 3 is produced before the limit is
// looked at.
std::string moreLoadedPositions(long count) {
    // The client code and balance are derived from the PosID, so a test can work out any row by
    // itself: PosID 3 has C3 and 1.5. Halves have an exact binary form, so these balances pass
    // through a double unchanged.
    return "WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count + 2) +
           ") INSERT INTO LoadedPositions SELECT i, 1, 'FIRM', 'ACT', 'C' || i, 0, i * 0.5 FROM n;";
}

namespace {

Rows contentsOn(PgSession& db, const std::string& table) {
    return db.query("SELECT * FROM \"" + table + "\" ORDER BY 1, 2");
}

long countOn(PgSession& db, const std::string& table) {
    return std::stol(db.query("SELECT count(*) FROM \"" + table + "\"")[0][0]);
}

}  // namespace

Rows destinationContents(Scenario& s, const std::string& table) {
    return contentsOn(*s.loginSession(), table);
}

long count(Scenario& s, const std::string& table) {
    return countOn(*s.loginSession(), table);
}

std::string destinationState(Scenario& s) {
    const auto db = s.loginSession();
    std::string state;
    for (const auto& relation :
         db->query("SELECT format('%I.%I', n.nspname, c.relname), c.relkind FROM pg_class c JOIN "
                   "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname NOT LIKE 'pg\\_%' "
                   "AND n.nspname <> 'information_schema' AND c.relkind IN ('r', 'S') ORDER BY 1")) {
        const std::string& name = relation[0];
        const std::string sql =
            relation[1] == "S"
                ? "SELECT last_value || ' ' || is_called FROM " + name
                : "SELECT count(*) || ' ' || coalesce(md5(string_agg(t::text, E'\\n' ORDER BY "
                  "t::text)), '') FROM " +
                      name + " t";
        state += name + ": " + db->query(sql)[0][0] + "\n";
    }
    return state;
}

void waitForRows(Scenario& s, const std::string& table, long rows) {
    const auto db = s.loginSession();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (countOn(*db, table) < rows && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Searches the whole log afresh on each pass, so a line that is half written is simply found on a
// later one. Text left by an earlier run counts as well: before waiting on a second run, either
// remove the log or choose a text the first could not have written, such as row 1000 after a copy
// of the two-row sample. As with waitForRows, running out of time is silent.
void waitForLog(Scenario& s, const std::string& text) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fileBytes(s.dir() + "/dv_db_migrate.log").find(text) == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The body must end its last statement with a semicolon and return NEW, since a BEFORE row trigger
// that returns null drops the row without an error. It must not contain two dollar signs in a row,
// which would end the function text early. Function and trigger have fixed names and are created
// without OR REPLACE, so a destination schema can take one such trigger function; a second call's
// SQL would fail there.
std::string insertTrigger(const std::string& table, const std::string& body) {
    return "CREATE FUNCTION tamper() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + body +
           " END $$; CREATE TRIGGER tamper BEFORE INSERT ON \"" + table +
           "\" FOR EACH ROW EXECUTE FUNCTION tamper();";
}

// The sample's PosID 1 has a balance of -1500.5, which rounding must change, while the number of
// rows stays at 2. A check that just counts rows would therefore pass, and a comparison of the
// contents is needed to notice the difference. All other rows go through unchanged.
const std::string roundFirstOpenBalance =
    "IF NEW.\"PosID\" = 1 THEN NEW.\"OpenBalance\" := round(NEW.\"OpenBalance\"); END IF; "
    "RETURN NEW;";

void expectNothingSilentlyLost(Scenario& s, const RunResult& r) {
    const auto entries = logMessages(r.log.value_or(""));
    const auto db = s.loginSession();
    for (const auto& [table, rows] : sampleDestination) {
        long logged = 0;
        for (const auto& entry : tableEntries(entries, table))
            logged += entry.rfind("insert row(", 0) == 0;
        EXPECT_EQ(countOn(*db, table), logged) << table;
    }
}

void expectCompleteDestination(Scenario& s, long loadedPositions) {
    const auto db = s.loginSession();
    for (const auto& [table, rows] : sampleDestination) {
        if (table == "LoadedPositions")
            EXPECT_EQ(countOn(*db, table), loadedPositions);
        else
            EXPECT_EQ(contentsOn(*db, table), rows) << table;
    }
}

// Runs the program with its default options on a source and destination the caller has already set
// up. The checks do not stop at the first failure, so after a bad exit code the tables are still
// compared and the report shows how far the copy got.
void expectCompleteCopy(Scenario& s, long loadedPositions) {
    const RunResult r = s.run();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Exit code 0 is not enough: a completed run must also have written nothing to its error
    // stream.
    EXPECT_EQ(r.err, "");
    expectCompleteDestination(s, loadedPositions);
}

}  // namespace testbed
