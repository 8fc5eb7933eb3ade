#include "LocalDictionary.h"

#include "common/SqliteDb.h"

#include <QFile>

namespace {

const char *const BuiltIn = R"SQL(
CREATE TABLE dit_Grid (
  D_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  TableName TEXT(100) COLLATE NOCASE,
  TableTitle TEXT(100) COLLATE NOCASE,
  FileName TEXT(100) COLLATE NOCASE,
  DataType INTEGER DEFAULT 1,
  MoneyBit BIT NOT NULL DEFAULT 0,
  FileTitle TEXT(100) COLLATE NOCASE,
  UserTitle TEXT(100) COLLATE NOCASE,
  ShowOrder INTEGER DEFAULT 0,
  GridWidth1 INTEGER DEFAULT 80,
  GridWidth2 INTEGER DEFAULT 80,
  GridWidth3 INTEGER DEFAULT 80,
  GridWidth4 INTEGER DEFAULT 80,
  isShow1 BIT NOT NULL DEFAULT 1,
  isShow2 BIT NOT NULL DEFAULT 1,
  isShow3 BIT NOT NULL DEFAULT 1,
  isShow4 BIT NOT NULL DEFAULT 1,
  QueryList1 BIT NOT NULL DEFAULT 0, ShowOrder1 INTEGER DEFAULT 0,
  QueryList2 BIT NOT NULL DEFAULT 0, ShowOrder2 INTEGER DEFAULT 0,
  QueryList3 BIT NOT NULL DEFAULT 0, ShowOrder3 INTEGER DEFAULT 0,
  QueryList4 BIT NOT NULL DEFAULT 0, ShowOrder4 INTEGER DEFAULT 0,
  QueryList5 BIT NOT NULL DEFAULT 0, ShowOrder5 INTEGER DEFAULT 0,
  QueryList6 BIT NOT NULL DEFAULT 0, ShowOrder6 INTEGER DEFAULT 0,
  QueryList7 BIT NOT NULL DEFAULT 0, ShowOrder7 INTEGER DEFAULT 0,
  QueryList8 BIT NOT NULL DEFAULT 0, ShowOrder8 INTEGER DEFAULT 0,
  QueryList9 BIT NOT NULL DEFAULT 0, ShowOrder9 INTEGER DEFAULT 0,
  QueryList10 BIT NOT NULL DEFAULT 0, ShowOrder10 INTEGER DEFAULT 0,
  isEdit BIT NOT NULL DEFAULT 1,
  PanelType INTEGER DEFAULT 0,
  ForeignShow BIT NOT NULL DEFAULT 0,
  ForeignTableName TEXT(100) COLLATE NOCASE,
  prefix TEXT(100) COLLATE NOCASE,
  isMoney BIT NOT NULL DEFAULT 0,
  isGridMoney BIT NOT NULL DEFAULT 0,
  isFooter BIT NOT NULL DEFAULT 0,
  isSum BIT NOT NULL DEFAULT 0,
  isCount BIT NOT NULL DEFAULT 0,
  itType INTEGER DEFAULT 0,
  NaviOrder TEXT(10) COLLATE NOCASE,
  iMenuTag INTEGER DEFAULT 0,
  GridOrder INTEGER DEFAULT 0,
  defaultGridOrder INTEGER DEFAULT 0,
  isCursor BIT NOT NULL DEFAULT 1,
  ReadOnly BIT NOT NULL DEFAULT 0
);
CREATE INDEX dit_Grid_TableName ON dit_Grid (TableName);

CREATE TABLE Dit_BillID (
  TableTitle TEXT(50) COLLATE NOCASE,
  TableName TEXT(50) COLLATE NOCASE NOT NULL PRIMARY KEY,
  Prex TEXT(10) COLLATE NOCASE DEFAULT '',
  LastID INTEGER DEFAULT 0,
  is_Prex BIT NOT NULL DEFAULT 1,
  is_Year BIT NOT NULL DEFAULT 1,
  is_Month BIT NOT NULL DEFAULT 0,
  is_Date BIT NOT NULL DEFAULT 1,
  iLen INTEGER DEFAULT 4
);
)SQL";

} // namespace

bool makeLocalDictionary(const QString &path, QString *error)
{
    QString script = QString::fromUtf8(BuiltIn);
    QFile shipped(QStringLiteral(QM_SOURCE_DIR "/resources/local/dit.sql"));
    if (shipped.open(QIODevice::ReadOnly))
        script = QString::fromUtf8(shipped.readAll());
    SqliteDb db;
    if (!db.open(path, SqliteDb::OpenMode::ReadWriteCreate, error))
        return false;
    return db.execNative(script, error);
}
