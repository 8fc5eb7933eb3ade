/*
 * Checks the SQLite database a new shop starts from against a compact list of tables and columns
 * kept as text in Tables. expectedTables() parses that text, and several tests loop over the
 * result, so a column added there is at once held to its type, length and default. Other tests
 * name particular tables to check dates, defaults, uniqueness, index use and the rows the template
 * ships with. The tests share one connection to a temporary copy of the template; init() and
 * cleanup() wrap each run in a transaction that is rolled back, so rows written by one test are
 * gone before the next. The last test reads the template itself through a connection of its own.
 */
#include "common/Currency.h"
#include "common/SqliteDb.h"
#include "support/ShopTemplate.h"

#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The shop's tables as the system defines them (widened columns included). Codes: A auto number
// (key), K integer key written by the programs, I integer, S<n> text of n, M memo, C currency,
// B yes/no, D date/time, F double, L binary.
const char *const Tables = R"(
B_AccountInf: Aut_ID A, A_ID I, AName S50, CompanyName S50, CompanyAddr S50, CompanyTel S20, CompanyFax S20,
  isStoreMinus B, ClientPriceWay S50, isPrice B, isClassPrice B, isLastPrice B, isShowPayGath B, DatePayGath F,
  isShowOrder B, DateOrder F, isUserBackup B, isSysExitBackUp B, isDateBackUp B, DateBackup F, lastBackUpDate D,
  BeginMonth I, EndMonth I, Course S10, TaxRate F, PTaxRate F, isPrivtView B, isOpenBillNew B, BeginDate D,
  EndDate D, Remark S50, BillQuery I, isLog B, PrintBillRemark S100, V_ID S20, C_ID S20, StoreID S10, K_ID S10,
  W_ID S10, B_ID S10, bDoubleColor B, DoubleColor I, bGridMoney B, iBitNum I, bPosMoLing B, F_ID S10, L_ID S50,
  L_Name S50, billway S10, salePriceEdit B, bStoreImg B, gNo I, bNo I, bSalePrice B, bStockPrice B, iSelGoods I,
  GridHeight I, cal1 S50, cal2 S50, cal3 S50, cal4 S50, cal5 S50, GridFixColor I, GridFixFontColor I, TotalMolin I,
  BarCodeType I, POSDiscountGoods B, CodeLen I, Clen I, Slen I, SCPrex S10, NavColor I, NavBGColor I
B_BaseType: Aut_ID A, BType S50, TID S20, TName S50, TRemark S100, isFD B
B_Emp: Aut_ID A, EType S50, EID S50, EName S50, EFD S50, EDep S50, BirthDate S50, Sex S50, Marry S50, Addr S100,
  Tel S50, Wage C, HomeTel S50, Remark S255
B_Goods: GType S50, G_ID S50, G_Name S100, G_Unit S10, G_BarCode S50, G_PY S100, TypeName S100, MarkName S100,
  I_Price C, S_Price C, P_Price C, B_Price C, XNum I, PArea S100, MaxStoreNum I, MinStoreNum I, TCMoney C,
  Contraint S50, FLMoney C, UseTime S50, Remark S255, AG_ID A, img1 L, img2 L, img3 L, isCH B
B_VC: Aut_ID A, VCID S50, VCType S50, VCName S100, Man S50, Tel S50, Mobile S50, Address S50, E_Mail S50,
  QQ_MSN S50, Fax S50, Account1 S50, Account2 S50, CreidMoney C, TypeName S50
B_User: Aut_ID A, U_ID S10, U_Name S50, U_PWD S128, U_Right I, isSys B, MustChangePWD B
S_Model: Aut_ID A, M_ID S50, MType S50, MName S50, MTag S50
B_UserRight: Aut_ID A, UserAut_ID I, M_ID S50, MType S50, MName S50, MTag S50, isUse B, isSys B
B_UserRPRight: Aut_ID A, UserAut_ID I, iTag S20, RID S50, RName S50, isUse B, isSys B
S_Dit: Aut_ID A, FrmName S50, GridName S50, TableName S50, FieldName S50, FieldTitle S50, FieldUseTitle S50,
  ShowOrder I, DataType I, isSum B, isCount B, IOType I
