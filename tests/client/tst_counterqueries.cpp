#include "common/JetSql.h"
#include "common/SqliteDb.h"
#include "server/maintenance/SchemaUpgrade.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

// Every statement the counter's code sends, collected from the sources, is planned by SQLite over
// a shop database; none may read a big table from end to end. Plans are taken without statistics,
// as every shop runs (the server never analyses the database).
class TestCounterQueries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void theCollectionFindsTheStatements();
    void theCheckCatchesAScan();
    void noCounterStatementScansABigTable_data();
    void noCounterStatementScansABigTable();
    void listOrdersComeFromAnIndex_data();
    void listOrdersComeFromAnIndex();

private:
    struct Statement
    {
        QString sql;
        QString where;   // file:line
    };
    QList<Statement> m_statements;
    QTemporaryDir m_dir;
};

namespace {

// The tables a three-year shop has hundreds of thousands or millions of rows in.
const QStringList BigTables = {QStringLiteral("P_VIP"), QStringLiteral("P_VIPMoney"), QStringLiteral("P_VIPRecord"),
                               QStringLiteral("P_VIPDHRecord"), QStringLiteral("D_YW"), QStringLiteral("D_PosBC")};

// Tables of the workstation's own files, not of the shop database (import templates among them).
const QStringList LocalTables = {QStringLiteral("dit_Grid"), QStringLiteral("Dit_BillID"), QStringLiteral("DBOEM"),
                                 QStringLiteral("ININF"),    QStringLiteral("TINF"),       QStringLiteral("TmpIN"),
                                 QStringLiteral("TmpXLS")};

// Statements made from names at run time: the names each is used with. A new statement of this
// kind fails the test until its uses are written here.
const QList<std::pair<QString, QList<QStringList>>> &templateUses()
{
    static const QList<std::pair<QString, QList<QStringList>>> uses{
        // Lists: the base statement of every list window and picker, read a page at a time.
        {QStringLiteral("select * from "),
         {{QStringLiteral("P_VIP")}, {QStringLiteral("B_Goods")}, {QStringLiteral("B_Emp")}, {QStringLiteral("B_VC")},
          {QStringLiteral("B_BaseType")}, {QStringLiteral("D_YW")}}},
        // A base-data editor's row by its key.
        {QStringLiteral("select * from %1 where %2 = ?"),
         {{QStringLiteral("B_BaseType"), QStringLiteral("Aut_ID")}, {QStringLiteral("B_Goods"), QStringLiteral("AG_ID")},
          {QStringLiteral("B_VC"), QStringLiteral("Aut_ID")}, {QStringLiteral("B_Emp"), QStringLiteral("Aut_ID")}}},
        // Numbers and codes taken or not: movement and bill numbers, base-data codes and names.
        {QStringLiteral("SELECT Count(*) AS ICount FROM %1 WHERE %2 = ?"),
         {{QStringLiteral("P_VIPMoney"), QStringLiteral("PYID")}, {QStringLiteral("P_VIPRecord"), QStringLiteral("PYID")},
          {QStringLiteral("P_VIPDHRecord"), QStringLiteral("PYID")}, {QStringLiteral("D_YW"), QStringLiteral("YID")},
          {QStringLiteral("B_Goods"), QStringLiteral("G_ID")}, {QStringLiteral("B_Goods"), QStringLiteral("G_Name")},
          {QStringLiteral("B_VC"), QStringLiteral("VCID")}, {QStringLiteral("B_Emp"), QStringLiteral("EID")},
          {QStringLiteral("B_BaseType"), QStringLiteral("TName")}}},
        // A card's holders by one of its unique numbers.
        {QStringLiteral("select Aut_ID from P_VIP where %1 = ?"),
         {{QStringLiteral("P_VIP")}, {QStringLiteral("P_Code")}, {QStringLiteral("VIPCardNo")}, {QStringLiteral("VIPMobile")},
          {QStringLiteral("VIPImage")}}},
        // The grouping trees: value lists and base-type categories.
        {QStringLiteral("select %1, %2 from %3 where %1 = ? order by Aut_ID"),
         {{QStringLiteral("FieldName"), QStringLiteral("FieldTitle"), QStringLiteral("S_Dit")},
          {QStringLiteral("BType"), QStringLiteral("TName"), QStringLiteral("B_BaseType")}}},
        // Filter panel rows of a window or a report.
        {QStringLiteral("select * from %1 where RID = ? order by iOrder"), {{QStringLiteral("S_FrmFilter")}, {QStringLiteral("S_RepFilter")}}},
        // A panel's drop-down list: the table is the administrator's, named in the panel row.
        {QStringLiteral("select distinct %1, %2 from %3"), {}},
        // The report designer's table browser: whichever table the administrator picks, a page at a time.
        {QStringLiteral("Select * from "), {}},
        // Movement numbers of a batch of new cards that are taken already, many a read.
        {QStringLiteral("SELECT %2 FROM %1 WHERE %2 IN (%3)"),
         {{QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), QStringLiteral("?, ?, ?")}}},
        // The columns of an import's target table, no rows.
        {QStringLiteral("select * from %1 where 1<>1"),
         {{QStringLiteral("P_VIP")}, {QStringLiteral("B_Goods")}, {QStringLiteral("B_Emp")}, {QStringLiteral("B_VC")},
          {QStringLiteral("B_BaseType")}}},
        // An import's values already stored, by each of the target's unique columns.
        {QStringLiteral("select %1 from %2 where %3 in (%4)"),
         {{QStringLiteral("P_VIP"), QStringLiteral("P_VIP"), QStringLiteral("P_VIP"), QStringLiteral("?, ?")},
          {QStringLiteral("VIPCardNo"), QStringLiteral("P_VIP"), QStringLiteral("VIPCardNo"), QStringLiteral("?, ?")},
          {QStringLiteral("P_Code"), QStringLiteral("P_VIP"), QStringLiteral("P_Code"), QStringLiteral("?, ?")},
          {QStringLiteral("TID, BType"), QStringLiteral("B_BaseType"), QStringLiteral("TID"), QStringLiteral("?, ?")},
          {QStringLiteral("TName, BType"), QStringLiteral("B_BaseType"), QStringLiteral("TName"), QStringLiteral("?, ?")},
          {QStringLiteral("G_ID"), QStringLiteral("B_Goods"), QStringLiteral("G_ID"), QStringLiteral("?, ?")},
          {QStringLiteral("EName"), QStringLiteral("B_Emp"), QStringLiteral("EName"), QStringLiteral("?, ?")}}},
        // An import template's own tables, read whole from the template file.
        {QStringLiteral("select %1 from %2 order by rowid"), {}},
        {QStringLiteral("delete from %1"), {}},
        {QStringLiteral("insert into %1 (%2) values (%3)"), {}},
        // Numbers of a batch of new cards that are taken already.
        {QStringLiteral("select P_VIP from P_VIP where P_VIP in (%1)"), {{QStringLiteral("?, ?, ?")}}},
        // The lines of a pick-up read again before the customer pays.
        {QStringLiteral("select Aut_ID, IOType, DitAut_ID from D_YW where Aut_ID in (%1)"), {{QStringLiteral("?, ?, ?")}}},
        // The batch top-up's cards read again by their keys.
        {QStringLiteral("select Aut_ID, P_VIP, VIPName, VIPType, VIPClass, VIPStatus, VIPRecord, VIPNoRecord, VIPTotal, VIPMoney, VIPSex, isXQ, EndDate, EFD, Discount from P_VIP where Aut_ID in (%1)"), {{QStringLiteral("?, ?, ?")}}},
        // Rights rows completed for every operator, or for those who are not system operators.
        {QStringLiteral("insert into B_UserRight (UserAut_ID, M_ID, MType, MName, MTag, isUse, isSys) "
                        "select u.Aut_ID, m.M_ID, m.MType, m.MName, m.MTag, u.isSys, u.isSys "
                        "from B_User u, S_Model m where not exists (select 1 from B_UserRight r "
                        "where r.UserAut_ID = u.Aut_ID and r.MTag = m.MTag)%1 order by u.Aut_ID, m.M_ID"),
         {{QString()}, {QStringLiteral(" and u.isSys = 0")}}},
        {QStringLiteral("insert into B_UserRPRight (UserAut_ID, iTag, RID, RName, isUse, isSys) "
                        "select u.Aut_ID, p.iTag, p.RID, p.RName, u.isSys, u.isSys "
                        "from B_User u, S_Rep p where not exists (select 1 from B_UserRPRight r "
                        "where r.UserAut_ID = u.Aut_ID and r.iTag = p.iTag)%1 order by u.Aut_ID, p.RID"),
         {{QString()}, {QStringLiteral(" and u.isSys = 0")}}},
        // Reminders: birthdays by month and day within ranges, solar and lunar; none at all.
        {QStringLiteral("select * from P_VIP where "),
         {{QStringLiteral("CAST(substr(VIPBirthDate,6,2) AS INTEGER)*100+CAST(substr(VIPBirthDate,9,2) AS INTEGER) between ? and ?"
                          " or CAST(substr(VIPBirthDate,6,2) AS INTEGER)*100+CAST(substr(VIPBirthDate,9,2) AS INTEGER) between ? and ?")},
          {QStringLiteral("VIPNMonth*100+VIPNDay between ? and ?")},
          {QStringLiteral("1<>1")}}},
        // Reminders read from their end: each birthday range backwards.
        {QStringLiteral("select * from (%1 order by %2 desc, rowid desc)"),
         {{QStringLiteral("select * from P_VIP where CAST(substr(VIPBirthDate,6,2) AS INTEGER)*100+CAST(substr(VIPBirthDate,9,2) AS INTEGER)"
                          " between ? and ?"),
           QStringLiteral("CAST(substr(VIPBirthDate,6,2) AS INTEGER)*100+CAST(substr(VIPBirthDate,9,2) AS INTEGER)")},
          {QStringLiteral("select * from P_VIP where VIPNMonth*100+VIPNDay between ? and ?"), QStringLiteral("VIPNMonth*100+VIPNDay")}}},
        // A report grouped by the server, and one group's rows: the report's own statement is the
        // administrator's (its catalogue row); here one over a period of bill lines, as the shipped ones are.
        {QStringLiteral("select %1 from (%2) as qm_report group by %3 order by %3"),
         {{QStringLiteral("\"G_Name\", count(*) as \"qm_rows\", sum(\"Total\") as \"Total\""),
           QStringLiteral("select G_Name, Total from D_YW where YDate >= ? and YDate < ?"), QStringLiteral("\"G_Name\"")}}},
        {QStringLiteral("select * from (%1) as qm_report where %2 %3"),
         {{QStringLiteral("select G_Name, Total from D_YW where YDate >= ? and YDate < ?"), QStringLiteral("\"G_Name\""),
           QStringLiteral("= ?")}}},
    };
    return uses;
}

