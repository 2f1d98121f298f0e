-- A sample Dorvane database at schema version 29. It exercises every
-- identifier the migration remaps, the NULLs it replaces, and texts that fill
-- their columns in Cyrillic, CJK and emoji (characters of 2, 3 and 4 bytes).

INSERT INTO SystemData VALUES ('dbver', '29'), ('SiteName', 'Demonstration site');

-- Two groups sent as 17: the procedure creates both, the first one's new
-- identifier is the one that counts.
INSERT INTO GroupDesc VALUES
    (17, 'GRP17', 'Growth clients', 'N', 'AUTO', 0.5, 1),
    (17, 'GRP17B', 'Second group sent as 17', 'Y', 'MANUAL', 1, 0),
    (23, 'GRP23', 'Income clients', 'N', 'AUTO', 0.00001, 2);

INSERT INTO Clients VALUES
    ('C001', 17, 1, 0.25, 'first client'),
    ('C002', 23, 2, 1234.56789, '');

INSERT INTO GroupOrders VALUES
    (40, 17, 20261201, 101500, 'B', 'L', 'SBER', 'TQBR', 250.5, 1000000, 1000000, 0, 0,
     'A', '0', 2, 'F1', 9, 250500000, 7, 'session-1', 111, 0),
    (41, 23, 20261201, 110000, 'S', 'M', 'GAZP', 'TQBR', 160.25, 200, 150, 50, 0,
     'P', '1', 1, '', 5, 32050, 7, 'session-1', 112, 100);

INSERT INTO Orders VALUES
    (400, 40, 'B', 'L', 20261201, 101501, 'SBER', 'TQBR', 'C001', 'L01-001', 250.5, 600000,
     0, 12000001, 'A', '0', 7, 150300000, 0, 7, 'session-1', 211),
    (401, 41, 'S', 'M', 20261201, 110001, 'GAZP', 'TQBR', 'C002', 'L01-002', 160.25, 200,
     50, 12000002, 'P', '1', 0, 32050, 100, 7, 'session-1', 212);

INSERT INTO SecGroups VALUES
    (7, 'SG7', 'Голубые фишки основного рынка Московской биржи №1; Голубые фишки основного рынка Московской биржи №1; Голубые фишки основного рынка Московской биржи №1; Голубые фишки основного рынка Московской биржи №1; Голубые фишки основного рынка Московской биржи №1; ', 'N', 'F', 'M', 3, 1);

INSERT INTO SecGrMemb VALUES
    (7, 'S', 'SBER', 'TQBR', 1001),
    (7, 'S', 'GAZP', 'TQBR', 1002);

INSERT INTO SecMinQt VALUES ('TQBR', 'SBER', 10), ('TQBR', '€€€€€€€€€€€€', 1);

INSERT INTO ImportLog VALUES
    (10, 'Clients', 7, 'session-7f3a', 1),
    (11, 'Orders', 7, 'session-7f3a', 2),
    (57, 'Positions', 12, '', 1);

INSERT INTO LoadedPositions VALUES
    (1, 2, 'FIRM01', 'SUR', 'C001', 0, -1500.5),
    (2, 1, 'FIRM01', 'SBER', 'C002', 2, 1000000);

INSERT INTO RatingAgencies VALUES (17, 'AG17', 'Agency seventeen'), (18, 'AG18', 'Agency eighteen');

INSERT INTO RatingScales VALUES (5, 17, 1, 'AAA', 1), (6, 18, 0, 'BB+', 7);

INSERT INTO LoadedSecurities VALUES
    (100, 'SBER', 'Sberbank', 'Common', 'Share', 3, 0, 1234.56789),
    (101, 'OFZ26238', 'ОФЗ-ПД 26238 RUB', '📈 Fixed coupon 📈',
     '日本国債 第三百五十回 利付国庫債券 十年 固定利付 券面額千円', 1000, 12.34, 61.125);

INSERT INTO LoadedSecuritiesClientPrices VALUES (1, 100, 'C001', 2, 250.5);