S_Rep: Aut_ID A, iTag S20, RID S50, RName S50, FrmName S50, isProce B, SQL1 S255, SQL2 S255, sWhere S255,
  sOrder S255, sDate S50, SQL0 M, iClass S50, FDField S50
S_RepFilter: RID S50, iOrder I, FieldName S100, FieldTitle S100, DataType I, iWidth I, FTabName S50, FKeyField S50,
  FListField S50, Aut_ID A, FWhere S50
S_FrmFilter: RID S50, iOrder I, FieldName S100, FieldTitle S100, DataType I, iWidth I, FTabName S50, FKeyField S50,
  FListField S50, Aut_ID A, FWhere S50
S_Sys: Aut_ID A, IIT I
S_UpgradeTable: Aut_ID A, TableName S50
P_VIP: Aut_ID A, P_VIP S20, P_Code S50, VIPName S20, VIPType S50, VIPClass S50, VIPPWD S128, VIPYH S50,
  VIPStatus S50, VIPRecord C, VIPTotal C, VIPUseRecord C, VIPNoRecord C, VIPMoney C, VIPTimes C, VIPUseTimes C,
  VIPUpgrad S50, VIPSex S50, VIPTel S50, VIPMobile S50, VIPAdress S50, VIPCardType S50, VIPCardNo S50,
  VIPBirthDate D, VIPNBirthDate D, VIPWork S50, VIPMajor S50, VIPRemark S100, Discount C, JoinDate D, isXQ B,
  EndDate D, ResumeVIP S50, EFD S50, VIPImage S50, VIPNMonth I, VIPNDay I
P_VIPMoney: Aut_ID A, PAut_ID I, P_VIP S50, P_Date D, VIPMoney C, P_Money C, TotalMoney C, PRemark S100, EFD S50,
  Operator S50, PYID S50, PMemo S100, SJMoney C, BCAut_ID I
P_VIPRecord: Aut_ID A, PAut_ID I, PYID S50, P_VIP S50, P_Date D, VIPRecord C, P_Record C, TotalRecord C,
  PRemark S100, EFD S50, Operator S50, PMemo S100
P_VIPDHRecord: Aut_ID A, PAut_ID I, PType S50, PYID S50, P_VIP S50, P_Date D, VIPRecord C, P_Record C,
  TotalRecord C, VIPMoney C, P_Money C, SJMoney C, PRemark S100, PMemo S100, EFD S50, Operator S50, AG_ID I,
  GType S50, G_ID S50, G_Name S100, G_Unit S10, Amount C
P_VIPResumeVIP: VIP S50, RVIP S50, RType S50, PerRecord C, AddRecord C, CalTime S50, VIPRecord C, CalRecord C
P_VIPUpgrade: Aut_ID A, RecordTotal C, VIPType S50, VIPClass S50, Discount C, Remark S50
P_VIPRule: RecordMoney C, ResumeVIPType I, ResumeVIPRecord C, VIPRecord C, VIPAddRecord C, CHRecordType I,
  Aut_ID K, RecordType I
D_YW: Aut_ID A, AG_ID I, BID I, KID I, GType S50, G_ID S50, G_Name S100, G_Unit S10, G_BarCode S50, G_PY S100,
  TypeName S100, MarkName S100, I_Price C, S_Price C, P_Price C, B_Price C, XNum I, PArea S255, MaxStoreNum I,
  MinStoreNum I, TCMoney C, Contraint S255, UseTime S50, Remark S255, FLMoney C, isCH B, VIPAut_ID I, P_VIP S50,
  P_Code S50, VIPName S50, VIPType S50, VIPClass S50, VIPPWD S128, VIPRecord C, VIPTotal C, VIPUseRecord C,
  VIPNoRecord C, VIPMoney C, VIPTimes C, VIPUseTimes C, VIPImage S50, VIPDiscount C, YID S50, YDate D, Amount C,
  YPrice C, TaxRate C, DisCount C, Total C, SFTotal C, JRecord C, SVIPMoney C, CColor S50, MRemark S50, isPay B,
  OutNum C, IOType I, BillType S50, DitAut_ID I, EID S50, EName S50, EFD S50, EDep S50, Operator S50, isCal B,
  JoinDate D, EndDate D, DEFD S50, VIPBirthDate D, VIPNBirthDate D, CH S50, BCAut_ID I