// C++ string literals of a source, adjacent ones joined, with the line each starts on.
QList<std::pair<QString, int>> literals(const QString &source)
{
    QList<std::pair<QString, int>> out;
    const qsizetype n = source.size();
    int line = 1;
    qsizetype i = 0;
    QString pending;
    int pendingLine = 0;
    bool havePending = false;
    auto flush = [&] {
        if (havePending)
            out.append({pending, pendingLine});
        pending.clear();
        havePending = false;
    };
    while (i < n) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            while (i < n && source[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            i += 2;
            while (i + 1 < n && !(source[i] == u'*' && source[i + 1] == u'/')) {
                if (source[i] == u'\n')
                    ++line;
                ++i;
            }
            i += 2;
            continue;
        }
        if (c == u'\'') {
            ++i;
            while (i < n && source[i] != u'\'') {
                if (source[i] == u'\\')
                    ++i;
                ++i;
            }
            ++i;
            flush();
            continue;
        }
        if (c == u'"') {
            if (!havePending) {
                havePending = true;
                pendingLine = line;
            }
            ++i;
            while (i < n && source[i] != u'"') {
                if (source[i] == u'\\' && i + 1 < n) {
                    const QChar e = source[i + 1];
                    pending += e == u'n' ? QChar(u'\n') : e == u't' ? QChar(u'\t') : e;
                    i += 2;
                    continue;
                }
                pending += source[i++];
            }
            ++i;
            continue;
        }
        // Anything else ends a run of adjacent literals.
        flush();
        ++i;
    }
    flush();
    return out;
}

