-- The source tables as the stand-in serves them (SQLite, attached as dbo).
CREATE TABLE SystemData (KeyName varchar(20) NOT NULL, KeyValue varchar(50));
