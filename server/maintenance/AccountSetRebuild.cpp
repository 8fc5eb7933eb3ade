/*
 * Makes a fresh database from the template under a work name, fills it from the old account set
 * and swaps it in under the old name. Column lookups, deletes and the rights merge run over two
 * open connections, while table rows go through a pair of psql processes, so changes made on the
 * connections must be committed before a copy can see them. A failure while the new database is
 * being filled goes through one lambda that drops it. Once the swap has succeeded there is no way
 * back, and a failed recount just reports its message.
 */
#include "AccountSetRebuild.h"

#include "AccountServer.h"
#include "AccountSetActions.h"

#include "common/SqliteDb.h"

#include <QDir>

namespace {

// Lower case because they are compared exactly with the column names PostgreSQL keeps for unquoted
// identifiers. They also go into the SQL unquoted, so an entry must be a plain column name.
const QStringList BooleanRights = {
    QStringLiteral("r_brower"), QStringLiteral("r_add"),      QStringLiteral("r_edit"),  QStringLiteral("r_save"),
    QStringLiteral("r_delete"), QStringLiteral("r_print"),    QStringLiteral("r_editprint"), QStringLiteral("r_execute"),
    QStringLiteral("r_query"),  QStringLiteral("r_out"),      QStringLiteral("r_shenhe"), QStringLiteral("r_fshen"),
    QStringLiteral("r_cred"),   QStringLiteral("r_red"),      QStringLiteral("r_other"),  QStringLiteral("r_type"),
};

// Returns false so that a caller can set the message and leave in one statement. With a detail,
// the message is the text, a line break and the detail.
bool fail(QString *message, const QString &text, const QString &detail = {})
{
    if (message)
        *message = detail.isEmpty() ? text : text + u'\n' + detail;
    return false;
}

// Columns of a table of the public schema, in order; empty when there is no such table.
QStringList columnsOf(PgConnection &db, const QString &table, QString *error, bool identityOnly = false)
{
    QList<QVariantList> rows;
    QString sql = QStringLiteral("select column_name from information_schema.columns "
                                 "where table_schema = 'public' and table_name = ?");
    if (identityOnly)
        sql += QStringLiteral(" and is_identity = 'YES'");
    sql += QStringLiteral(" order by ordinal_position");
    // A failed query gives an empty list just as an absent table does; a caller that must tell
    // them apart clears `error` first and looks at it afterwards.
    if (!db.select(sql, {table}, &rows, error))
        return {};
    QStringList columns;
    for (const QVariantList &row : std::as_const(rows))
        columns << row.first().toString();
    return columns;
}

// Both ends of a copy name the same columns, so values match by name even where the two databases
// order them differently. A column the new table has besides gets its default; one it lacks makes
// the copy fail.
QString psqlCopy(const QString &table, const QStringList &columns, bool out)
{
    QStringList quoted;
    for (const QString &column : columns)
        quoted << AccountServer::quoteIdentifier(column);
    // The three-argument arg() fills the places in one pass, so a "%1" inside a name would not be
    // replaced again.
    return QStringLiteral("COPY public.%1 (%2) %3")
        .arg(AccountServer::quoteIdentifier(table), quoted.join(QStringLiteral(", ")),
             out ? QStringLiteral("TO STDOUT") : QStringLiteral("FROM STDIN"));
}

// -X keeps a personal psqlrc from changing the run, and -w makes psql fail where it would
// otherwise wait for a password.
QStringList psqlArguments(const QString &connection, const QString &command)
{
    return {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-w"), QStringLiteral("-v"),
            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("--dbname=") + connection, QStringLiteral("-c"), command};
}

} // namespace

AccountSetRebuild::AccountSetRebuild(AccountServer &server, const QString &programFolder)
    : m_server(server), m_programFolder(programFolder)
{
}

bool AccountSetRebuild::tableList(const QString &programFolder, QStringList *tables, QString *error)
{
    SqliteDb branding;
    DataPacket rows;
    if (!branding.open(QDir(programFolder).filePath(QStringLiteral("tmp/Temp.db")), SqliteDb::OpenMode::ReadOnly, error)
        || !branding.query(QStringLiteral("select Name from UpGradeTable order by ordernum"), {}, &rows, error))
        return false;
    // Cleared after the query has succeeded, so a failed read leaves the caller's list as it was.
    tables->clear();
    for (const auto &row : std::as_const(rows.rows))
        if (const QString name = row.value(0).toString().trimmed(); !name.isEmpty())
            tables->append(name);
    return true;
}

// Ignores case, so it takes a name as listed or in the lower case that run passes.
bool AccountSetRebuild::keepsTemplateRows(const QString &table)
{
    return table.compare(QLatin1String("B_GoodsDepPrice"), Qt::CaseInsensitive) == 0
           || table.compare(QLatin1String("B_UserDeparment"), Qt::CaseInsensitive) == 0;
}