bool looksLikeSql(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^\\s*(select\\s.*\\sfrom(\\s|$)|update\\s+\\S+\\s+set\\s|insert\\s+into\\s|"
                                                         "delete\\s.*from\\s)"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return shape.match(text).hasMatch();
}

QString planOf(sqlite3 *db, const QString &sql, QString *error)
{
    const QByteArray text = ("EXPLAIN QUERY PLAN " + jet::translate(sql)).toUtf8();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        return {};
    }
    QStringList lines;
    while (sqlite3_step(st) == SQLITE_ROW)
        lines << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    return lines.join(QLatin1Char('\n'));
}

// Steps a statement takes through whole tables when run (its values null), in a transaction rolled back.
int fullScanSteps(sqlite3 *db, const QString &sql)
{
    sqlite3_exec(db, "SAVEPOINT probe", nullptr, nullptr, nullptr);
    const QByteArray text = jet::translate(sql).toUtf8();
    sqlite3_stmt *st = nullptr;
    int steps = -1;
    if (sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
        }
        steps = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "ROLLBACK TO probe; RELEASE probe", nullptr, nullptr, nullptr);
    return steps;
}

// Why a plan is acceptable for a statement, or empty when it scans a big table.
QString scanVerdict(sqlite3 *db, const QString &sql, const QString &plan)
{
    // "SEARCH T" with no index after it is a min() or max() read from every row.
    static const QRegularExpression scanLine(QStringLiteral("^(?:SCAN (\\w+)(.*)|SEARCH (\\w+))$"), QRegularExpression::MultilineOption);
    static const QRegularExpression bareList(QStringLiteral("^\\s*select \\* from \\w+(\\s+order by .*)?\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression contains(QStringLiteral("\\slike\\s+\\?"), QRegularExpression::CaseInsensitiveOption);
    QStringList scans;
    for (auto it = scanLine.globalMatch(plan); it.hasNext();) {
        const auto m = it.next();
        if (BigTables.contains(m.captured(1), Qt::CaseInsensitive) || BigTables.contains(m.captured(3), Qt::CaseInsensitive))
            scans << m.captured(0);
    }
    if (scans.isEmpty())
        return QStringLiteral("no scan");
    // A list's base statement: the first page comes at once, the rest as the grid scrolls.
    if (bareList.match(sql).hasMatch())
        return QStringLiteral("list read a page at a time");
    // A text anywhere in a value is found only by reading every value: from an index, not the rows.
    if (contains.match(sql).hasMatch()
        && std::all_of(scans.cbegin(), scans.cend(), [](const QString &s) { return s.contains(QLatin1String("COVERING INDEX")); }))
        return QStringLiteral("contains-search over an index");
    // "where 1<>1": planned as a scan, ended before its first row.
    if (fullScanSteps(db, sql) == 0)
        return QStringLiteral("reads no row");
    return {};
}

// A shop database with rows in its big tables, so that a statement run to see what it reads has
// something to read; `older`: made before the indexes of the server's upgrade step, and started since.
bool makeDatabase(const QString &path, bool older, SqliteDb *db, QString *error)
{
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(QM_APP_DIR "/template/QMTemplate"), path)) {
        *error = QStringLiteral("no template");
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    if (!db->open(path, SqliteDb::OpenMode::ReadWrite, error))
        return false;
    for (const QString &table : BigTables)
        if (!db->execNative(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)"
                                           " INSERT INTO %1 (Aut_ID) SELECT i FROM n")
                                .arg(table),
                            error))
            return false;
    if (!older)
        return true;
    for (const schemaupgrade::Index &index : schemaupgrade::indexes())
        if (!db->execNative(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index.name)), error))
            return false;
    const schemaupgrade::Outcome outcome = schemaupgrade::run(*db);
    *error = outcome.problems.join(QLatin1Char('\n'));
    return outcome.problems.isEmpty();
}

} // namespace

