-- The source tables as the stand-in serves them (SQLite, attached as dbo).
CREATE TABLE SystemData (KeyName varchar(20) NOT NULL, KeyValue varchar(50));
CREATE TABLE ImportLog (ID int NOT NULL, ImportType varchar(32), DVUserID int,
                        DVSessionID varchar(40), DVCounter int);