void AccountSetRebuild::overall(int value, int maximum)
{
    if (onOverall)
        onOverall(value, maximum);
}

void AccountSetRebuild::detail(int value, int maximum)
{
    if (onDetail)
        onDetail(value, maximum);
}

void AccountSetRebuild::log(const QString &line)
{
    if (onLog)
        onLog(line);
}

void AccountSetRebuild::step(Step s, const QString &work)
{
    if (onStep)
        onStep(s, work);
}

// False can also come after the swap, when the recount fails: the rebuilt set is then already in
// place and stays there.
bool AccountSetRebuild::run(const QString &database, bool recountStock, QString *message)
{
    QStringList tables;
    QString error;
    if (!tableList(m_programFolder, &tables, &error))
        return fail(message, QStringLiteral("无法读取修复表清单！"), error);
    // One step for the start and one for the swap besides the tables: with 10 tables the gauge
    // runs from 1 of 12 to 11 after the last table and 12 after the swap.
    const int steps = int(tables.size()) + 2;
    int done = 1;
    overall(done, steps);

    // Kept until run returns, so transfers are held off through the swap and the recount too. The
    // message is already set when this is null.
    const auto heldOff = accountsets::holdOffTransfers(m_server, message);
    if (!heldOff)
        return false;
    const int locks = m_server.lockCount(database, &error);
    if (locks < 0)
        return fail(message, QStringLiteral("无法连接帐套服务器！"), error);
    if (locks > 0)
        return fail(message, QStringLiteral("数据库帐套正在被其它的程序使用，请关闭其它程序！"));

    if (!m_server.ensureTemplate(&error))
        return fail(message, QStringLiteral("帐套模版不存在，请检查！"), error);
    // The work is entered before its database is made, so no database stands under that name
    // without an entry; a failed creation takes the entry back.
    const QString work = m_server.freeWorkName(QString::fromLatin1(AccountServer::WorkPrefix), &error);
    if (work.isEmpty() || !m_server.beginWork(work, database, &error))
        return fail(message, QStringLiteral("修复帐套失败！"), error);
    if (!m_server.createDatabase(work, QString::fromLatin1(AccountServer::TemplateDatabase), &error)) {
        m_server.endWork(work);
        return fail(message, QStringLiteral("修复帐套失败！"), error);
    }
    // From here on a failure drops the new database; the old one is as it was.
    const auto abandon = [&](const QString &text, const QString &why) {
        // The entry is ended only when the drop succeeded; otherwise it stays as the record of a
        // leftover database.
        if (m_server.dropDatabase(work))
            m_server.endWork(work);
        log(why);
        return fail(message, text, why);
    };
    {
        // Both connections live in this block so that they are closed before the swap: PostgreSQL
        // refuses to rename a database that has sessions.
        auto old = m_server.connect(database, &error);
        auto fresh = old ? m_server.connect(work, &error) : nullptr;
        if (!fresh || !fresh->exec(QStringLiteral("CALL MP_ClearAccount1(0)"), {}, &error))
            return abandon(QStringLiteral("修复帐套失败！"), error);
        step(Step::NewDatabaseMade, work);

        const QString oldConnection = m_server.settings().connectionString(database);
        const QString newConnection = m_server.settings().connectionString(work);
        for (const QString &listed : std::as_const(tables)) {
            // The catalogue lookup is case-sensitive, so "B_Goods" has to be asked for as
            // "b_goods"; messages keep the listed spelling.
            const QString table = listed.toLower();
            // Text left from an earlier call would make an absent table look like a failed query
            // below.
            error.clear();
            const QStringList columns = columnsOf(*old, table, &error);
            if (columns.isEmpty()) {
                if (!error.isEmpty())
                    return abandon(QStringLiteral("[%1]").arg(listed), error);
                overall(++done, steps);   // the old set never had it: the template's rows stay
                continue;
            }
            detail(int(columns.size()), int(columns.size()));
            const bool keeps = keepsTemplateRows(table);
            // With user triggers off, the copied rows arrive without side effects; b_user and the
            // tables that keep template rows are loaded with theirs on. DISABLE TRIGGER USER
            // leaves foreign key checks working, so where such keys exist the list must name the
            // referenced table first.
            const bool triggersOff = !keeps && table != QLatin1String("b_user");
            const QString target = AccountServer::quoteIdentifier(table);
            if ((!keeps && !fresh->exec(QStringLiteral("delete from public.%1").arg(target), {}, &error))
                || (triggersOff && !fresh->exec(QStringLiteral("ALTER TABLE public.%1 DISABLE TRIGGER USER").arg(target), {}, &error)))
                return abandon(QStringLiteral("[%1]").arg(listed), error);
            const QString copyIn = psqlCopy(table, columns, false);
            log(QString());
            log(copyIn);
            // psql is a session of its own, so the delete and the trigger change above must not
            // sit in an open transaction: it would not see them and would wait on their locks.
            if (!m_server.runPipe(QStringLiteral("psql"), psqlArguments(oldConnection, psqlCopy(table, columns, true)),
                                  QStringLiteral("psql"), psqlArguments(newConnection, copyIn), &error))
                return abandon(QStringLiteral("[%1]").arg(listed), error);
            // Auto numbers go on after the highest copied one.
            for (const QString &identity : columnsOf(*fresh, table, &error, true)) {
                const QString column = AccountServer::quoteIdentifier(identity);
                // Copying explicit values does not advance the sequence. The false makes the given
                // number the next one handed out: 42 when the highest is 41, and 1 for an empty
                // table. The function parses its first argument as an identifier, hence the quoted
                // table, but takes the column name literally.
                if (!fresh->exec(QStringLiteral("select setval(pg_get_serial_sequence(?, ?), "
                                                "coalesce((select max(%1) from public.%2), 0) + 1, false)")
                                     .arg(column, target),
                                 {QStringLiteral("public.") + target, identity}, &error))
                    return abandon(QStringLiteral("[%1]").arg(listed), error);
            }
            // The failure exits above need not switch triggers on again, as they drop the whole
            // database.
            if (triggersOff && !fresh->exec(QStringLiteral("ALTER TABLE public.%1 ENABLE TRIGGER USER").arg(target), {}, &error))
                return abandon(QStringLiteral("[%1]").arg(listed), error);
            overall(++done, steps);
            step(Step::TableCopied, work);
        }

        // Rights: the template decides which rows exist; the old rows give their values.
        error.clear();
        const QStringList oldColumns = columnsOf(*old, QStringLiteral("b_usermodelright"), &error);
        QStringList rights;
        for (const QString &right : BooleanRights)
            if (oldColumns.contains(right))
                rights << right;
        if (!rights.isEmpty()) {
            QList<QVariantList> rows;
            // The order decides between old rows for the same user and node: the later update
            // wins, so the highest Aut_ID counts.
            if (!old->select(QStringLiteral("select User_ID, iNode, %1 from B_UserModelRight order by Aut_ID")
                                 .arg(rights.join(QStringLiteral(", "))),
                             {}, &rows, &error))
                return abandon(QStringLiteral("修复帐套失败！"), error);
            QStringList assignments;
            for (const QString &right : std::as_const(rights))
                assignments << right + QStringLiteral(" = ?");
            // Updates without inserting, so an old row with no counterpart in the new database
            // changes nothing.
            const QString update = QStringLiteral("update B_UserModelRight set %1 "
                                                  "where lower(User_ID) = lower(?) and lower(iNode) = lower(?)")
                                       .arg(assignments.join(QStringLiteral(", ")));
            if (!fresh->begin(&error))
                return abandon(QStringLiteral("修复帐套失败！"), error);
            int merged = 0;
            for (const QVariantList &row : std::as_const(rows)) {
                // The select gives the keys first, the update wants them last: (U, N, true, false)
                // becomes (true, false, U, N).
                QVariantList values = row.mid(2);
                values << row.value(0).toString() << row.value(1).toString();
                if (!fresh->exec(update, values, &error)) {
                    fresh->rollback();
                    return abandon(QStringLiteral("修复帐套失败！"), error);
                }
                detail(++merged, int(rows.size()));
            }
            if (!fresh->commit(&error))
                return abandon(QStringLiteral("修复帐套失败！"), error);
        }
        step(Step::RightsMerged, work);
        // Numbers handed out before the rebuild (rows cleared since included) are not handed out again.
        if (!accountsets::keepSequencesAhead(*old, *fresh, &error))
            return abandon(QStringLiteral("修复帐套失败！"), error);
    }

    QString warning;
    // The abandon lambda does not fit here, since a swap that failed midway may already have
    // renamed a database.
    if (!m_server.swapIn(database, work, &error, &warning)) {
        // Whatever the failed swap left is sorted out here or by the next action.
        m_server.finishInterruptedWork();
        log(error);
        return fail(message, QStringLiteral("修复帐套失败！"), error);
    }
    if (!warning.isEmpty())
        log(warning);
    overall(++done, steps);
    step(Step::SwappedIn, work);

    if (recountStock) {
        // Connects by the set's own name, which the rebuilt database now carries.
        auto rebuilt = m_server.connect(database, &error);
        int rows = 0;
        if (!rebuilt)
            return fail(message, QStringLiteral("重新核算库存失败！"), error);
        // recountStock gives a complete operator's message, so it is passed on without a heading.
        if (!accountsets::recountStock(*rebuilt, &error, &rows))
            return fail(message, error);
        log(QStringLiteral("重新核算库存：%1 行").arg(rows));
        step(Step::StockRecounted, work);
    }
    overall(steps, steps);
    return true;
}