void TestCounterQueries::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QDir sources(QStringLiteral(QM_SOURCE_DIR "/client"));
    QVERIFY(sources.exists());
    QDirIterator files(sources.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        for (const auto &[text, line] : literals(source))
            if (looksLikeSql(text))
                m_statements.append({text, QStringLiteral("%1:%2").arg(sources.relativeFilePath(path)).arg(line)});
    }
}

void TestCounterQueries::theCollectionFindsTheStatements()
{
    // A few that must be found: joined literals, a statement in a header, one among others.
    QStringList found;
    for (const Statement &s : std::as_const(m_statements))
        found << s.sql;
    QVERIFY(found.contains(QStringLiteral("Select Max(KID) as ICount from D_YW")));
    QVERIFY(std::any_of(found.cbegin(), found.cend(), [](const QString &s) {
        return s.startsWith(QLatin1String("select (select count(distinct YID) from D_YW where BCAut_ID=?) as Bills,"));
    }));
    QVERIFY(found.contains(QStringLiteral("select Aut_ID from P_VIP where %1 = ?")));
    QVERIFY(m_statements.size() > 40);
}

void TestCounterQueries::theCheckCatchesAScan()
{
    SqliteDb db;
    QString error;
    QVERIFY2(makeDatabase(m_dir.filePath(QStringLiteral("check.db")), false, &db, &error), qPrintable(error));
    QVERIFY(db.execNative(QStringLiteral("DROP INDEX D_YW_KID")));
    for (const QString &sql : {QStringLiteral("select * from P_VIP where VIPAdress = ?"),
                               QStringLiteral("select distinct YID, P_VIP from D_YW where YID like ?"),
                               QStringLiteral("update P_VIPMoney set PMemo = ? where SJMoney = ?"),
                               QStringLiteral("Select Max(KID) as ICount from D_YW")}) {
        const QString plan = planOf(db.handle(), sql, &error);
        QVERIFY2(!plan.isEmpty(), qPrintable(error));
        QVERIFY2(scanVerdict(db.handle(), sql, plan).isEmpty(), qPrintable(sql));
    }
}

