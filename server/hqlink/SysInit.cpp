/*
 * Opens the SQLite settings file, creates its tables when absent, and reads and writes what they
 * hold. open() must succeed first, because the queries and updates run over the one m_db
 * connection. A file that did not exist beforehand is filled with the Starting definitions;
 * definitions() later reads them by their updown value, and the autId of a definition is what
 * fields() takes. The link settings live in one sysinf row: settings() reads it, value() picks a
 * column out of it, and setValue() writes a column back if settingColumns() lists it.
 */
#include "SysInit.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Run whenever open() makes a new connection, so the statements must be repeatable: IF NOT EXISTS
// leaves existing tables and their rows alone. For the same reason a column added here does not
// reach a file whose table already exists. The sysinf columns are either nullable or have a
// default, so an insert that names iProt alone makes a full row.
const char *const Schema = R"(
CREATE TABLE IF NOT EXISTS downupTable (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  iorder INTEGER NOT NULL DEFAULT 0,
  updown INTEGER NOT NULL DEFAULT 0,
  serverSQL MEMO,
  ClientSQL MEMO,
  keyField TEXT(50),
  showTitle TEXT(50),
  isTime INTEGER NOT NULL DEFAULT 0,
  TimeField TEXT(50),
  IDENTITY_INSERT TEXT(50),
  TRIGGER_Table TEXT(50)
);
CREATE TABLE IF NOT EXISTS downupTableField (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  downupTableAut_ID INTEGER NOT NULL,
  Field TEXT(50),
  DataType INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS downupTableField_Definition ON downupTableField (downupTableAut_ID);
CREATE TABLE IF NOT EXISTS sysinf (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  isBase BIT NOT NULL DEFAULT 0, BaseisOpen BIT NOT NULL DEFAULT 0, BaseNum INTEGER NOT NULL DEFAULT 24,
  isVIP BIT NOT NULL DEFAULT 0, VIPisOpen BIT NOT NULL DEFAULT 0, VIPNum INTEGER NOT NULL DEFAULT 24,
  isStock BIT NOT NULL DEFAULT 0, StockisOpen BIT NOT NULL DEFAULT 0, StockNum INTEGER NOT NULL DEFAULT 4,
  isPS BIT NOT NULL DEFAULT 0, PSNum INTEGER NOT NULL DEFAULT 4,
  isSale BIT NOT NULL DEFAULT 0, SaleNum INTEGER NOT NULL DEFAULT 30,
  isStore BIT NOT NULL DEFAULT 0, StroeNum INTEGER NOT NULL DEFAULT 60,
  downDataDate DATETIME, onedownDataDate DATETIME,
  downFDPSDate DATETIME, downFDDHDate DATETIME, downFDDH1Date DATETIME,
  upFDLStockDate DATETIME, upFDStoreDate DATETIME, upHistoryDate DATETIME,
  upVIPHistoreyDate DATETIME, downVIPHisToryDate DATETIME, upStockInDetailDate DATETIME,
  downVIPRuleDate DATETIME,
  iProt INTEGER NOT NULL DEFAULT 211,
  VIP INTEGER NOT NULL DEFAULT 0, MVIP INTEGER NOT NULL DEFAULT 0,
  updateDate DATETIME, FupdateDate DATETIME, FVIP INTEGER NOT NULL DEFAULT 0,
  FMVIP INTEGER NOT NULL DEFAULT 0, upFDMoveFDDetailDate DATETIME,
  SaleSnap MEMO, FlowSnap MEMO, GiftSnap MEMO, PointSnap MEMO, MoneySnap MEMO
);
)";

