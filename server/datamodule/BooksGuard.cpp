/*
 * Checks that what a write changes on cards and shifts is explained by the rows it writes. install
 * puts temporary triggers on the connection; they refuse some rows at once and note others in
 * temporary tables. begin resets the guard's state before a write, and check, called after the
 * write's statements, compares the notes with the stored figures and returns a refusal text, empty
 * when the write may stand. The triggers reach the guard through three SQL functions, which set
 * m_touched and m_refusal or ask about the running statement.
 */
#include "BooksGuard.h"

#include "common/Books.h"
#include "common/SqliteDb.h"
#include "common/StoredMoney.h"
#include "common/WriteRights.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

// What a row does to a card, as the triggers note it.
enum Effect : int {
    StoredValue = 1,   // P_VIPMoney: SJMoney
    Points = 2,        // P_VIPRecord: P_Record
    Redemption = 3,    // P_VIPDHRecord: P_Record, SJMoney
    Referral = 4,      // P_VIPResumeVIP: AddRecord to the card numbered RVIP
    Line = 5,          // D_YW: Total, JRecord, Amount by its VIPType and isPay
};

// The member table is keyed by card, so INSERT OR IGNORE keeps the figures of the first change
// only. The effect table has no key, because one card may have many rows in a write. Its a, b and
// c mean what Effect lists for the kind: for a bill line they are Total, JRecord and Amount, for a
// redemption P_Record and SJMoney.
const char *const Tables = R"(
CREATE TEMP TABLE IF NOT EXISTS qm_books_member (
    id INTEGER PRIMARY KEY, existed INTEGER,
    money REAL, record REAL, userecord REAL, norecord REAL, total REAL, usetimes REAL);
CREATE TEMP TABLE IF NOT EXISTS qm_books_effect (
    member INTEGER, number TEXT, kind INTEGER, sign INTEGER, a REAL, b REAL, c REAL, cardtype TEXT, paid INTEGER);
CREATE TEMP TABLE IF NOT EXISTS qm_books_shift (id INTEGER PRIMARY KEY, handover INTEGER);
)";

const char *const Refused = "本次保存已撤销，没有保存任何数据。";

QString quoted(const QString &text)
{
    // Doubles single quotes so the text stays one SQL literal: a'b becomes 'a''b'.
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Fails the statement with `reason` and notes it, so that the whole write is refused even where a
// failed statement alone would not end it (one change of an apply).
QString raise(const QString &reason)
{
    // The text ends without a semicolon, so a caller can append a WHERE. When that condition is
    // false the SELECT has no row and the function is not called; without a WHERE the refusal is
    // unconditional.
    return QStringLiteral("SELECT qm_books_refuse(%1)").arg(quoted(reason + QString::fromUtf8(Refused)));
}

bool runNative(sqlite3 *db, const QString &sql, QString *error)
{
    // Runs a script of several statements. It stops at the first that fails, and what ran before
    // stays done unless a surrounding transaction is rolled back.
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

// A table's columns with their declared types (upper case), in order.
QList<std::pair<QString, QString>> declaredColumns(sqlite3 *db, const char *table)
{
    // A table that is not in the main schema gives no rows and so an empty list. The callers take
    // empty to mean that the table is not there and make no triggers for it.
    QList<std::pair<QString, QString>> out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, upper(type) FROM pragma_table_info(?1, 'main') ORDER BY cid", -1, &st, nullptr)
        != SQLITE_OK)
        return out;
    sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW)
        out.append({QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))),
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)))});
    sqlite3_finalize(st);
    return out;
}

QStringList columnsOf(sqlite3 *db, const char *table)
{
    QStringList out;
    for (const auto &column : declaredColumns(db, table))
        out << column.first;
    return out;
}

