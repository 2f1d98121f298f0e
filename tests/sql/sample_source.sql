-- A small sample database at schema version 29.
INSERT INTO SystemData VALUES ('dbver', '29');
INSERT INTO SystemData VALUES ('SiteName', 'Demonstration site');