// What a new branch starts with: the base lists by their numbers, goods and goods types by the
// time headquarters changed them.
struct StartDefinition
{
    int iorder, updown;
    const char *serverSql, *clientSql, *key, *title;
    int isTime;
    const char *timeField;
    const char *fields;   // "name:type ..."
};
// Rows with isTime 1 name a timeField, those with isTime 0 leave it empty. Everything but the
// titles must stay ASCII, since open() reads it with fromLatin1 and the titles with fromUtf8. In
// the field lists a space parts the entries and a colon parts name from type, so a name can
// contain neither.
const StartDefinition Starting[] = {
    {1, 0, "select * from B_GoodsType", "select * from B_GoodsType", "TypeID", "货品类型", 1, "updateDate",
     "TypeID:1 TypeName:1 SLen:1 S1:1 S2:1 S3:1 S4:1 S5:1 S6:1 S7:1 S8:1 S9:1 S10:1 S11:1 S12:1 S13:1 S14:1 S15:1"},
    {2, 0, "select * from B_Goods", "select * from B_Goods", "G_ID", "货品资料", 1, "updateDate",
     "G_ID:1 G_PinYin:1 G_Name:1 G_FullName:1 G_BarCode:1 TypeID:1 CClass:1 MMark:1 Season:1 Mertic:1 G_Unit:1 "
     "G_UnitRate:1 G_Manufacturer:1 G_PArea:1 CColor:1 BG_Unit:1 BG_UnitRate:1 BAmount:3 V_ID:1 S_ID:1 G_Price:3 isStop:2"},
    {3, 1, "select * from B_Department", "select * from B_Department", "DepID", "部门", 0, "", "DepID:1 DepName:1 Remark:1"},
    {4, 1, "select * from B_Bank", "select * from B_Bank", "B_ID", "银行", 0, "", "B_ID:1 B_Name:1 Remark:1"},
    {5, 1, "select * from B_Store", "select * from B_Store", "StoreID", "仓库", 0, "", "StoreID:1 StoreName:1 Remark:1"},
    {6, 1, "select * from B_Emp", "select * from B_Emp", "E_ID", "员工", 0, "", "E_ID:1 E_Name:1 DepID:1 Remark:1"},
};

// Returns false in every case, so a failing method can store its message and leave in one
// statement. A null error drops the text.
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// The columns setValue() agrees to write. sysinf has more, such as updateDate and FVIP, which
// value() can read but setValue() refuses. The list is built once, on the first call.
const QStringList &SysInit::settingColumns()
{
    static const QStringList columns = {
        QStringLiteral("isBase"), QStringLiteral("BaseisOpen"), QStringLiteral("BaseNum"), QStringLiteral("isVIP"),
        QStringLiteral("VIPisOpen"), QStringLiteral("VIPNum"), QStringLiteral("isStock"), QStringLiteral("StockisOpen"),
        QStringLiteral("StockNum"), QStringLiteral("isPS"), QStringLiteral("PSNum"), QStringLiteral("isSale"),
        QStringLiteral("SaleNum"), QStringLiteral("isStore"), QStringLiteral("StroeNum"), QStringLiteral("downDataDate"),
        QStringLiteral("onedownDataDate"), QStringLiteral("downFDPSDate"), QStringLiteral("downFDDHDate"),
        QStringLiteral("downFDDH1Date"), QStringLiteral("upFDLStockDate"), QStringLiteral("upFDStoreDate"),
        QStringLiteral("upHistoryDate"), QStringLiteral("upVIPHistoreyDate"), QStringLiteral("downVIPHisToryDate"),
        QStringLiteral("upStockInDetailDate"), QStringLiteral("downVIPRuleDate"), QStringLiteral("iProt"),
        QStringLiteral("VIP"), QStringLiteral("MVIP"), QStringLiteral("SaleSnap"), QStringLiteral("FlowSnap"),
        QStringLiteral("GiftSnap"), QStringLiteral("PointSnap"), QStringLiteral("MoneySnap")};
    return columns;
}

// With the connection already open this returns true at once, whatever folder is passed. Otherwise
// tables come first, then the settings row, then the starting definitions, and the first step that
// fails ends the call with its message.
bool SysInit::open(const QString &programFolder, QString *error)
{
    if (m_db.isOpen())
        return true;
    const QString path = QDir(programFolder).filePath(QLatin1String(FileName));
    // Must be asked before the open below: ReadWriteCreate makes the file, and afterwards it would
    // exist every time.
    const bool fresh = !QFileInfo::exists(path);
    QString why;
    if (!m_db.open(path, SqliteDb::OpenMode::ReadWriteCreate, &why) || !m_db.execNative(QString::fromUtf8(Schema), &why))
        return setError(error, QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why));
    DataPacket rows;
    if (!m_db.query(QStringLiteral("select count(*) from sysinf"), {}, &rows, &why))
        return setError(error, why);
    // A count of 0 covers a new file as well as one whose row was deleted. The row has to be there
    // because setValue() updates and never inserts.
    if (rows.rows.value(0).value(0).toLongLong() == 0 && !m_db.exec(QStringLiteral("insert into sysinf (iProt) values (211)"), {}, nullptr, &why))
        return setError(error, why);
    // An existing file keeps its definitions as they are, so those edited or deleted since are not
    // brought back at the next start.
    if (!fresh)
        return true;
    for (const StartDefinition &d : Starting) {
        if (!m_db.exec(QStringLiteral("insert into downupTable (iorder, updown, serverSQL, ClientSQL, keyField, showTitle, isTime, TimeField) "
                                      "values (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {d.iorder, d.updown, QString::fromLatin1(d.serverSql), QString::fromLatin1(d.clientSql),
                        QString::fromLatin1(d.key), QString::fromUtf8(d.title), d.isTime, QString::fromLatin1(d.timeField)},
                       nullptr, &why))
            return setError(error, why);
        // Read before the field inserts below, because those rows get Aut_IDs of their own and
        // would replace the last id.
        const qint64 id = m_db.lastInsertId();
        for (const QString &field : QString::fromLatin1(d.fields).split(u' ', Qt::SkipEmptyParts)) {
            // "BAmount:3" is cut into "BAmount" and "3" and stored as a field with DataType 3. The
            // order of the entries becomes the Aut_ID order that fields() sorts by.
            if (!m_db.exec(QStringLiteral("insert into downupTableField (downupTableAut_ID, Field, DataType) values (?, ?, ?)"),
                           {id, field.section(u':', 0, 0), field.section(u':', 1).toInt()}, nullptr, &why))
                return setError(error, why);
        }
    }
    return true;
}