QStringList tablesOf(sqlite3 *db)
{
    QStringList out;
    sqlite3_stmt *st = nullptr;
    // The underscore is a wildcard in LIKE, so it is escaped: sqlite_sequence is left out, while a
    // table named sqlitex would still be listed.
    if (sqlite3_prepare_v2(db, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                           -1, &st, nullptr)
        != SQLITE_OK)
        return out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

QString identifier(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

const char *const BooksTables[] = {"P_VIP", "P_VIPMoney", "P_VIPRecord", "P_VIPDHRecord", "P_VIPResumeVIP", "D_YW", "D_PosBC"};

// Refuses with the first rule of `kinds` the row breaks (each naming the value it found).
QString refuseWrongKind(const QList<BooksGuard::WrongKind> &kinds, const QStringList &conditions)
{
    // conditions must run parallel to kinds. The CASE has no ELSE, but it is reached only when the
    // trigger's WHEN has found one of the same conditions true. quote() shows the kind of the
    // value as well: the text 12 appears as '12', the number as 12. It is cut at 40 characters to
    // keep the message short.
    QString cases;
    for (int i = 0; i < kinds.size(); ++i) {
        const BooksGuard::WrongKind &k = kinds[i];
        cases += QStringLiteral(" WHEN %1 THEN %2 || substr(quote(new.%3), 1, 40) || %4")
                     .arg(conditions[i], quoted(QStringLiteral("%1.%2 %3，不能是 ").arg(k.table, k.column, k.what)), identifier(k.column),
                          quoted(QStringLiteral("。") + QString::fromUtf8(Refused)));
    }
    return QStringLiteral("SELECT qm_books_refuse(CASE%1 END)").arg(cases);
}

// Every column but `except` stays as it was.
QString unchanged(const QStringList &columns, const QStringList &except = {})
{
    // IS, unlike =, treats two NULLs as equal, so a NULL that stays NULL counts as unchanged. With
    // no column left to compare the condition is 1, which is true.
    QStringList same;
    for (const QString &c : columns)
        if (!except.contains(c, Qt::CaseInsensitive))
            same << QStringLiteral("new.\"%1\" IS old.\"%1\"").arg(c);
    return same.isEmpty() ? QStringLiteral("1") : same.join(QStringLiteral(" AND "));
}

QString anyChanged(const QStringList &columns)
{
    // IS NOT also sees a change from or to NULL, where <> would give NULL and miss it. An empty
    // list would give an empty condition, so the callers must pass at least one column.
    QStringList changed;
    for (const QString &c : columns)
        changed << QStringLiteral("new.\"%1\" IS NOT old.\"%1\"").arg(c);
    return changed.join(QStringLiteral(" OR "));
}

QString closedShiftAmong(const QString &ids)
{
    // ids is a comma-separated list of SQL expressions, not of values. A NULL among them matches
    // no shift, so a line without a pick-up shift can be passed as it is.
    return QStringLiteral("EXISTS (SELECT 1 FROM D_PosBC WHERE Aut_ID IN (%1) AND isJB <> 0)").arg(ids);
}

QString countCards()
{
    return quoted(books::CountCard) + u',' + quoted(books::AnnualCard);
}

// The columns of a bill line that book it: to its card, its shift, its bill and its money.
const QStringList &lineBookColumns()
{
    // A change to one of these is refused once a shift of the line is handed over. DitAut_ID is
    // left out on purpose: the check trigger adds it to its watch list but judges it by a rule of
    // its own.
    static const QStringList columns = {
        QStringLiteral("Aut_ID"), QStringLiteral("VIPAut_ID"), QStringLiteral("P_VIP"), QStringLiteral("VIPType"),
        QStringLiteral("isPay"),  QStringLiteral("Total"),     QStringLiteral("Amount"), QStringLiteral("JRecord"),
        QStringLiteral("YPrice"), QStringLiteral("DisCount"),  QStringLiteral("BCAut_ID"), QStringLiteral("YID"),
        QStringLiteral("YDate")};
    return columns;
}

// The columns whose change moves a card's figures.
const QStringList &lineMoneyColumns()
{
    // These must stay the columns that the effect lambda in triggers copies from the row. If one
    // were copied but not listed here, changing it alone would move a card's figures with no note
    // of it.
    static const QStringList columns = {QStringLiteral("VIPAut_ID"), QStringLiteral("P_VIP"), QStringLiteral("VIPType"),
                                        QStringLiteral("isPay"), QStringLiteral("Total"), QStringLiteral("Amount"),
                                        QStringLiteral("JRecord")};
    return columns;
}

struct Movement
{
    const char *table;
    const char *title;
    Effect effect;
    const char *member;   // the card's key column, or null: by number only
    // The column with the card's number, noted beside the key so that checkMembers can find the
    // card when the key is 0 or there is no key column.
    const char *number;
    // The columns noted as a and b, in the order checkMembers hands them to the effect functions;
    // b is null where one amount is enough.
    const char *a;
    const char *b;
};

// A row here makes the insert, update and delete triggers of its table. The referral table has no
// key column, so its card is found by RVIP alone, the links trigger is not made for it, and its
// rows cannot have a key filled in later.
const Movement Movements[] = {
    {"P_VIPMoney", "储值流水", StoredValue, "PAut_ID", "P_VIP", "SJMoney", nullptr},
    {"P_VIPRecord", "积分流水", Points, "PAut_ID", "P_VIP", "P_Record", nullptr},
    {"P_VIPDHRecord", "积分兑换记录", Redemption, "PAut_ID", "P_VIP", "P_Record", "SJMoney"},
    {"P_VIPResumeVIP", "推荐积分记录", Referral, nullptr, "RVIP", "AddRecord", nullptr},
};

QList<BooksGuard::WrongKind> kindsOf(sqlite3 *db)
{
    QList<BooksGuard::WrongKind> out;
    const QString limit = QString::number(books::MoneyLimit);
    const auto add = [&out](const char *table, const QString &column, const QString &what, const QString &condition) {
        // The row stays open as {row} until conditionFor names it, so one rule serves more than
        // one use. arg puts the column in for %1; a condition with a value of its own therefore
        // first puts %1 back as itself, as the money rule does while %2 becomes the limit.
        out.append({QLatin1String(table), column, what, condition.arg(QStringLiteral("{row}.") + identifier(column))});
    };
    // NULL is refused in a BIT column but accepted in a CURRENCY one: typeof gives 'null', which
    // is allowed, and NOT BETWEEN on NULL is not true. Text in a money column is refused even when
    // it looks like a number.
    for (const char *table : BooksTables) {
        for (const auto &[column, declared] : declaredColumns(db, table)) {
            // Read as 0 or not 0 by some, as true or false by others: only 0 and 1 mean one thing.
            if (declared == QLatin1String("BIT"))
                add(table, column, QStringLiteral("只能是 0 或 1"), QStringLiteral("%1 IS NULL OR %1 NOT IN (0, 1)"));
            else if (declared == QLatin1String("CURRENCY"))
                add(table, column, QStringLiteral("必须是 ±%1 以内的金额").arg(limit),
                    QStringLiteral("typeof(%1) NOT IN ('integer', 'real', 'null') OR %1 NOT BETWEEN -%2 AND %2").arg(QStringLiteral("%1"), limit));
        }
    }
    // A line's state, card type and amounts, as the counter and the books read them.
    if (!columnsOf(db, "D_YW").isEmpty()) {
        add("D_YW", QStringLiteral("IOType"), QStringLiteral("只能是 0（处理中）、1（待取）或 2（已取）"),
            QStringLiteral("%1 IS NULL OR %1 NOT IN (0, 1, 2)"));
        QStringList types;
        for (const QString &type : books::cardTypes())
            types << quoted(type);
        add("D_YW", QStringLiteral("VIPType"), QStringLiteral("只能是%1之一").arg(books::cardTypes().join(u'、')),
            QStringLiteral("%1 IS NULL OR %1 NOT IN (%2)").arg(QStringLiteral("%1"), types.join(QStringLiteral(", "))));
        // Here NULL passes, as NULL < 0 is not true. A column may so have two rules, its range and
        // its sign, and the first that is broken gives the message.
        for (const char *column : {"Total", "Amount"})
            add("D_YW", QLatin1String(column), QStringLiteral("不能为负数"), QStringLiteral("%1 < 0"));
    }
    return out;
}

// Builds the script from the tables found at this moment, so a table added later is not watched
// until the triggers are made anew. BEFORE triggers mostly refuse or save old values; the AFTER
// triggers see the row as it was finally stored, with a key the database may have assigned.
QString triggers(sqlite3 *db)
{
    QStringList out;
    // Ends the triggers that note something for check. Those that only refuse go without it, since
    // refuse leaves its reason in m_refusal and check looks at that too.
    const QString touch = QStringLiteral("SELECT qm_books_touched()");

    // A row goes only by a DELETE its statement says: one a conflict clause replaces would pass
    // the delete's rights and watches unseen. Made first, so that this is the reason given.
    const QStringList tables = tablesOf(db);
    // The triggers are numbered because a table's name may hold characters that a bare trigger
    // name cannot.
    for (int i = 0; i < tables.size(); ++i)
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_removal_%1 BEFORE DELETE ON main.%2 WHEN NOT qm_books_deleting(%3) "
                              "BEGIN %4; END")
                   .arg(i)
                   .arg(identifier(tables[i]), quoted(tables[i]),
                        raise(QStringLiteral("表 %1 的行只能用 DELETE 删除：INSERT OR REPLACE、REPLACE INTO 和 UPDATE OR REPLACE "
                                             "会替换掉已有的行，不能这样写入。")
                                  .arg(tables[i])));

    // Values of their kind, judged on what a write sets.
    const QList<BooksGuard::WrongKind> kinds = kindsOf(db);
    // Makes up to two triggers for each table that has rules. An insert is judged on all the
    // rules, an update only on columns whose value changes: a row that already holds isPay = 2 can
    // still get a new YDate, but isPay cannot be set from 0 to 2.
    for (const char *table : BooksTables) {
        QList<BooksGuard::WrongKind> own;
        QStringList inserted, updated, watched;
        for (const BooksGuard::WrongKind &k : kinds) {
            if (k.table != QLatin1String(table))
                continue;
            own << k;
            const QString column = identifier(k.column);
            inserted << k.conditionFor(QStringLiteral("new"));
            updated << QStringLiteral("new.%1 IS NOT old.%1 AND (%2)").arg(column, k.conditionFor(QStringLiteral("new")));
            // Total may come up twice, for its range and its sign; the column list of the trigger
            // needs it once.
            if (!watched.contains(column))
                watched << column;
        }
        if (own.isEmpty())
            continue;
        // WHEN and CASE are built from the same conditions, so whenever the trigger fires the CASE
        // finds a reason to give.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_kinds_%1_insert BEFORE INSERT ON main.%1 WHEN (%2) BEGIN %3; END")
                   .arg(QLatin1String(table), inserted.join(QStringLiteral(") OR (")), refuseWrongKind(own, inserted));
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_kinds_%1_update BEFORE UPDATE OF %2 ON main.%1 WHEN (%3) BEGIN %4; END")
                   .arg(QLatin1String(table), watched.join(u','), updated.join(QStringLiteral(") OR (")), refuseWrongKind(own, updated));
    }
    QStringList figureColumns;
    // The order must match the columns money to usetimes of qm_books_member. The old values go in
    // by position, and checkMembers reads them back in the same order.
    for (const books::FigureColumn &f : books::figureColumns())
        figureColumns << QString::fromLatin1(f.column);

    // The cards: their figures as the write first found them.
    if (!columnsOf(db, "P_VIP").isEmpty()) {
        QStringList old;
        for (const QString &c : figureColumns)
            old << QStringLiteral("old.\"%1\"").arg(c);
        // Saves the figures before the card's first change in the write. If money goes from 100 to
        // 150 and then to 130, the row keeps 100, and the movements must explain 30. The key may
        // not change, because notes and comparison both go by it.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_member_update BEFORE UPDATE OF Aut_ID, %1 ON main.P_VIP BEGIN "
                              "%2 WHERE new.Aut_ID IS NOT old.Aut_ID; "
                              "INSERT OR IGNORE INTO qm_books_member VALUES (old.Aut_ID, 1, %3); %4; END")
                   .arg(figureColumns.join(u','), raise(QStringLiteral("会员卡的内部编号不能修改。")), old.join(u','), touch);
        // A card deleted and made again under its key in one write is judged against what it held.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_member_delete BEFORE DELETE ON main.P_VIP BEGIN "
                              "INSERT OR IGNORE INTO qm_books_member VALUES (old.Aut_ID, 1, %1); %2; END")
                   .arg(old.join(u','), touch);
        // A new card starts from 0 in all its figures, so an opening balance needs a movement like
        // any other change. AFTER, because a key assigned by the database is known only then. For
        // a card deleted and made again the row of the delete stays, with existed = 1, so
        // crediting it counts as a top-up of an old card.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_member_insert AFTER INSERT ON main.P_VIP BEGIN "
                              "INSERT OR IGNORE INTO qm_books_member VALUES (new.Aut_ID, 0, 0, 0, 0, 0, 0, 0); %1; END")
                   .arg(touch);
    }

    // Movements are kept as stored: only a key written as 0 with a new card may be filled in later
    // with that card's key (the card they count for stays the same).
    for (const Movement &m : Movements) {
        const QStringList columns = columnsOf(db, m.table);
        if (columns.isEmpty())
            continue;
        const QString table = QString::fromLatin1(m.table);
        const QString title = QString::fromUtf8(m.title);
        const QString member = m.member ? QStringLiteral("new.\"%1\"").arg(QLatin1String(m.member)) : QStringLiteral("NULL");
        const QString a = QStringLiteral("new.\"%1\"").arg(QLatin1String(m.a));
        const QString b = m.b ? QStringLiteral("new.\"%1\"").arg(QLatin1String(m.b)) : QStringLiteral("NULL");
        QString closed;
        // Only a movement table with a BCAut_ID column ties its rows to a shift; elsewhere closed
        // stays empty and the trigger starts with its INSERT.
        if (columns.contains(QStringLiteral("BCAut_ID"), Qt::CaseInsensitive))
            closed = raise(QStringLiteral("已交班的班次不能再记入充值。"))
                + QStringLiteral(" WHERE new.BCAut_ID IS NOT NULL AND %1; ").arg(closedShiftAmong(QStringLiteral("new.BCAut_ID")));
        // The sign is 1 throughout: a movement is not changed or deleted later, so there is never
        // one to take back. The three NULLs stand for c, cardtype and paid, which only bill lines
        // fill.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_%1_insert AFTER INSERT ON main.%1 BEGIN %2"
                              "INSERT INTO qm_books_effect VALUES (%3, new.\"%4\", %5, 1, %6, %7, NULL, NULL, NULL); %8; END")
                   .arg(table, closed, member, QLatin1String(m.number)).arg(int(m.effect)).arg(a, b, touch);
        QString keep = unchanged(columns);
        if (m.member) {
            const QString key = QLatin1String(m.member);
            // The key may change only from 0 or NULL, and only to the card that bears the row's
            // number. With PAut_ID 0 and number 1001 it may become the key of card 1001 and
            // nothing else. min(Aut_ID) is the same choice the byNumber statement makes, so the
            // movement counts for the same card before and after.
            keep = QStringLiteral("(%1) AND (new.\"%2\" IS old.\"%2\" OR (coalesce(old.\"%2\", 0) = 0 AND new.\"%2\" = "
                                  "(SELECT min(Aut_ID) FROM P_VIP WHERE P_VIP = old.\"%3\")))")
                       .arg(unchanged(columns, {key}), key, QLatin1String(m.number));
        }
        const QString kept = QStringLiteral("%1保存后不能修改或删除，更正请另记一笔。").arg(title);
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_%1_update BEFORE UPDATE ON main.%1 WHEN NOT (%2) BEGIN %3; END")
                   .arg(table, keep, raise(kept));
        // Has no WHEN: a delete of a movement is refused whatever shift it belongs to.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_%1_delete BEFORE DELETE ON main.%1 BEGIN %2; END").arg(table, raise(kept));
    }

    // A movement counts for a card that is there: by its key, or by its number when written as 0
    // with a new card. A top-up is booked to a shift that is there, and credits what was paid.
    for (const Movement &m : Movements) {
        if (!m.member || columnsOf(db, m.table).isEmpty())
            continue;
        const QString table = QString::fromLatin1(m.table);
        // A key that finds a card passes. A key of 7 that finds none is refused even if the number
        // is known, while 0 or NULL passes when the number is known. The card must thus be written
        // before its movements. The SQL names PAut_ID and P_VIP outright, which fits the entries
        // of Movements that have a key column; a new entry with other names would need this text
        // changed.
        QString links = raise(QStringLiteral("%1对应的会员卡不存在。").arg(QString::fromUtf8(m.title)))
            + QStringLiteral(" WHERE NOT EXISTS (SELECT 1 FROM main.P_VIP WHERE Aut_ID = new.PAut_ID) AND (coalesce(new.PAut_ID, 0) <> 0 "
                             "OR NOT EXISTS (SELECT 1 FROM main.P_VIP WHERE P_VIP = new.P_VIP)); ");
        if (m.effect == StoredValue) {
            const auto sign = [](const char *column) {
                // Gives 1, 0 or -1, with NULL as 0. Paid 100 and credited 120 both give 1 and
                // pass, so a bonus is possible; paid 100 and credited -100 give 1 and -1, and paid
                // 0 with 50 credited gives 0 and 1, and both are refused.
                return QStringLiteral("((coalesce(new.%1, 0) > 0) - (coalesce(new.%1, 0) < 0))").arg(QLatin1String(column));
            };
            links += raise(QStringLiteral("充值记入的班次不存在。"))
                + QStringLiteral(" WHERE new.BCAut_ID IS NOT NULL AND NOT EXISTS (SELECT 1 FROM main.D_PosBC WHERE Aut_ID = new.BCAut_ID); ");
            links += raise(books::CreditedSignText) + QStringLiteral(" WHERE %1 <> %2; ").arg(sign("P_Money"), sign("SJMoney"));
        }
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_%1_links BEFORE INSERT ON main.%1 BEGIN %2END").arg(table, links);
    }

    // Bill lines.
    if (!columnsOf(db, "D_YW").isEmpty()) {
        // A line is written for a card that is there, with the card's own type, and booked to
        // shifts that are there.
        const QString card = QStringLiteral("NOT EXISTS (SELECT 1 FROM main.P_VIP WHERE Aut_ID = new.VIPAut_ID)");
        // For a missing card the subquery is NULL and this condition would usually hold too; the
        // check for the card comes first in the triggers so that its reason is the one given.
        const QString type = QStringLiteral("new.VIPType IS NOT (SELECT VIPType FROM main.P_VIP WHERE Aut_ID = new.VIPAut_ID)");
        // A template: the column is put in where it is used. A NULL shift matches no row and so
        // counts as missing, which is right for BCAut_ID; for DitAut_ID the triggers first test
        // for NULL, as a line may have no pick-up payment.
        const QString shift = QStringLiteral("NOT EXISTS (SELECT 1 FROM main.D_PosBC WHERE Aut_ID = new.%1)");
        const QString noCard = raise(QStringLiteral("消费单行对应的会员卡不存在。"));
        const QString otherType = raise(QStringLiteral("消费单行的卡类型必须与会员卡的卡类型相同。"));
        const QString noShift = raise(QStringLiteral("消费单记入的班次不存在。"));
        const QString noPickUpShift = raise(QStringLiteral("取衣收款记入的班次不存在。"));
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_line_links_insert BEFORE INSERT ON main.D_YW BEGIN "
                              "%1 WHERE %2; %3 WHERE %4; %5 WHERE %6; %7 WHERE new.DitAut_ID IS NOT NULL AND %8; END")
                   .arg(noCard, card, otherType, type, noShift, shift.arg(QStringLiteral("BCAut_ID")), noPickUpShift,
                        shift.arg(QStringLiteral("DitAut_ID")));
        // Card and type are judged only when one of them changes. A line whose card has since been
        // deleted or given another type can therefore still have its other columns updated.
        const QString cardChanged = QStringLiteral("(new.VIPAut_ID IS NOT old.VIPAut_ID OR new.VIPType IS NOT old.VIPType)");
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_line_links_update BEFORE UPDATE OF VIPAut_ID, VIPType, BCAut_ID, DitAut_ID "
                              "ON main.D_YW BEGIN %1 WHERE %2 AND %3; %4 WHERE %2 AND %5; "
                              "%6 WHERE new.BCAut_ID IS NOT old.BCAut_ID AND %7; "
                              "%8 WHERE new.DitAut_ID IS NOT old.DitAut_ID AND new.DitAut_ID IS NOT NULL AND %9; END")
                   .arg(noCard, cardChanged, card, otherType, type, noShift, shift.arg(QStringLiteral("BCAut_ID")), noPickUpShift,
                        shift.arg(QStringLiteral("DitAut_ID")));

        const QString closedLine = raise(QStringLiteral("该消费单行属于已交班的班次，不能修改或删除。"));
        const QString closedNew = raise(QStringLiteral("已交班的班次不能再记入消费单或取衣收款。"));
        const QString closedPickUp = raise(QStringLiteral("取衣收款不能记入或移出已交班的班次。"));
        const QString quantity = raise(QStringLiteral("计次卡和包年卡的消费数量不能小于 1。"));
        // Makes the VALUES tuple for one line, in the column order of qm_books_effect. A sign of 1
        // adds the line's effect to its card and -1 takes it back.
        auto effect = [](const char *row, int sign) {
            return QStringLiteral("(%1.VIPAut_ID, %1.P_VIP, %2, %3, %1.Total, %1.JRecord, %1.Amount, %1.VIPType, %1.isPay)")
                .arg(QLatin1String(row)).arg(int(Line)).arg(sign);
        };
        // The quantity is checked only for the two card types of countCards, with a NULL Amount
        // taken as 0 and so refused. A refusal fails the INSERT, and the effect noted below it is
        // then not written.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_line_insert AFTER INSERT ON main.D_YW BEGIN "
                              "%1 WHERE %2; "
                              "%3 WHERE new.VIPType IN (%4) AND coalesce(new.Amount, 0) < 1; "
                              "INSERT INTO qm_books_effect VALUES %5; %6; END")
                   .arg(closedNew, closedShiftAmong(QStringLiteral("new.BCAut_ID, new.DitAut_ID")), quantity, countCards(),
                        effect("new", 1), touch);
        QStringList watched = lineBookColumns();
        watched << QStringLiteral("DitAut_ID");
        // Three rules with different scopes. The booking columns are frozen once an old or new
        // shift of the line is handed over. DitAut_ID looks only at pick-up shifts: a line sold in
        // closed shift 5 can still get DitAut_ID 9 while shift 9 is open, if no booking column
        // changes with it. The quantity is judged only when Amount or VIPType changes.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_line_check BEFORE UPDATE OF %1 ON main.D_YW BEGIN "
                              "%2 WHERE (%3) AND %4; "
                              "%5 WHERE new.DitAut_ID IS NOT old.DitAut_ID AND %6; "
                              "%7 WHERE new.VIPType IN (%8) AND coalesce(new.Amount, 0) < 1 "
                              "AND (new.Amount IS NOT old.Amount OR new.VIPType IS NOT old.VIPType); END")
                   .arg(watched.join(u','), closedLine, anyChanged(lineBookColumns()),
                        closedShiftAmong(QStringLiteral("old.BCAut_ID, new.BCAut_ID, old.DitAut_ID, new.DitAut_ID")),
                        closedPickUp, closedShiftAmong(QStringLiteral("old.DitAut_ID, new.DitAut_ID")), quantity, countCards());
        // UPDATE OF fires when a column is named in SET, even with the same value, so WHEN lets
        // only real changes through. The old line is taken back and the new one added: a line
        // moved from card 3 to card 8 notes -1 for card 3 and 1 for card 8.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_line_update AFTER UPDATE OF %1 ON main.D_YW WHEN %2 BEGIN "
                              "INSERT INTO qm_books_effect VALUES %3, %4; %5; END")
                   .arg(lineMoneyColumns().join(u','), anyChanged(lineMoneyColumns()), effect("old", -1), effect("new", 1), touch);
        // Money taken at pick-up is in a drawer: its line stays, re-washed or not.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_line_delete BEFORE DELETE ON main.D_YW BEGIN "
                              "%1 WHERE %2; %3 WHERE old.DitAut_ID IS NOT NULL; INSERT INTO qm_books_effect VALUES %4; %5; END")
                   .arg(closedLine, closedShiftAmong(QStringLiteral("old.BCAut_ID, old.DitAut_ID")),
                        raise(QStringLiteral("取衣时已收款的消费单行不能删除。")), effect("old", -1), touch);
    }

    // Shifts: a handed-over one stays as it was; a handover is checked against its rows.
    if (const QStringList columns = columnsOf(db, "D_PosBC"); !columns.isEmpty()) {
        const QString closed = raise(QStringLiteral("已交班的班次不能修改或删除。"));
        // An update that writes the same values again is let through; it is the change of any
        // column that is refused, including setting isJB back to 0.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_shift_keep BEFORE UPDATE ON main.D_PosBC "
                              "WHEN old.isJB <> 0 AND NOT (%1) BEGIN %2; END")
                   .arg(unchanged(columns), closed);
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_shift_delete BEFORE DELETE ON main.D_PosBC WHEN old.isJB <> 0 "
                              "BEGIN %1; END")
                   .arg(closed);
        // A shift that becomes handed over here is noted as a handover: only the shift function makes one.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_shift_handover AFTER UPDATE OF isJB, MoneyTotal, BCMoney ON main.D_PosBC "
                              "WHEN new.isJB <> 0 BEGIN INSERT OR IGNORE INTO qm_books_shift VALUES (new.Aut_ID, 0); "
                              "UPDATE qm_books_shift SET handover = 1 WHERE id = new.Aut_ID AND new.isJB IS NOT old.isJB; %1; END")
                   .arg(touch);
        // A shift inserted as already handed over is noted like one closed by an update, so it
        // needs the same right and passes the same cash check.
        out << QStringLiteral("CREATE TEMP TRIGGER qm_books_shift_insert AFTER INSERT ON main.D_PosBC WHEN new.isJB <> 0 "
                              "BEGIN INSERT OR IGNORE INTO qm_books_shift VALUES (new.Aut_ID, 0); "
                              "UPDATE qm_books_shift SET handover = 1 WHERE id = new.Aut_ID; %1; END")
                   .arg(touch);
    }
    return out.join(QStringLiteral(";\n")) + u';';
}

