-- The source tables as the stand-in serves them: SQLite, attached as dbo.
-- Columns in the order the program selects them.

CREATE TABLE SystemData (
    [KeyName] varchar(20),
    [KeyValue] varchar(50)
);

CREATE TABLE GroupDesc (
    [GroupID] int,
    [GroupCode] varchar(64),
    [GroupName] varchar(255),
    [disabled] varchar(1),
    [Mode] varchar(10),
    [DefWeight] float,
    [SplitOrders] int
);

CREATE TABLE Clients (
    [ClientCode] varchar(20),
    [GroupID] int,
    [Num] int,
    [Weight] float,
    [Comment] varchar(50)
);

CREATE TABLE GroupOrders (
    [ID] int,
    [GroupID] int,
    [TradeDate] int,
    [TradeTime] int,
    [Buy] varchar(1),
    [ML] varchar(1),
    [SecCode] varchar(12),
    [ClassCode] varchar(12),
    [Price] float,
    [Qty] float,
    [RealQty] float,
    [BalanceQty] float,
    [KilledQty] float,
    [Status] varchar(1),
    [Result] varchar(1),
    [OrdersCount] int,
    [Flags] varchar(10),
    [PoolID] int,
    [Value] float,
    [DVUserID] int,
    [DVSessionID] varchar(40),
    [DVCounter] int,
    [VisibleQty] float
);

CREATE TABLE Orders (
    [OrderID] int,
    [GroupOrderID] int,
    [Buy] varchar(1),
    [ML] varchar(1),
    [TradeDate] int,
    [TradeTime] int,
    [SecCode] varchar(12),
    [ClassCode] varchar(12),
    [ClientCode] varchar(12),
    [TrdAcc] varchar(12),
    [Price] float,
    [Qty] float,
    [BalanceQty] float,
    [OrderNum] float,
    [Status] varchar(1),
    [Result] varchar(1),
    [OrderInPoolID] int,
    [Value] float,
    [VisibleQty] float,
    [DVUserID] int,
    [DVSessionID] varchar(40),
    [DVCounter] int
);

CREATE TABLE SecGroups (
    [ID] int,
    [SecGCode] varchar(64),
    [SecGName] varchar(255),
    [disabled] varchar(1),
    [Filter] varchar(10),
    [mode] varchar(10),
    [RAgencies] int,
    [ListLevel] int
);

CREATE TABLE SecGrMemb (
    [GroupID] int,
    [MembType] varchar(1),
    [MembCode] varchar(20),
    [MembClass] varchar(20),
    [MembID] int
);

CREATE TABLE SecMinQt (
    [ClassCode] varchar(12),
    [SecCode] varchar(12),
    [MinQty] int
);

CREATE TABLE ImportLog (
    [ID] int,
    [ImportType] varchar(32),
    [DVUserID] int,
    [DVSessionID] varchar(40),
    [DVCounter] int
);

CREATE TABLE LoadedPositions (
    [PosID] int,
    [PosType] int,
    [FirmID] varchar(12),
    [ActiveCode] varchar(12),
    [ClientCode] varchar(12),
    [LimitKind] int,
    [OpenBalance] float
);

CREATE TABLE RatingAgencies (
    [AgencyID] int,
    [AgencyCode] varchar(20),
    [AgencyName] varchar(128)
);

CREATE TABLE RatingScales (
    [RatingID] int,
    [AgencyID] int,
    [National] int,
    [Rating] varchar(20),
    [Position] int
);

CREATE TABLE LoadedSecurities (
    [SecID] int,
    [SecCode] varchar(12),
    [SecName] varchar(16),
    [SecStyle] varchar(16),
    [SecType] varchar(32),
    [FaceValue] float,
    [AccInt] float,
    [Price] float
);

CREATE TABLE LoadedSecuritiesClientPrices (
    [ClientID] int,
    [SecID] int,
    [Code] varchar(12),
    [CodeType] int,
    [Price] float
);

CREATE TABLE Restrictions (
    [ID] int,
    [RestType] varchar(1),
    [Client] varchar(20),
    [Mode] varchar(10),
    [Limit] float,
    [SecGroupID] int,
    [CoSecGroupID] int,
    [disabled] varchar(1),
    [Value] float,
    [NoCheck] int,
    [DVUserID] int,
    [DVSessionID] varchar(40),
    [DVCounter] int,
    [LimitKind] int,
    [RestrCode] varchar(12),
    [RestrName] varchar(50)
);

CREATE TABLE PoolOrders (
    [PoolID] int,
    [BrokerPoolID] varchar(32),
    [PoolName] varchar(128),
    [LoadDate] int,
    [LoadTime] int,
    [ExpireDate] int,
    [Source] varchar(250),
    [Status] varchar(50),
    [KillTime] int,
    [TotalQty] float,
    [SendQty] float,
    [ExecQty] float,
    [RejectQty] float,
    [KilledQty] float,
    [ActiveQty] float
);