D_YWNo: Aut_ID A, YID S50
D_PosBC: Aut_ID A, POSBC S50, Operator S50, BeginDate D, EndDate D, NetMac S50, MoneyTotal C, BCMoney C,
  uAut_ID S50, isJB B
D_XFMaster: Aut_ID A, BCAut_ID I, BNo S50, OpenDate D, XFBeginDate D, P_VIP S50, VIPAut_ID I, Discount C, CName S10,
  CTel S50, R_ID S50, RType S50, JFType S50, XFMnum I, InITotal C, MPrice C, TPrice C, MinTotal C, RTime I, Total C,
  YJTotal C, GTotal C, RMemo S100, isFinish B, GType I, OpenUser S10, GathUser S10, GathDate D, GathRemark S50,
  EFD S50
D_XFMasterRoom: Aut_ID A, BCAut_ID I, BNo S50, OpenDate D, XFBeginDate D, P_VIP S50, VIPAut_ID I, Discount C,
  CName S10, CTel S50, R_ID S50, RType S50, JFType S50, XFMnum I, InITotal C, MPrice C, TPrice C, MinTotal C,
  RTime I, Total C, YJTotal C, GTotal C, RMemo S50, isFinish B, GType I, OpenUser S10, GathUser S10, GathDate D,
  GathRemark S50
)";

// One parsed entry of Tables. The fields keep the order of the text, which counts:
// emptySelectDescribesEveryColumn compares them with the database position by position.
struct Table
{
    QString name;
    QList<FieldDef> fields;
};

// Reads Tables word by word. A word ending in a colon opens a table; the words after it come in
// pairs, column name then code. "B_BaseType: Aut_ID A, BType S50," opens B_BaseType, then adds
// Aut_ID as an auto number and BType as text of 50. The text is parsed anew on each call.
QList<Table> expectedTables()
{
    QList<Table> tables;
    QString pending;   // a column name waiting for its code
    // simplified() turns line breaks and indentation into single spaces, so the split yields no
    // empty words; word[0] below depends on that.
    const QStringList words = QString::fromLatin1(Tables).simplified().split(u' ');
    for (QString word : words) {
        if (word.endsWith(u':')) {
            tables.append({word.chopped(1), {}});
            continue;
        }
        // The comma hangs on the code, not the name, and a table's last column has none, hence the
        // test before chopping.
        if (word.endsWith(u','))
            word.chop(1);
        if (pending.isEmpty()) {
            pending = word;
            continue;
        }
        FieldDef f;
        f.name = pending;
        pending.clear();
        // Only the first letter picks the type. There is no default branch: an unlisted letter
        // leaves f.type as FieldDef constructs it, and the mistake shows up only when the columns
        // are compared.
        switch (word[0].toLatin1()) {
        // The database hands out this number, so the column identifies a row and is read-only, and
        // it is the one kind with update cleared. A K column is also a key, but the programs
        // supply its value, so it is required instead of read-only.
        case 'A': f.type = FieldType::AutoInc; f.key = f.where = f.readOnly = true; f.update = false; break;
        case 'K': f.type = FieldType::Integer; f.key = f.where = f.required = true; break;
        case 'I': f.type = FieldType::Integer; break;
        // The digits after the letter are the length in characters: S50 gives "50" and so a size
        // of 50.
        case 'S': f.type = FieldType::String; f.size = word.mid(1).toInt(); break;
        case 'M': f.type = FieldType::Memo; break;
        case 'C': f.type = FieldType::Currency; break;
        case 'B': f.type = FieldType::Boolean; break;
        case 'D': f.type = FieldType::DateTime; break;
        case 'F': f.type = FieldType::Float; break;
        case 'L': f.type = FieldType::Blob; break;
        }
        // Adds to the table opened last, so the text has to begin with a table name; last() on an
        // empty list is not allowed.
        tables.last().fields << f;
    }
    return tables;
}