Currency moneyAt(sqlite3_stmt *st, int column)
{
    // NULL counts as no money. storedMoney or later sums may throw when out of range, which
    // checkWrite turns into a refusal.
    return sqlite3_column_type(st, column) == SQLITE_NULL ? Currency() : storedMoney(sqlite3_column_double(st, column));
}

QString textAt(sqlite3_stmt *st, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    return text ? QString::fromUtf8(text) : QString();
}

// A statement of the guard, prepared once and reset after every use.
class Step
{
public:
    explicit Step(sqlite3_stmt *st) : m_st(st) {}
    ~Step()
    {
        // The reset ends the read, so the statement does not stay active on the connection.
        // Clearing the bindings keeps the key of one card or shift from reaching the next use.
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
    sqlite3_stmt *operator->() const { return m_st; }
    operator sqlite3_stmt *() const { return m_st; }
    bool row() { return sqlite3_step(m_st) == SQLITE_ROW; }

private:
    sqlite3_stmt *m_st;
};

// While the guard works, the connection runs as the program: its own statements are not a
// client's (and a statement prepared again after a schema change is authorised again).
class AsProgram
{
public:
    // The present caller is saved before the body switches it, and the destructor puts it back on
    // every way out, exceptions included.
    explicit AsProgram(SqliteDb &db) : m_db(db), m_saved(db.caller()) { db.setCaller(SqliteDb::Caller::Program); }
    ~AsProgram() { m_db.setCaller(m_saved); }

private:
    SqliteDb &m_db;
    SqliteDb::Caller m_saved;
};

} // namespace

