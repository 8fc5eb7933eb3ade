-- The empty import template INTMP.mdb: the designer copies it to TT.mdb and saves templates as
-- Exel/<table>.qpt. One row in TINF describes the template.
PRAGMA journal_mode=DELETE;
CREATE TABLE TINF (
  Caption TEXT(100) COLLATE NOCASE,
  Remark TEXT(255) COLLATE NOCASE,
  TableName TEXT(100) COLLATE NOCASE
);
CREATE TABLE TmpIN (
  Field TEXT(100) COLLATE NOCASE
);
CREATE TABLE TmpXLS (
  XColTitle TEXT(255) COLLATE NOCASE,
  XCol INTEGER DEFAULT 0
);
CREATE TABLE ININF (
  Field TEXT(100) COLLATE NOCASE,
  XColTitle TEXT(255) COLLATE NOCASE,
  XCol INTEGER DEFAULT 0,
  FTableName TEXT(255) COLLATE NOCASE,
  KeyField TEXT(100) COLLATE NOCASE,
  ValueField TEXT(100) COLLATE NOCASE
);
INSERT INTO TINF (Caption, Remark, TableName) VALUES ('', '', '');