CREATE TABLE OrdersInPool (
    [OrderID] int,
    [PoolID] int,
    [OrderType] varchar(1),
    [ClientCode] varchar(12),
    [ClassCode] varchar(12),
    [SecCode] varchar(12),
    [Price] float,
    [Qty] float,
    [Buy] varchar(1),
    [ML] varchar(1),
    [SendQty] float,
    [ExecQty] float,
    [RejectQty] float,
    [KillQty] float,
    [ActiveQty] float,
    [Comment] varchar(20)
);

CREATE TABLE GroupStopOrders (
    [ID] int,
    [GroupID] int,
    [StopStyle] int,
    [TradeDate] int,
    [TradeTime] int,
    [Buy] varchar(1),
    [ML] varchar(1),
    [SecCode] varchar(12),
    [ClassCode] varchar(12),
    [ASecCode] varchar(12),
    [AClassCode] varchar(12),
    [StopCond] int,
    [TransFlags] int,
    [StopPrice] float,
    [Price] float,
    [LinkedPrice] float,
    [Offset] float,
    [Spread] float,
    [Qty] float,
    [RealQty] float,
    [BalanceQty] float,
    [KilledQty] float,
    [BaseOrderNum] float,
    [Status] varchar(1),
    [Result] varchar(1),
    [OrdersCount] int,
    [LinkedGrOrder] int,
    [CoOrderNum] float,
    [Expire] int,
    [StopPrice2] float,
    [ActiveFromTime] int,
    [ActiveToTime] int
);

CREATE TABLE StopOrders (
    [OrderID] int,
    [GroupOrderID] int,
    [StopStyle] int,
    [Buy] varchar(1),
    [ML] varchar(1),
    [TradeDate] int,
    [TradeTime] int,
    [SecCode] varchar(12),
    [ClassCode] varchar(12),
    [ASecCode] varchar(12),
    [AClassCode] varchar(12),
    [StopCond] int,
    [TransFlags] int,
    [ClientCode] varchar(12),
    [StopPrice] float,
    [Price] float,
    [LinkedPrice] float,
    [Offset] float,
    [Spread] float,
    [Qty] float,
    [Balance] float,
    [StopOrderNum] float,
    [LinkedOrderNum] float,
    [BaseOrderNum] float,
    [CoOrderNum] float,
    [Status] varchar(1),
    [Result] varchar(1),
    [Expire] int,
    [StopPrice2] float,
    [ActiveFromTime] int,
    [ActiveToTime] int,
    [TrdAcc] varchar(12)
);

CREATE TABLE GroupNegOrders (
    [ID] int,
    [GroupID] int,
    [TradeDate] int,
    [TradeTime] int,
    [Buy] varchar(1),
    [SecCode] varchar(12),
    [ClassCode] varchar(12),
    [CPFirmID] varchar(12),
    [SettleCode] varchar(12),
    [MatchRef] varchar(10),
    [Price] float,
    [Vozm] float,
    [Qty] float,
    [RealQty] float,
    [KilledQty] float,
    [Status] varchar(1),
    [Result] varchar(1),
    [OrdersCount] int,
    [RepoValue] float,
    [RealRepoValue] float,
    [Discount] float,
    [DiscountUpper] float,
    [DiscountLower] float,
    [RepoRate] float,
    [RepoTerm] int,
    [OrderType] int,
    [Flags] int,
    [DVUserID] int,
    [DVSessionID] varchar(40),
    [DVCounter] int
);

CREATE TABLE NegOrders (
    [OrderId] int,
    [GroupOrderID] int,
    [TradeDate] int,
    [TradeTime] int,
    [Buy] varchar(1),
    [ClassCode] varchar(12),
    [SecCode] varchar(12),
    [ClientCode] varchar(12),
    [TrdAcc] varchar(12),
    [CPFirmId] varchar(12),
    [SettleCode] varchar(12),
    [MatchRef] varchar(10),
    [Price] float,
    [Vozm] float,
    [Qty] float,
    [OrderNum] float,
    [Status] varchar(1),
    [Result] varchar(1),
    [RepoValue] float,
    [Discount] float,
    [DiscountUpper] float,
    [DiscountLower] float,
    [RepoRate] float,
    [RepoTerm] int,
    [Flags] int,
    [DVUserID] int,
    [DVSessionID] varchar(40),
    [DVCounter] int
);

CREATE TABLE ExportOrder (
    [ID] int,
    [OrderID] int,
    [GroupOrderID] int,
    [OrderType] int,
    [TradeDate] int,
    [SendDate] int,
    [SendTime] int,
    [OrderTime] int,
    [Status] int,
    [UserGroupID] int,
    [UserGroupCode] varchar(64),
    [PoolID] int,
    [BrokerPoolID] varchar(32),
    [ClientCode] varchar(12),
    [TrdAcc] varchar(12),
    [Price] float,
    [Qty] float,
    [Balance] float,
    [Buy] varchar(1),
    [ML] varchar(1),
    [ClassCode] varchar(12),
    [SecCode] varchar(12),
    [VisibleQty] float,
    [RepoValue] float,
    [Discount] float,
    [DiscountUpper] float,
    [DiscountLower] float,
    [RepoRate] float,
    [RepoTerm] int
);