struct BooksGuard::Statements
{
    sqlite3_stmt *effects = nullptr;
    sqlite3_stmt *members = nullptr;
    sqlite3_stmt *byNumber = nullptr;
    sqlite3_stmt *card = nullptr;
    sqlite3_stmt *shifts = nullptr;
    sqlite3_stmt *shift = nullptr;
    sqlite3_stmt *takings = nullptr;
    // In the order effects, members, shifts, which clear relies on.
    sqlite3_stmt *clear[3] = {};

    ~Statements()
    {
        // Finalizing a null statement does nothing, so a set that was only partly prepared when
        // install failed can be freed the same way.
        for (sqlite3_stmt *st : {effects, members, byNumber, card, shifts, shift, takings, clear[0], clear[1], clear[2]})
            sqlite3_finalize(st);
    }
};

BooksGuard::BooksGuard(SqliteDb &db) : m_db(db)
{
}

// The SQL functions keep this guard as their user data and the triggers keep calling them, so no
// write may run on the connection after the guard is gone. The statements belong to that
// connection and have to be finalized before it is closed.
BooksGuard::~BooksGuard()
{
    delete m_st;
}

void BooksGuard::touched(sqlite3_context *context, int, sqlite3_value **)
{
    // The guard comes in as user data because SQLite calls a plain static function.
    static_cast<BooksGuard *>(sqlite3_user_data(context))->m_touched = true;
    sqlite3_result_null(context);
}