// A list's first page in a title's order (and the workbench's newest bills first) is read from an
// index in that order, never from a sort of every row: a sort of a million members holds the
// first screen for seconds.
void TestCounterQueries::listOrdersComeFromAnIndex_data()
{
    QTest::addColumn<QString>("sql");
    for (const char *column : {"P_VIP", "VIPName", "VIPMobile", "P_Code", "VIPType", "VIPClass", "VIPStatus", "EFD", "JoinDate",
                               "EndDate", "VIPBirthDate", "VIPRecord"}) {
        QTest::addRow("%s ascending", column) << QStringLiteral("select * from P_VIP order by %1, rowid").arg(QLatin1String(column));
        QTest::addRow("%s descending", column)
            << QStringLiteral("select * from P_VIP order by %1 desc, rowid desc").arg(QLatin1String(column));
    }
    // Narrowed by part of a card number, a name, a mobile or a card code: the column's index is
    // read, not every member.
    for (const char *column : {"P_VIP", "VIPName", "VIPMobile", "P_Code"})
        QTest::addRow("%s containing a text", column)
            << QStringLiteral("select * from P_VIP where rowid in (select rowid from P_VIP where %1 like ? escape '\\') order by rowid")
                   .arg(QLatin1String(column));
    QTest::newRow("the workbench's bills, newest first")
        << QStringLiteral("select * from D_YW where (YDate >= ? and YDate < ? and BID = 1) order by YDate desc, rowid desc");
    QTest::newRow("a card's bill lines, newest first")
        << QStringLiteral("select * from D_YW where VIPAut_ID = ? and YDate >= ? and YDate < ? order by YDate desc, Aut_ID desc");
    QTest::newRow("a card's top-ups, newest first")
        << QStringLiteral("select * from P_VIPMoney where PAut_ID = ? and P_Date >= ? and P_Date < ? order by P_Date desc, Aut_ID desc");
    QTest::newRow("a card's points, newest first")
        << QStringLiteral("select * from P_VIPRecord where PAut_ID = ? and P_Date >= ? and P_Date < ? order by P_Date desc, Aut_ID desc");
}