INSERT INTO Restrictions VALUES
    (42, 'L', 'C001', 'F', 100000, 5, 6, 'N', 0.5, 0, 7, 'session-9', 3, 1, 'R42',
     'Restriction forty-two');

-- Pools 5 and 9 become pools 1 and 2 of the destination.
INSERT INTO PoolOrders VALUES
    (5, 'BP-5', 'Morning pool', 20261201, 90000, 20261231, 'file://pools/5.csv', 'Active', 0,
     1000, 800, 600, 100, 100, 200),
    (9, 'BP-9', 'Evening pool', 20261201, 180000, 20261231, 'file://pools/9.csv', 'Loaded', 0,
     500, 0, 0, 0, 0, 500);

INSERT INTO OrdersInPool VALUES
    (70, 9, 'L', 'C001', 'TQBR', 'SBER', 250.5, 500, 'B', 'L', 0, 0, 0, 0, 500, 'pool nine'),
    (71, 5, 'M', 'C002', 'TQBR', 'GAZP', 160.25, 1000, 'S', 'M', 800, 600, 100, 100, 200,
     'pool five');

INSERT INTO GroupStopOrders VALUES
    (3, 12, 1, 20261201, 120000, 'B', 'L', 'SBER', 'TQBR', 'SBERP', 'TQBR', 1, 0, 240, 241.5,
     0, 0.5, 0.1, 100, 0, 100, 0, 12000001, 'A', '0', 0, 40, 0, 20261231, 0, 100000, 184000);

INSERT INTO StopOrders VALUES
    (30, 30, 2, 'S', 'M', 20261201, 121500, 'GAZP', 'TQBR', '', '', 2, 4, 'C002', 150, 149.75,
     0, 0, 0, 10, 10, 12000003, 0, 0, 0, 'A', '0', 20261231, 155.5, 0, 235959, 'L01-002');

INSERT INTO GroupNegOrders VALUES
    (1, 17, 20261201, 130000, 'B', 'SU26238', 'PSOB', 'CPFIRM1', 'Y0', 'REF1', NULL, 0, 10, 10,
     0, 'A', '0', 1, 0, 0, 0, 0, 0, NULL, NULL, 1, 0, 7, 'session-1', NULL),
    (2, 23, 20261201, 131500, 'S', 'SU26238', 'PSOB', 'CPFIRM1', 'Y0', 'REF3', 99.5, 1, 20, 20,
     0, 'A', '0', 1, 1990, 1990, 0.1, 0.2, 0.05, 7.25, 30, 2, 5, 7, 'session-1', 300);

INSERT INTO NegOrders VALUES
    (1, 40, 20261201, 130100, 'S', 'PSOB', 'SU26238', 'C001', 'L01-001', 'CPFIRM2', 'Y0',
     'REF2', 99.5, NULL, 5, 12000004, 'A', '0', 0, NULL, 0, 0, 0, 30, 5, 7, 'session-1', 1),
    (2, 41, 20261201, 131600, 'B', 'PSOB', 'SU26238', 'C002', 'L01-002', 'CPFIRM2', 'Y0',
     'REF4', 98.75, 0, 6, 12000005, 'A', '0', 0, 0, 0, 0, 0, NULL, NULL, 7, 'session-1', NULL);

INSERT INTO ExportOrder VALUES
    (1, 400, 40, 1, 20261201, 20261201, 101502, 101501, 2, 17, 'GRP17', NULL, NULL, 'C001',
     'L01-001', 250.5, 600000, 0, 'B', 'L', 'TQBR', 'SBER', 0, 0, 0, 0, 0, 0, 0),
    (2, 401, 41, 1, 20261201, 20261201, 110002, 110001, 3, 23, 'GRP23', 9, 'BP-9', 'C002',
     'L01-002', 160.25, 200, 50, 'S', 'M', 'TQBR', 'GAZP', 100, 0, 0, 0, 0, 0, 0);