void BooksGuard::refuse(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    auto *guard = static_cast<BooksGuard *>(sqlite3_user_data(context));
    const auto *text = argc > 0 ? reinterpret_cast<const char *>(sqlite3_value_text(argv[0])) : nullptr;
    const QString reason = text ? QString::fromUtf8(text) : QStringLiteral("账目不符。");
    // The first reason is kept, as later failures may only follow from it. It outlives the failed
    // statement: a caller that carries on after the error still has the whole write refused by
    // check.
    if (guard->m_refusal.isEmpty())
        guard->m_refusal = reason;
    const QByteArray utf8 = reason.toUtf8();
    sqlite3_result_error(context, utf8.constData(), int(utf8.size()));
}

void BooksGuard::deleting(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    auto *guard = static_cast<BooksGuard *>(sqlite3_user_data(context));
    const auto *table = argc > 0 ? reinterpret_cast<const char *>(sqlite3_value_text(argv[0])) : nullptr;
    // Looks at the statement the client is running. A row removed by INSERT OR REPLACE fires the
    // delete trigger as well, but its statement does not delete from the table, so the answer is 0
    // and the trigger refuses.
    sqlite3_result_int(context, guard->m_db.runningStatementDeletes(table) ? 1 : 0);
}

QList<BooksGuard::WrongKind> BooksGuard::wrongKinds(SqliteDb &db)
{
    // These are the rules the kind triggers are made from, read from the present schema; without
    // an open database there are none.
    return db.handle() ? kindsOf(db.handle()) : QList<WrongKind>();
}