// Puts what the tests compare about a column into one line of text, so that a failed QCOMPARE of
// two lists prints a readable difference instead of only reporting that two structures differ.
QString describe(const FieldDef &f)
{
    // The arg() calls fill the lowest remaining places in turn: name and type, then the size, then
    // the five flags. A flag that is not set still passes an empty string, or its place marker
    // would stay in the text.
    return QStringLiteral("%1 %2(%3)%4%5%6%7%8")
        .arg(f.name, fieldTypeName(f.type))
        .arg(f.size)
        .arg(f.key ? QStringLiteral(" key") : QString(), f.where ? QStringLiteral(" where") : QString(),
             f.update ? QStringLiteral(" update") : QString(), f.readOnly ? QStringLiteral(" readOnly") : QString(),
             f.required ? QStringLiteral(" required") : QString());
}

} // namespace

// Qt Test runs initTestCase() once, then init(), the test and cleanup() for each test function,
// and again for each row of a _data function. Whatever a test writes therefore lives only until
// its own cleanup().
class TestSchema : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the connection object is gone by the time
    // QTemporaryDir removes the folder with the database file.
    SqliteDb m_db;

    // Returns the first cell of the first row, or an invalid QVariant when there are no rows. A
    // failed query comes back as text starting with "error: ", so the caller's comparison fails
    // and shows the reason; converted to a number, that text gives 0.
    QVariant scalar(const QString &sql, const QVariantList &params = {})
    {
        DataPacket p;
        QString error;
        if (!m_db.query(sql, params, &p, &error)) {
            qWarning() << error;
            return QStringLiteral("error: ") + error;
        }
        return p.rows.isEmpty() || p.rows[0].isEmpty() ? QVariant() : p.rows[0][0];
    }

    // Returns the first column of every row as text. A failed query gives a list of one error
    // entry, not an empty list, so a failure cannot pass for "no rows".
    QStringList column(const QString &sql)
    {
        DataPacket p;
        QString error;
        QStringList out;
        if (!m_db.query(sql, {}, &p, &error))
            return {QStringLiteral("error: ") + error};
        for (const Row &row : p.rows)
            out << row.value(0).toString();
        return out;
    }

