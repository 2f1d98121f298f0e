-- A small sample database at schema version 29.
INSERT INTO SystemData VALUES ('dbver', '29');
INSERT INTO SystemData VALUES ('SiteName', 'Demonstration site');
INSERT INTO ImportLog VALUES (10, 'Clients', 7, 'session-7f3a', 1);
INSERT INTO ImportLog VALUES (11, 'Orders', 7, 'session-7f3a', 2);
INSERT INTO ImportLog VALUES (57, 'Positions', 12, '', 1);