// Has to run before the first statement of a write: a reason left from an earlier one would make
// check refuse the new write.
void BooksGuard::begin()
{
    // What a write before noted went with its commit or its rollback.
    m_touched = false;
    m_refusal.clear();
    m_noted = {};
}

bool BooksGuard::install(QString *error)
{
    sqlite3 *db = m_db.handle();
    if (!db) {
        if (error)
            *error = QStringLiteral("the database is not open");
        return false;
    }
    AsProgram program(m_db);
    // None of the functions is marked deterministic. Two act on the guard and the third depends on
    // the running statement, so SQLite must not reuse or precompute a result.
    if (sqlite3_create_function_v2(db, "qm_books_touched", 0, SQLITE_UTF8, this, &BooksGuard::touched, nullptr, nullptr,
                                   nullptr)
            != SQLITE_OK
        || sqlite3_create_function_v2(db, "qm_books_refuse", 1, SQLITE_UTF8, this, &BooksGuard::refuse, nullptr, nullptr,
                                      nullptr)
            != SQLITE_OK
        || sqlite3_create_function_v2(db, "qm_books_deleting", 1, SQLITE_UTF8, this, &BooksGuard::deleting, nullptr, nullptr,
                                      nullptr)
            != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    // Held in memory: the tables live for one write and never reach a disk.
    // A row a conflict clause replaces fires its delete triggers too, the guard's among them.
    if (!runNative(db, QStringLiteral("PRAGMA temp_store = MEMORY; PRAGMA recursive_triggers = ON"), error)
        || !runNative(db, QString::fromLatin1(Tables), error)
        || !runNative(db, triggers(db), error))
        return false;

    // Held locally until the last prepare has succeeded; an early return frees what was prepared
    // and leaves m_st and m_installed as they were.
    auto st = std::make_unique<Statements>();
    const auto prepare = [&](const char *sql, sqlite3_stmt **out) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) == SQLITE_OK)
            return true;
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    };
    // Column 0 is the card's number for messages; the figures follow from column 1 in the order of
    // figureColumns, as checkMembers reads them.
    QString cardSql = QStringLiteral("SELECT P_VIP");
    for (const books::FigureColumn &f : books::figureColumns())
        cardSql += QStringLiteral(", \"%1\"").arg(QLatin1String(f.column));
    cardSql += QStringLiteral(" FROM main.P_VIP WHERE Aut_ID = ?");
    const QByteArray card = cardSql.toUtf8();
    const QByteArray takings = books::ShiftTakingsSql.toUtf8();
    if (!prepare("SELECT member, number, kind, sign, a, b, c, cardtype, paid FROM temp.qm_books_effect", &st->effects)
        || !prepare("SELECT id, existed, money, record, userecord, norecord, total, usetimes FROM temp.qm_books_member",
                    &st->members)
        || !prepare("SELECT min(Aut_ID) FROM main.P_VIP WHERE P_VIP = ?", &st->byNumber)
        || !prepare(card.constData(), &st->card) || !prepare("SELECT id, handover FROM temp.qm_books_shift", &st->shifts)
        || !prepare("SELECT isJB, BCMoney, MoneyTotal FROM main.D_PosBC WHERE Aut_ID = ?", &st->shift)
        || !prepare(takings.constData(), &st->takings) || !prepare("DELETE FROM temp.qm_books_effect", &st->clear[0])
        || !prepare("DELETE FROM temp.qm_books_member", &st->clear[1])
        || !prepare("DELETE FROM temp.qm_books_shift", &st->clear[2]))
        return false;
    delete m_st;
    m_st = st.release();
    m_installed = true;
    return true;
}