private slots:
    // Works on a copy because the tests write. The triggers are dropped before the first begin(),
    // so no rollback brings them back and they stay away for the whole run.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        const QString path = copyShopTemplate(m_dir.path());
        QVERIFY2(m_db.open(path, SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
        // Columns are tried one at a time here; an upgrade rule's completeness is checked by its
        // own triggers, tried in tst_schemaupgrade.
        for (const char *trigger : {"P_VIPUpgrade_Complete_Insert", "P_VIPUpgrade_Complete_Update"})
            QVERIFY2(m_db.execNative(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(trigger)), &error), qPrintable(error));
    }

    // Opens the transaction that cleanup() undoes. A test must not commit or begin one itself, or
    // its rows would reach the tests after it.
    void init()
    {
        QString error;
        QVERIFY2(m_db.begin(&error), qPrintable(error));
    }

    // Also runs after a failed check, which returns from the test at once, so a broken test leaves
    // no rows behind.
    void cleanup()
    {
        m_db.rollback();
    }

    // Compares sets, so the order in which the database lists its tables is of no account, while a
    // table too many fails as surely as one missing.
    void theTablesAreThoseOfTheSystem()
    {
        QSet<QString> expected;
        for (const Table &t : expectedTables())
            expected << t.name;
        // Guards the text itself: a table name written twice would collapse in the set and go
        // unnoticed. Adding a table means changing this number along with Tables.
        QCOMPARE(expected.size(), 27);
        // Kept in a variable because begin() and end() below must come from the same list; two
        // calls of tables() would give iterators into two different ones.
        const QStringList actual = m_db.tables();
        QCOMPARE(QSet<QString>(actual.begin(), actual.end()), expected);
    }

    // Makes one data row per table, named after it, so a failure tells which table differs and the
    // others are still checked.
    void emptySelectDescribesEveryColumn_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("expected");
        for (const Table &t : expectedTables()) {
            QStringList fields;
            for (const FieldDef &f : t.fields)
                fields << describe(f);
            QTest::newRow(qPrintable(t.name)) << t.name << fields;
        }
    }

    // The condition 1<>1 is never true, so the result has no rows and only its field descriptions
    // are left to compare. Order, type, size and flags must all match, and so must the number of
    // columns.
    void emptySelectDescribesEveryColumn()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, expected);
        DataPacket p;
        QString error;
        QVERIFY2(m_db.query(QStringLiteral("select * from %1 where 1<>1").arg(table), {}, &p, &error), qPrintable(error));
        QVERIFY(p.rows.isEmpty());
        QStringList actual;
        for (const FieldDef &f : p.fields)
            actual << describe(f);
        QCOMPARE(actual, expected);
    }

    // Jet refuses text longer than the column; so does every text column here, counting
    // characters, not bytes.
    void textLongerThanItsColumnIsRefused()
    {
        for (const Table &t : expectedTables()) {
            for (const FieldDef &f : t.fields) {
                if (f.type != FieldType::String)
                    continue;
                // Names one column only, so the other columns take their defaults and a refusal
                // can be put down to the value under test.
                const QString sql = QStringLiteral("insert into %1 (%2) values (?)").arg(t.name, f.name);
                QString error;
                // Exactly the full length, in a character that takes three bytes in UTF-8: for S50
                // that is 50 characters but 150 bytes, which a limit counted in bytes would
                // refuse.
                QVERIFY2(m_db.exec(sql, {QString(f.size, QChar(0x4E2D))}, nullptr, &error),
                         qPrintable(t.name + u'.' + f.name + u' ' + error));
                // One character over, 51 for S50. The letter is plain ASCII, so the count of
                // characters alone can be the reason for the refusal.
                QVERIFY2(!m_db.exec(sql, {QString(f.size + 1, u'x')}, nullptr, &error),
                         qPrintable(t.name + u'.' + f.name + QStringLiteral(" took longer text")));
                QVERIFY2(error.contains(f.name), qPrintable(error));
            }
        }
    }

    // Inserts a fresh row of defaults for every yes/no column, so a table with several such
    // columns collects several rows before the rollback.
    void yesNoIsFalseByDefaultAndNeverEmpty()
    {
        for (const Table &t : expectedTables()) {
            for (const FieldDef &f : t.fields) {
                if (f.type != FieldType::Boolean)
                    continue;
                QString error;
                QVERIFY2(m_db.exec(QStringLiteral("insert into %1 default values").arg(t.name), {}, nullptr, &error),
                         qPrintable(error));
                const qint64 id = m_db.lastInsertId();
                // Looks the row up by rowid, which spares the test from knowing the key's name: it
                // is AG_ID in B_Goods, Aut_ID in many others, and P_VIPResumeVIP has none.
                QCOMPARE(scalar(QStringLiteral("select %1 from %2 where rowid = ?").arg(f.name, t.name), {id}), QVariant(false));
                // The update has to fail. In SQLite a refused statement is undone by itself and
                // leaves the surrounding transaction open, so the loop can go on.
                QVERIFY(!m_db.exec(QStringLiteral("update %1 set %2 = null where rowid = ?").arg(t.name, f.name), {id},
                                   nullptr, &error));
            }
        }
        // As the branch list reads it.
        QString error;
        // isFD is left out of the column list on purpose, so the value read back below is the
        // column's default.
        QVERIFY(m_db.exec(QString::fromUtf8("insert into B_BaseType (BType, TID, TName) values ('分店资料', '01', '东门店')"),
                          {}, nullptr, &error));
        QCOMPARE(scalar(QStringLiteral("select isFD from B_BaseType where TID = '01'")), QVariant(false));
    }

    // Offers a date in four forms: a QDate and a #...# literal with a time are taken, a text
    // without leading zeros and a bare number are refused.
    void datesKeepTheStoredShape()
    {
        QString error;
        const QString insert = QStringLiteral("insert into D_YW (YID, YDate) values (?, ?)");
        QVERIFY(m_db.exec(insert, {"a", QDate(2024, 1, 5)}, nullptr, &error));
        QVERIFY(m_db.exec(QStringLiteral("insert into D_YW (YID, YDate) values ('b', #2024-01-05 10:00#)"), {}, nullptr, &error));
        // Leading zeros matter wherever dates are compared as text: "2024-1-5" sorts after
        // "2024-01-06", because "1" is greater than "0", and would drop out of the range read
        // below.
        QVERIFY(!m_db.exec(insert, {"c", QStringLiteral("2024-1-5")}, nullptr, &error));
        QVERIFY2(error.contains(QLatin1String("YDate")), qPrintable(error));
        QVERIFY(!m_db.exec(insert, {"d", 45000}, nullptr, &error));
        // A whole day is read as "from this date, before the next". That catches row a, which has
        // no time, as well as row b at 10:00; an upper bound of "<= #2024-01-05#" could miss b.
        QCOMPARE(column(QStringLiteral("select YID from D_YW where YDate >= #2024-01-05# and YDate < #2024-01-06# order by YID")),
                 QStringList({"a", "b"}));
    }

    // Takes each table through two deletions after which a plain SQLite rowid would be handed out
    // again. With a highest number of 1 to start from, the inserts must give 2 and 3, then 4 after
    // 3 is deleted, then 5 after the table is emptied.
    void autoNumbersAreNeverReused()
    {
        for (const Table &t : expectedTables()) {
            const auto key = std::find_if(t.fields.begin(), t.fields.end(),
                                          [](const FieldDef &f) { return f.type == FieldType::AutoInc; });
            // P_VIPResumeVIP has no key column and P_VIPRule has a K key, so neither has an auto
            // number to test.
            if (key == t.fields.end())
                continue;
            QString error;
            // The template already holds rows in some tables, so counting starts from the highest
            // number there, or from 0 in an empty table.
            const qint64 start = scalar(QStringLiteral("select coalesce(max(%1), 0) from %2").arg(key->name, t.name)).toLongLong();
            const QString insert = QStringLiteral("insert into %1 default values").arg(t.name);
            QVERIFY(m_db.exec(insert, {}, nullptr, &error));
            QVERIFY(m_db.exec(insert, {}, nullptr, &error));
            // Holds only if the template's counter stands at its highest existing number. Had
            // later rows been numbered and deleted while the template was made, the first insert
            // would already land beyond start + 1.
            QCOMPARE(m_db.lastInsertId(), start + 2);
            // Removes the newest row, the case in which "highest number plus one" would give start
            // + 2 a second time.
            QVERIFY(m_db.exec(QStringLiteral("delete from %1 where %2 = ?").arg(t.name, key->name), {start + 2}, nullptr, &error));
            QVERIFY(m_db.exec(insert, {}, nullptr, &error));
            QCOMPARE(m_db.lastInsertId(), start + 3);
            // With the table empty, a counter taken from the rows alone would start again at 1.
            QVERIFY(m_db.exec(QStringLiteral("delete from %1").arg(t.name), {}, nullptr, &error));
            QVERIFY(m_db.exec(insert, {}, nullptr, &error));
            QVERIFY2(m_db.lastInsertId() == start + 4, qPrintable(t.name));
        }
    }

    // Inserts rows with only their number or name filled in and reads the other columns back. The
    // queries without a where clause look at the first row, so they rely on the template holding
    // no bill lines and no cards.
    void newRowsTakeTheirDefaults()
    {
        QString error;
        // A bill line written without a state is received.
        QVERIFY(m_db.exec(QStringLiteral("insert into D_YW (YID) values ('Y1')"), {}, nullptr, &error));
        QCOMPARE(scalar(QStringLiteral("select IOType from D_YW")), QVariant(qint64(0)));
        // A new card's balance and points start at 0, so increments made in SQL count.
        QVERIFY(m_db.exec(QStringLiteral("insert into P_VIP (P_VIP) values ('0001')"), {}, nullptr, &error));
        // In SQL, NULL + 50.5 is NULL, so without the default of 0 the first top-up of a new card
        // would vanish without an error. Here 0 + 50.5 must give 50.5, and 0 + 5 must give 5.
        QVERIFY(m_db.exec(QStringLiteral("update P_VIP set VIPMoney = VIPMoney + ?, VIPRecord = VIPRecord + 5, "
                                         "VIPNoRecord = VIPNoRecord + 5 where P_VIP = '0001'"),
                          {QVariant::fromValue(*Currency::parse("50.5"))}, nullptr, &error));
        DataPacket p;
        QVERIFY(m_db.query(QStringLiteral("select VIPMoney, VIPRecord, VIPNoRecord, VIPTimes, VIPUseTimes, Discount from P_VIP"),
                           {}, &p, &error));
        // The values follow the order of the select list. VIPTimes and VIPUseTimes were not
        // touched by the update and stay at 0; Discount starts at 1, not 0.
        QCOMPARE(p.rows[0], Row({QVariant::fromValue(*Currency::parse("50.5")), QVariant::fromValue(Currency::fromInt(5)),
                                 QVariant::fromValue(Currency::fromInt(5)), QVariant::fromValue(Currency()),
                                 QVariant::fromValue(Currency()), QVariant::fromValue(Currency::fromInt(1))}));
        // A new report panel input is 120 pixels wide.
        QVERIFY(m_db.exec(QStringLiteral("insert into S_RepFilter (RID) values ('r')"), {}, nullptr, &error));
        QCOMPARE(scalar(QStringLiteral("select iWidth from S_RepFilter where RID = 'r'")), QVariant(qint64(120)));
    }

    void memberNumbersAreUniqueWhateverTheirCase()
    {
        QString error;
        QVERIFY(m_db.exec(QStringLiteral("insert into P_VIP (P_VIP) values ('A001')"), {}, nullptr, &error));
        QVERIFY(!m_db.exec(QStringLiteral("insert into P_VIP (P_VIP) values ('a001')"), {}, nullptr, &error));
        // SQLite's own message for a broken unique index contains this word, so a refusal by some
        // other check on the column does not satisfy the test.
        QVERIFY2(error.contains(QLatin1String("UNIQUE")), qPrintable(error));
    }

    // The lookups that must not read a whole table. A new entry needs only its SQL, with a
    // question mark for each value.
    void lookupsUseIndexes_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("member number") << "select * from P_VIP where P_VIP = ?";
        QTest::newRow("member mobile") << "select * from P_VIP where VIPMobile = ?";
        QTest::newRow("card code") << "select * from P_VIP where P_Code = ?";
        QTest::newRow("bill number") << "select * from D_YW where YID = ?";
        QTest::newRow("member's bills") << "select * from D_YW where VIPAut_ID = ?";
        QTest::newRow("member's stored-value movements") << "select * from P_VIPMoney where PAut_ID = ?";
        QTest::newRow("movement number") << "select * from P_VIPMoney where PYID = ?";
        QTest::newRow("points movements") << "select * from P_VIPRecord where PAut_ID = ?";
        QTest::newRow("redemptions") << "select * from P_VIPDHRecord where PAut_ID = ?";
        QTest::newRow("open shift of a station") << "select * from D_PosBC where NetMac = ?";
        QTest::newRow("operator login") << "select * from B_User where U_ID = ?";
        QTest::newRow("function right") << "select isUse from B_UserRight where UserAut_ID = ? and MTag = ?";
        QTest::newRow("value list") << "select * from S_Dit where FieldName = ?";
    }

    void lookupsUseIndexes()
    {
        QFETCH(QString, sql);
        DataPacket p;
        QString error;
        QVariantList params;
        // Binds one dummy value for each question mark, two for the "function right" entry. The
        // values find nothing and need not, since only the plan is read.
        for (qsizetype i = 0; i < sql.count(u'?'); ++i)
            params << QStringLiteral("x");
        QVERIFY2(m_db.query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, params, &p, &error), qPrintable(error));
        // Looks at the first step of the plan only, enough for these single-table lookups. value()
        // returns an empty default if there is no row or no such column, so the check below fails
        // instead of the test crashing.
        const QString plan = p.rows.value(0).value(p.indexOf(QStringLiteral("detail"))).toString();
        // A full read appears in the plan as a SCAN without an index. The wording is matched
        // exactly: a covering index is reported as "USING COVERING INDEX" and would not pass.
        QVERIFY2(plan.contains(QLatin1String("USING INDEX")), qPrintable(plan));
    }

    // Compares the rows shipped with the template, exactly where a list must be complete and in
    // order, and by a single needed entry where the rest of the list may change.
    void theTemplateHoldsWhatANewShopNeeds()
    {
        QCOMPARE(scalar(QStringLiteral("select top 1 IIT from S_Sys order by Aut_ID")), QVariant(qint64(5)));
        QCOMPARE(column(QStringLiteral("select MTag from S_Model order by M_ID")),
                 QStringList({"1001", "1002", "1003", "1004", "2001", "2002", "2003", "2004", "2005", "2006", "2007",
                              "3002", "3003", "3004", "3005", "3006", "3007", "3008"}));
        QCOMPARE(column(QString::fromUtf8("select TID & '|' & TName from B_BaseType where BType = '分店资料'")),
                 QStringList({QString::fromUtf8("00|总店")}));
        QCOMPARE(column(QStringLiteral("select Aut_ID from P_VIPRule")), QStringList({"1"}));
        QCOMPARE(scalar(QStringLiteral("select count(*) from B_AccountInf")), QVariant(qint64(1)));

        // Every value list the client reads has entries; "Fall" is a single row.
        for (const char *list : {"VIPtype", "VIPStatus", "VIPUpgrade", "VIPCardType", "VIPMoney", "VIPRecord",
                                 "VIPDHRecord", "POSBC", "Gtype", "VCType", "Sex", "Marry"})
            QVERIFY2(scalar(QStringLiteral("select count(*) from S_Dit where FieldName = ?"), {list}).toInt() > 0, list);
        QCOMPARE(scalar(QStringLiteral("select count(*) from S_Dit where FieldName = 'Fall'")), QVariant(qint64(1)));
        // Sorted by Aut_ID, so the order in which the entries were stored is part of the check;
        // the expected text splits into five card types.
        QCOMPARE(column(QStringLiteral("select FieldTitle from S_Dit where FieldName = 'VIPtype' order by Aut_ID")),
                 QString::fromUtf8("储值卡 计次卡 包年卡 积分卡 折扣卡").split(u' '));
        QVERIFY(column(QStringLiteral("select FieldTitle from S_Dit where FieldName = 'VIPStatus'"))
                    .contains(QString::fromUtf8("正常使用")));
        QVERIFY(column(QStringLiteral("select FieldTitle from S_Dit where FieldName = 'VIPUpgrade'"))
                    .contains(QString::fromUtf8("不升级")));
        QVERIFY(column(QStringLiteral("select FieldTitle from S_Dit where FieldName = 'VIPDHRecord'"))
                    .contains(QString::fromUtf8("积分换赠品")));

        // One system operator, with no password until qminit sets one.
        DataPacket p;
        QString error;
        QVERIFY(m_db.query(QStringLiteral("select U_ID, isSys, U_PWD from B_User"), {}, &p, &error));
        QCOMPARE(p.rows, QList<Row>({Row({QStringLiteral("00"), true, QString()})}));

        // The repair carries over tables that exist; the system's own lists come from the template.
        const QStringList carried = column(QStringLiteral("select TableName from S_UpgradeTable order by Aut_ID"));
        // Without this check an empty list would pass both the loop over the carried tables and
        // the check that the system's own lists are absent.
        QVERIFY(!carried.isEmpty());
        for (const QString &table : carried)
            QVERIFY2(m_db.tableExists(table), qPrintable(table));
        for (const char *own : {"S_Sys", "S_Model", "S_Dit", "S_UpgradeTable"})
            QVERIFY2(!carried.contains(QLatin1String(own)), own);
        for (const char *data : {"P_VIP", "D_YW", "B_User", "P_VIPMoney", "S_Rep"})
            QVERIFY2(carried.contains(QLatin1String(data)), data);
    }

    // Opens the template itself, read-only, not the copy in m_db, so the test says something about
    // the file that gets copied.
    void theTemplateIsOneSelfContainedFile()
    {
        SqliteDb ro;
        QString error;
        QVERIFY2(ro.open(shopTemplatePath(), SqliteDb::OpenMode::ReadOnly, &error), qPrintable(error));
        DataPacket p;
        QVERIFY(ro.query(QStringLiteral("PRAGMA journal_mode"), {}, &p, &error));
        // SQLite records write-ahead logging in the database file, and a database in that mode
        // works with companion files beside it. The "delete" mode leaves a single file once no
        // transaction is open, so copying that one file is enough.
        QCOMPARE(p.rows.value(0).value(0).toString(), QStringLiteral("delete"));
        QVERIFY(ro.query(QStringLiteral("PRAGMA integrity_check"), {}, &p, &error));
        // integrity_check answers with the single row "ok", or else with rows describing the
        // damage, the first of which then appears in the failure message.
        QCOMPARE(p.rows.value(0).value(0).toString(), QStringLiteral("ok"));
    }
};

// Supplies a main() with a QCoreApplication, so the test runs without a display. The moc file has
// to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