void TestCounterQueries::listOrdersComeFromAnIndex()
{
    QFETCH(QString, sql);
    for (const bool upgraded : {false, true}) {
        SqliteDb db;
        QString error;
        const QString path = m_dir.filePath(upgraded ? QStringLiteral("order-old.db") : QStringLiteral("order-new.db"));
        if (!QFile::exists(path))
            QVERIFY2(makeDatabase(path, upgraded, &db, &error), qPrintable(error));
        else
            QVERIFY2(db.open(path, SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
        const QString plan = planOf(db.handle(), sql, &error);
        QVERIFY2(!plan.isEmpty(), qPrintable(error));
        QVERIFY2(!plan.contains(QLatin1String("TEMP B-TREE")) && plan.contains(QLatin1String("INDEX")),
                 qPrintable(QStringLiteral("%1 database: %2\n    %3").arg(upgraded ? QStringLiteral("upgraded") : QStringLiteral("new"), sql, plan)));
    }
}

void TestCounterQueries::noCounterStatementScansABigTable_data()
{
    QTest::addColumn<bool>("upgraded");
    QTest::newRow("a database made now") << false;
    QTest::newRow("a database made before, after the server's start") << true;
}

void TestCounterQueries::noCounterStatementScansABigTable()
{
    QFETCH(bool, upgraded);
    SqliteDb db;
    QString error;
    QVERIFY2(makeDatabase(m_dir.filePath(upgraded ? QStringLiteral("old.db") : QStringLiteral("new.db")), upgraded, &db, &error),
             qPrintable(error));

    QStringList failures;
    for (const Statement &s : std::as_const(m_statements)) {
        QList<QString> concrete;
        if (std::any_of(LocalTables.cbegin(), LocalTables.cend(),
                        [&s](const QString &t) { return s.sql.contains(t, Qt::CaseInsensitive); }))
            continue;
        const auto use = std::find_if(templateUses().cbegin(), templateUses().cend(),
                                      [&s](const auto &u) { return u.first == s.sql; });
        if (use != templateUses().cend()) {
            for (const QStringList &names : use->second) {
                QString sql = s.sql;
                if (sql.endsWith(QLatin1Char(' ')))
                    sql += names.value(0);
                for (int i = 0; i < names.size(); ++i)
                    sql.replace(QStringLiteral("%%1").arg(i + 1), names[i]);
                concrete << sql;
            }
        } else if (s.sql.contains(QRegularExpression(QStringLiteral("%[1-9]")))) {
            failures << QStringLiteral("%1: made from names at run time; list its uses in this test: %2").arg(s.where, s.sql);
            continue;
        } else {
            concrete << s.sql;
        }
        for (const QString &sql : std::as_const(concrete)) {
            error.clear();
            const QString plan = planOf(db.handle(), sql, &error);
            if (!error.isEmpty()) {
                failures << QStringLiteral("%1: does not run on the shop database (%2): %3").arg(s.where, error, sql);
                continue;
            }
            if (plan.isEmpty())
                continue;   // reads no table: an insert of values
            if (scanVerdict(db.handle(), sql, plan).isEmpty())
                failures << QStringLiteral("%1: reads a big table from end to end: %2\n    %3")
                                .arg(s.where, sql, QString(plan).replace(QLatin1Char('\n'), QLatin1String("\n    ")));
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestCounterQueries)
#include "tst_counterqueries.moc"