QString BooksGuard::check()
{
    // A write that touched no card, movement, bill line or handed-over shift, and had no refusal,
    // costs nothing more than this test.
    if (!m_installed || (!m_touched && m_refusal.isEmpty()))
        return {};
    m_touched = false;
    // Taken before AsProgram switches the caller: the rights asked for in holds are those of the
    // client, not of the program.
    m_caller = m_db.caller();
    AsProgram program(m_db);
    QString refusal = m_refusal;
    m_refusal.clear();
    // A reason from a trigger is final, so the figures are compared only when there is none.
    if (refusal.isEmpty())
        refusal = checkWrite();
    // A refused write is rolled back, its notes with it.
    if (refusal.isEmpty())
        clear();
    return refusal;
}

QString BooksGuard::checkWrite()
{
    // Each value is within the money type's range where it enters; sums of them may not be.
    try {
        // Cards come before shifts, so when both are wrong the card gives the reason.
        QString refusal = checkMembers();
        if (refusal.isEmpty())
            refusal = checkShifts();
        return refusal;
    } catch (const std::exception &) {
        return QStringLiteral("金额超出范围：本次保存涉及的金额或其合计超出了 ±%1 的范围。%2")
            .arg(books::MoneyLimit)
            .arg(QString::fromUtf8(Refused));
    }
}

bool BooksGuard::holds(int code, bool *held, QString *error)
{
    // The return value says whether the rights could be read, held whether the right is there. The
    // callers refuse the write when reading fails instead of taking it as a missing right.
    return m_db.holdsFunction(m_caller, code, held, error);
}

void BooksGuard::clear()
{
    // The counts come from the reading loops of the two checks, so a table that held no rows is
    // not deleted from. This must run after both checks have read their tables.
    const bool noted[3] = {m_noted.effects > 0, m_noted.members > 0, m_noted.shifts > 0};
    for (int i = 0; i < 3; ++i) {
        if (!noted[i])
            continue;
        sqlite3_step(m_st->clear[i]);
        sqlite3_reset(m_st->clear[i]);
    }
    m_noted = {};
}