// An empty list means either that the query failed or that nothing has this updown value.
// Definitions with equal iorder come in the order they were added.
QList<SysInit::Definition> SysInit::definitions(int updown, QString *error)
{
    DataPacket rows;
    QList<Definition> list;
    if (!m_db.query(QStringLiteral("select * from downupTable where updown = ? order by iorder, Aut_ID"), {updown}, &rows, error))
        return list;
    for (int r = 0; r < rows.rows.size(); ++r) {
        // Columns are found by name, so the column order that "select *" gives does not matter.
        auto v = [&](const char *name) { return rows.rows.at(r).value(rows.indexOf(QLatin1String(name))); };
        Definition d;
        d.autId = v("Aut_ID").toLongLong();
        d.iorder = v("iorder").toInt();
        d.updown = v("updown").toInt();
        d.serverSQL = v("serverSQL").toString();
        d.clientSQL = v("ClientSQL").toString();
        // Key, time field and table names are trimmed, while the SQL texts and the title are
        // passed on as stored. Columns that open() leaves null, such as IDENTITY_INSERT, arrive as
        // empty strings.
        d.keyField = v("keyField").toString().trimmed();
        d.showTitle = v("showTitle").toString();
        d.isTime = v("isTime").toInt();
        d.timeField = v("TimeField").toString().trimmed();
        d.identityInsert = v("IDENTITY_INSERT").toString().trimmed();
        d.triggerTable = v("TRIGGER_Table").toString().trimmed();
        list << d;
    }
    return list;
}

// Takes the autId of a Definition. The values are read by position, so the select list must keep
// Field first and DataType second.
QList<SysInit::Field> SysInit::fields(qint64 definition, QString *error)
{
    DataPacket rows;
    QList<Field> list;
    if (!m_db.query(QStringLiteral("select Field, DataType from downupTableField where downupTableAut_ID = ? order by Aut_ID"),
                    {definition}, &rows, error))
        return list;
    for (const Row &row : std::as_const(rows.rows))
        list << Field{row.value(0).toString().trimmed(), row.value(1).toInt()};
    return list;
}

DataPacket SysInit::settings(QString *error)
{
    DataPacket rows;
    m_db.query(QStringLiteral("select * from sysinf order by Aut_ID"), {}, &rows, error);
    // Only the row with the lowest Aut_ID is kept, the same one setValue() updates, so reads and
    // writes meet even if the table holds more rows.
    if (rows.rows.size() > 1)
        rows.rows = rows.rows.mid(0, 1);
    return rows;
}

// Reads the settings row afresh on each call, so a value just written is seen. A failed query, an
// empty table and an unknown column all give an invalid QVariant.
QVariant SysInit::value(const QString &column, QString *error)
{
    const DataPacket row = settings(error);
    const int index = row.indexOf(column);
    return row.rows.isEmpty() || index < 0 ? QVariant() : row.rows.first().value(index);
}

bool SysInit::setValue(const QString &column, const QVariant &value, QString *error)
{
    // A column name cannot be bound as a parameter and goes into the SQL text itself, so only
    // listed names may pass. Case is ignored, as SQLite does for column names.
    if (!settingColumns().contains(column, Qt::CaseInsensitive))
        return setError(error, QStringLiteral("No setting %1").arg(column));
    return m_db.exec(QStringLiteral("update sysinf set %1 = ? where Aut_ID = (select min(Aut_ID) from sysinf)").arg(column), {value},
                     nullptr, error);
}