// Adds up per card what the noted rows account for, then compares it with the difference between
// the card's present figures and those saved before its first change. Both must agree in every
// figure. The comparison is made once for the whole write, so the order of its statements does not
// matter: a card may be updated before or after its movement is inserted.
QString BooksGuard::checkMembers()
{
    // What the write's rows say each card's figures moved by.
    std::map<qint64, books::MemberFigures> expected;
    QSet<qint64> credited;   // cards a new stored-value movement counts for
    {
        Step effects(m_st->effects);
        while (effects.row()) {
            ++m_noted.effects;
            // NULL, as the referral trigger notes it, is treated like 0: the card is then found by
            // its number.
            qint64 key = sqlite3_column_type(effects, 0) == SQLITE_NULL ? 0 : sqlite3_column_int64(effects, 0);
            // Written with a new card as 0, a movement counts for the card of its number.
            if (key == 0) {
                Step byNumber(m_st->byNumber);
                sqlite3_bind_value(byNumber, 1, sqlite3_column_value(effects, 1));
                if (byNumber.row() && sqlite3_column_type(byNumber, 0) != SQLITE_NULL)
                    key = sqlite3_column_int64(byNumber, 0);
            }
            if (key == 0)
                continue;   // counts for no card
            const int kind = sqlite3_column_int(effects, 2);
            if (kind == StoredValue && sqlite3_column_int(effects, 3) > 0)
                credited.insert(key);
            const Currency a = moneyAt(effects, 4);
            books::MemberFigures f;
            switch (kind) {
            case StoredValue: f = books::storedValueEffect(a); break;
            case Points:
            case Referral: f = books::pointsEffect(a); break;
            case Redemption: f = books::redemptionEffect(a, moneyAt(effects, 5)); break;
            case Line:
                f = books::lineEffect(textAt(effects, 7), sqlite3_column_int(effects, 8) != 0, a, moneyAt(effects, 5),
                                      moneyAt(effects, 6));
                break;
            default: continue;
            }
            // A card's first effect starts from zero figures. An updated line comes as two rows,
            // -f for the old and f for the new, so what did not change cancels out.
            expected[key] += sqlite3_column_int(effects, 3) < 0 ? -f : f;
        }
    }
    // The figures each card had when the write first changed them (all 0 for a card it made).
    std::map<qint64, books::MemberFigures> before;
    QSet<qint64> made;   // cards this write made
    {
        Step members(m_st->members);
        while (members.row()) {
            ++m_noted.members;
            if (sqlite3_column_int(members, 1) == 0)
                made.insert(sqlite3_column_int64(members, 0));
            books::MemberFigures f;
            int column = 2;
            for (const books::FigureColumn &c : books::figureColumns())
                f.*c.figure = moneyAt(members, column++);
            before[sqlite3_column_int64(members, 0)] = f;
            // Enters a card that was changed without any movement, with an expected change of
            // zero. Without this, raising its money from 100 to 200 and writing no row for it
            // would not be looked at below.
            expected.try_emplace(sqlite3_column_int64(members, 0));
        }
    }
    // The registration writes a stored-value movement only for the opening balance of a card it
    // makes; crediting a card already there is a top-up.
    if (std::any_of(credited.cbegin(), credited.cend(), [&made](qint64 key) { return !made.contains(key); })) {
        // Either of the two rights is enough, and it is needed only if a credited card was not
        // made in this write. One such card among several new ones is enough to require it.
        bool topUps = false;
        QString error;
        for (const int code : {writerights::TopUp, writerights::BatchTopUp}) {
            bool held = false;
            if (!holds(code, &held, &error))
                return QStringLiteral("读取操作员的权限失败：%1。%2").arg(error, QString::fromUtf8(Refused));
            topUps = topUps || held;
        }
        if (!topUps)
            return QStringLiteral("没有给已有会员卡充值的权限（需要以下功能之一：%1、%2）；%3只能为同一次保存中新建的会员卡记入初始金额。%4")
                .arg(writerights::functionName(writerights::TopUp), writerights::functionName(writerights::BatchTopUp),
                     writerights::functionName(writerights::Members), QString::fromUtf8(Refused));
    }
    for (const auto &[key, moved] : expected) {
        Step card(m_st->card);
        sqlite3_bind_int64(card, 1, key);
        if (!card.row())
            continue;   // the card is gone (deleted, or never made)
        books::MemberFigures now;
        int column = 1;
        for (const books::FigureColumn &c : books::figureColumns())
            now.*c.figure = moneyAt(card, column++);
        // No saved figures means that none of the card's figures was updated, so its change is
        // zero. A movement whose effect is not zero is then refused, as the card was not brought
        // up to date with it.
        const auto found = before.find(key);
        const books::MemberFigures change = found == before.end() ? books::MemberFigures() : now - found->second;
        // Points taken below nothing, by a movement, a refund or a deleted line: refused as the
        // counter refuses them (points already below 0 may still be added to).
        if (change == moved) {
            // Refuses only when the points both fell and are now below 0. From 3 to -2 is refused;
            // from -5 to -3 passes, though still negative, because it rose.
            for (Currency books::MemberFigures::*points : {&books::MemberFigures::pointsEarned, &books::MemberFigures::pointsAvailable})
                if (change.*points < Currency() && now.*points < Currency())
                    return QStringLiteral("会员 %1：%2%3").arg(textAt(card, 0), books::PointsBelowZeroText, QString::fromUtf8(Refused));
            continue;
        }
        // Names the first figure that disagrees, with how much it changed and how much the rows
        // account for; the others are not listed.
        for (const books::FigureColumn &c : books::figureColumns()) {
            if (change.*c.figure == moved.*c.figure)
                continue;
            return QStringLiteral("账目不符：会员 %1 的%2变动了 %3，而本次保存的流水、兑换和消费单只说明了 %4。%5")
                .arg(textAt(card, 0), QString::fromUtf8(c.title), (change.*c.figure).toString(2),
                     (moved.*c.figure).toString(2), QString::fromUtf8(Refused));
        }
    }
    return {};
}

QString BooksGuard::checkShifts()
{
    QList<qint64> ids;
    // One noted handover is enough to require the right, even if the other shifts were only
    // touched.
    bool handover = false;
    {
        Step shifts(m_st->shifts);
        while (shifts.row()) {
            ids << sqlite3_column_int64(shifts, 0);
            handover = handover || sqlite3_column_int(shifts, 1) != 0;
        }
        m_noted.shifts = int(ids.size());
    }
    // A shift is handed over by the shift function; the others only check that it is still open.
    if (handover) {
        bool held = false;
        QString error;
        if (!holds(writerights::Shift, &held, &error))
            return QStringLiteral("读取操作员的权限失败：%1。%2").arg(error, QString::fromUtf8(Refused));
        if (!held)
            return QStringLiteral("没有交班的权限（需要%1功能）。%2").arg(writerights::functionName(writerights::Shift), QString::fromUtf8(Refused));
    }
    // Compares the cash stored at handover with the sum of the shift's own rows, read now, after
    // the write's changes. A line added in the same write as the handover is thus included.
    for (const qint64 id : std::as_const(ids)) {
        books::ShiftTakings takings;
        Currency stored;
        {
            Step shift(m_st->shift);
            sqlite3_bind_int64(shift, 1, id);
            // A shift that is gone or open again by the end of the write has no handover cash to
            // compare.
            if (!shift.row() || sqlite3_column_int(shift, 0) == 0)
                continue;
            takings.openingCash = moneyAt(shift, 1);
            stored = moneyAt(shift, 2);
        }
        {
            Step sums(m_st->takings);
            const QList<QVariant> params = books::shiftTakingsParams(id);
            QList<QByteArray> texts;
            for (int i = 0; i < params.size(); ++i) {
                // Strings are bound as text and all other parameters as 64-bit integers, so a
                // parameter with a fraction would not keep it. SQLite numbers parameters from 1,
                // hence i + 1.
                if (params[i].typeId() == QMetaType::QString) {
                    texts << params[i].toString().toUtf8();
                    sqlite3_bind_text(sums, i + 1, texts.last().constData(), int(texts.last().size()), SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_int64(sums, i + 1, params[i].toLongLong());
                }
            }
            // Without a row there are no sums, and the write is refused instead of taking them as
            // 0.
            if (!sums.row())
                return QStringLiteral("班次 %1 的单据无法合计：%2").arg(id).arg(QString::fromUtf8(sqlite3_errmsg(m_db.handle())));
            // The order of these three columns is set by ShiftTakingsSql; a change there has to be
            // followed here.
            takings.cashSales = moneyAt(sums, 0);
            takings.topUps = moneyAt(sums, 1);
            takings.pickUpPayments = moneyAt(sums, 2);
        }
        const Currency expected = books::expectedCash(takings);
        // The amounts must be equal, with no tolerance: if the rows give 700.00 and MoneyTotal
        // holds 699.99, the handover is refused.
        if (stored != expected)
            return QStringLiteral("账目不符：班次 %1 交班记下的现金为 %2，而本班次的单据合计为 %3（备用金、现金消费、充值收款与取衣收款）。%4")
                .arg(id)
                .arg(stored.toString(2), expected.toString(2), QString::fromUtf8(Refused));
    }
    return {};
}
