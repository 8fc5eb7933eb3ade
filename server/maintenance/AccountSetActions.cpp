/*
 * Makes, deletes, empties, backs up and restores account-set databases, and keeps the catalogue's
 * Account rows in step with them. One transaction cannot span two databases, so create() and
 * remove() order their steps around two notes: the AccountWork record and a comment on the
 * database itself. From these a later call finds what was stopped halfway. remove(), clear() and
 * restore() take the maintenance lock through holdOffTransfers() and keep it until they return.
 * restore() fills a second database, carries the live set's counters over to it and only then
 * swaps it in.
 */
#include "AccountSetActions.h"

#include "common/Password.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace accountsets {

namespace {

// Returns false whatever it is given, so a caller can report and leave in one statement. The
// operator's text comes first and the technical detail, if there is one, on a line below. A null
// `message` is allowed.
bool fail(QString *message, const QString &text, const QString &detail = {})
{
    if (message)
        *message = detail.isEmpty() ? text : text + u'\n' + detail;
    return false;
}

const QString CreateFailed = QStringLiteral("创建帐套出错，请检查帐套名称是否有重复！");
// The comment of an account-set database that is being made or deleted.
const QString UnfinishedMark = QStringLiteral("qm-unfinished");

// With no hook set this is false and the work goes on. Where it is true the caller returns at
// once, without a message and without cleaning up, so that the databases are left as a kill would
// leave them.
bool stopped(const char *step)
{
    return stopAt && stopAt(step);
}

// Sets or clears the mark that dropUnfinished() searches for. Database comments are kept for the
// whole server, so the catalogue connection can write one for another database, and the mark can
// be read without opening the marked one.
bool markUnfinished(AccountServer &server, const QString &database, bool marked, QString *error)
{
    auto catalogue = server.connect(QString::fromLatin1(AccountServer::CatalogueDatabase), error);
    // COMMENT takes a literal, not a bound value, so the mark is spliced in with its quotes; it is
    // a constant of this code. NULL removes the comment.
    const QString comment = marked ? QStringLiteral("'%1'").arg(UnfinishedMark) : QStringLiteral("NULL");
    return catalogue
           && catalogue->exec(QStringLiteral("COMMENT ON DATABASE %1 IS %2").arg(AccountServer::quoteIdentifier(database), comment), {}, error);
}

} // namespace

// Drops the databases that carry the mark, have the account-set prefix and are named by no Account
// row. The last condition protects a set stopped between its listing and the clearing of its mark:
// it is complete, though still marked.
bool dropUnfinished(AccountServer &server, QString *error)
{
    auto catalogue = server.connect(QString::fromLatin1(AccountServer::CatalogueDatabase), error);
    const QString prefix = QString::fromLatin1(AccountServer::DatabasePrefix);
    QList<QVariantList> rows;
    // The prefix is compared with left() and not LIKE, where the '_' of "omtcrm_" would match any
    // character.
    if (!catalogue
        || !catalogue->select(QStringLiteral("select datname from pg_database where shobj_description(oid, 'pg_database') = ? "
                                             "and left(datname, length(?)) = ? and datname not in (select DBName from Account)"),
                              {UnfinishedMark, prefix, prefix}, &rows, error))
        return false;
    catalogue.reset();
    // Stops at the first database that cannot be dropped. That one and those after it keep their
    // mark, so the next call finds them again.
    for (const QVariantList &row : std::as_const(rows))
        if (!server.dropDatabase(row.value(0).toString(), error))
            return false;
    return true;
}

// Returns the message for the first value that fails, or an empty string when the values will do.
// Trimming serves only to detect blank input: create() stores the company and administrator names
// as typed, and the set's name goes to isValidName() untrimmed.
QString refusal(const NewAccountSet &values)
{
    if (values.name.trimmed().isEmpty())
        return QStringLiteral("请输入帐套名称");
    if (values.company.trimmed().isEmpty())
        return QStringLiteral("请输入公司名称");
    if (values.adminName.trimmed().isEmpty())
        return QStringLiteral("请输入管理员名称");
    // An empty administrator password would never verify: the set could not be confirmed again.
    if (values.password.isEmpty())
        return QStringLiteral("请输入管理员密码");
    if (values.password != values.confirmation)
        return QStringLiteral("密码不一致，请检查");
    QString why;
    if (!AccountServer::isValidName(values.name, &why))
        return why;
    return {};
}

// The order is: record, database, mark, contents, catalogue row, mark cleared. Until the row is
// committed a stopped creation can be found by its record or its mark, and afterwards the set is
// whole. A failure after the database is made ends in the clean-up at the bottom, which drops it.
bool create(AccountServer &server, const NewAccountSet &values, QString *message)
{
    if (const QString refused = refusal(values); !refused.isEmpty())
        return fail(message, refused);
    // Hashed before the server is touched, so a failure here leaves nothing to undo.
    const QString hash = password::make(values.password);
    if (hash.isEmpty())
        return fail(message, CreateFailed, QStringLiteral("The password could not be hashed"));
    // The catalogue comes first because dropUnfinished() reads its Account table. The template has
    // to exist by the time createDatabase() copies it.
    QString error;
    // What an earlier action stopped halfway left goes first (when no other action or transfer
    // runs meanwhile; else it waits for the next).
    if (!server.ensureCatalogue(&error) || !server.ensureTemplate(&error) || !dropUnfinished(server, &error))
        return fail(message, CreateFailed, error);
    {
        bool busy = false;
        // Not getting the lock is no error here: the clean-up is skipped and the creation goes on.
        // The lock is released at the end of this block.
        const auto alone = server.holdMaintenanceLock(true, &busy);
        if (alone && !server.finishInterruptedWork(&error))
            return fail(message, CreateFailed, error);
    }

    const QString database = AccountServer::databaseNameFor(values.name);
    bool exists = false;
    if (!server.databaseExists(database, &exists, &error))
        return fail(message, CreateFailed, error);
    // A database of that name that we did not make is never touched, let alone dropped.
    if (exists)
        return fail(message, CreateFailed, QStringLiteral("The database %1 exists already").arg(database));
    // Recorded before it is made: a kill right after leaves a database the record names.
    if (!server.beginWork(database, QString(), &error))
        return fail(message, CreateFailed, error);
    // No database came into being, so there is only the record to take back.
    if (!server.createDatabase(database, QString::fromLatin1(AccountServer::TemplateDatabase), &error)) {
        server.endWork(database);
        return fail(message, CreateFailed, error);
    }
    if (stopped("create.database"))
        return false;

    // Marked until the catalogue names it: a set is listed only once its administrator exists.
    int accountId = 0;
    // The mark can be set only once the database exists; between the two steps the AccountWork
    // record alone accounts for it.
    bool done = markUnfinished(server, database, true, &error);
    if (stopped("create.made"))
        return false;
    {
        // Stays null when marking failed, which lets the chain below fall through with the first
        // error kept. The connection closes with this block, before a failed set is dropped.
        auto set = done ? server.connect(database, &error) : nullptr;
        // The default data and the administrator are committed together, so the set never has one
        // without the other. The administrator gets number 00 and is_Admin = 1, the columns
        // adminLookup() searches by.
        done = set && set->begin(&error) && set->exec(QStringLiteral("CALL MP_CreateDefalut()"), {}, &error)
               && set->exec(QStringLiteral("insert into B_User (U_ID, UserName, Pwd, is_Admin, U_Group) values (?, ?, ?, 1, 0)"),
                            {QStringLiteral("00"), values.adminName, hash}, &error)
               && set->commit(&error);
        if (!done && set)
            set->rollback();
    }
    if (done && stopped("create.filled"))
        return false;
    if (done) {
        // Listed, and no longer a database being made, at once.
        auto catalogue = server.connect(QString::fromLatin1(AccountServer::CatalogueDatabase), &error);
        // The Account row and the removal of the AccountWork record share one transaction.
        // Separately, a kill between them could leave a listed set still recorded as being made,
        // or a finished one with neither row nor record.
        if (catalogue && catalogue->begin(&error)) {
            // A failed insert gives an invalid value, which toInt() turns into 0, so the test
            // below needs no separate error flag.
            accountId = catalogue->scalar(QStringLiteral("insert into Account (A_Name, Company, DBName, is_Pos) values (?, ?, ?, 0) returning A_ID"),
                                          {values.name, values.company, database}, &error)
                            .toInt();
            if (accountId <= 0 || !catalogue->exec(QStringLiteral("delete from AccountWork where Work = ?"), {database}, &error)
                || !catalogue->commit(&error)) {
                catalogue->rollback();
                // The insert may have returned a number, say 7, before the delete or the commit
                // failed. Without this reset `done` would become true for a row that was rolled
                // back.
                accountId = 0;
            }
        }
        done = accountId > 0;
        if (done && stopped("create.listed"))
            return false;
        // If the mark cannot be cleared the row is taken out again, because the clean-up below
        // drops the database and a listed set would then point at nothing.
        if (done && !markUnfinished(server, database, false, &error)) {
            catalogue->exec(QStringLiteral("delete from Account where A_ID = ?"), {accountId});
            done = false;
        }
    }
    // The record is removed only after the drop succeeded; otherwise it must go on naming the
    // leftover database. The drop's error is added below the first one, which holds the cause.
    if (!done) {
        QString dropError;
        if (!server.dropDatabase(database, &dropError))
            error += QStringLiteral("\n") + dropError;
        else
            server.endWork(database);
        return fail(message, CreateFailed, error);
    }
    return true;
}

// Marks the database, removes the row, then drops the database. Stopped after the mark, the set is
// still listed, so dropUnfinished() leaves it alone and it can be deleted again. Stopped after the
// row went, the mark without a row lets the next create() drop it.
bool remove(AccountServer &server, const AccountSet &set, QString *message)
{
    const QString failed = QStringLiteral("删除帐套失败！");
    if (set.isMain)
        return fail(message, QStringLiteral("主数据库不可以删除！"));
    // Held in a local variable to the end of the function, because the lock lives as long as this
    // connection. On null the message has already been filled in.
    const auto heldOff = holdOffTransfers(server, message);
    if (!heldOff)
        return false;
    // Never run inside a transaction: a database cannot be dropped in one. The row goes before the
    // database, so that a set still listed can always be confirmed and deleted again.
    QString error;
    // A row naming a database without the account-set prefix is refused before anything is marked,
    // so a wrong DBName cannot lead to some other database being dropped.
    if (!set.dbName.startsWith(QLatin1String(AccountServer::DatabasePrefix)))
        return fail(message, failed);
    bool exists = false;
    // A database that is already gone is not an error: marking and dropping are skipped and the
    // row is still deleted, so a listing without a database can be cleared away.
    if (!server.databaseExists(set.dbName, &exists, &error) || (exists && !markUnfinished(server, set.dbName, true, &error)))
        return fail(message, failed, error);
    if (stopped("remove.marked"))
        return false;
    {
        auto catalogue = server.connect(QString::fromLatin1(AccountServer::CatalogueDatabase), &error);
        if (!catalogue || !catalogue->exec(QStringLiteral("delete from Account where A_ID = ?"), {set.id}, &error)) {
            // The set stays listed, so its mark is taken off again. The result is ignored in order
            // to report the delete's own error.
            markUnfinished(server, set.dbName, false, nullptr);
            return fail(message, failed, error);
        }
    }
    if (stopped("remove.unlisted"))
        return false;
    if (exists && !server.dropDatabase(set.dbName, &error))
        return fail(message, failed, QStringLiteral("The catalogue row is gone, the database stays until the next create: ") + error);
    return true;
}

// Both updates run in one transaction, so other sessions never see the old main set unmarked with
// no new one in its place. An id that no longer exists updates 0 rows; `marked` is then not 1 and
// the rollback leaves the former main set as it was.
bool setMain(AccountServer &server, int accountId, QString *message)
{
    QString error;
    auto catalogue = server.connect(QString::fromLatin1(AccountServer::CatalogueDatabase), &error);
    int marked = 0;
    const bool done = catalogue && catalogue->begin(&error)
                      && catalogue->exec(QStringLiteral("update Account set is_Pos = 0 where is_Pos <> 0"), {}, &error)
                      && catalogue->exec(QStringLiteral("update Account set is_Pos = 1 where A_ID = ?"), {accountId}, &error, &marked)
                      && (marked == 1 || (error = QStringLiteral("The account set is gone"), false))
                      && catalogue->commit(&error);
    if (!done) {
        if (catalogue)
            catalogue->rollback();
        return fail(message, QStringLiteral("设置主帐套失败！"), error);
    }
    return true;
}

// The procedure's argument runs opposite to the flag: withBaseData true calls MP_ClearAccount(0),
// false calls MP_ClearAccount(1).
bool clear(AccountServer &server, const QString &database, bool withBaseData, QString *message)
{
    const auto heldOff = holdOffTransfers(server, message);
    if (!heldOff)
        return false;
    QString error;
    auto set = server.connect(database, &error);
    // A procedure call cannot be prepared; the argument is the code's own 0 or 1.
    if (!set || !set->exec(QStringLiteral("CALL MP_ClearAccount(%1)").arg(withBaseData ? 0 : 1), {}, &error))
        return fail(message, QStringLiteral("清空数据失败！"), error);
    return true;
}

QString backupFolder(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("BackUp"));
}

// Only the last part of the path is looked at, and a dot anywhere in it counts as an extension:
// "/a.b/shop" becomes "/a.b/shop.jqd", while "shop.bak" and "v1.2" stay as they are. A path ending
// in a slash has no name and is returned unchanged.
QString withBackupExtension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() || name.contains(u'.') ? path : path + QStringLiteral(".jqd");
}

// Returns the path to write to, or an empty string with the message set. An existing file of that
// name is accepted, an existing folder is not.
QString checkedBackupPath(const QString &programFolder, const QString &chosen, QString *message)
{
    Q_UNUSED(programFolder);
    const QString refused = QStringLiteral("备份文件名或文件夹不可用，请重新选择！");
    if (chosen.isEmpty()) {
        fail(message, QStringLiteral("请选择备份文件文件名"));
        return {};
    }
    // Any folder the operator picks (removable media too), as long as it exists: the name is
    // taken with its links resolved, so that what is written is where the operator looked.
    const QFileInfo file(chosen);
    // canonicalFilePath() gives an empty string for a folder that does not exist, which the next
    // test refuses. Only the folder's links are resolved, not a link that the file name itself may
    // be.
    const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (parent.isEmpty() || !QFileInfo(parent).isDir() || file.fileName().isEmpty() || file.fileName() == QLatin1String(".")
        || file.fileName() == QLatin1String("..") || QFileInfo(QDir(parent).filePath(file.fileName())).isDir()) {
        fail(message, refused);
        return {};
    }
    // Control characters, such as a line break or a tab, are legal in file names on some systems
    // but would garble the name wherever it is shown.
    for (QChar c : file.fileName())
        if (c.category() == QChar::Other_Control) {
            fail(message, refused);
            return {};
        }
    return QDir(parent).filePath(file.fileName());
}

// pg_dump's custom format starts with these five bytes; a plain SQL dump does not. A file that is
// missing, unreadable or shorter gives false. Damage further in shows only when pg_restore reads
// it.
bool isArchive(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(5) == "PGDMP";
}

bool backup(AccountServer &server, const QString &database, const QString &file, QString *message)
{
    const QString failed = QStringLiteral("备份失败！");
    // Written beside the target and renamed over it: a failed backup never spoils an older one.
    const QString part = file + QStringLiteral(".part");
    // Clears what a backup stopped earlier may have left under this name.
    QFile::remove(part);
    QString error;
    // --no-password makes pg_dump fail instead of waiting for a prompt nobody would see. --dbname
    // accepts a whole connection string, so host, port and user travel in it too.
    if (!server.runTool(QStringLiteral("pg_dump"),
                        {QStringLiteral("--format=custom"), QStringLiteral("--no-password"), QStringLiteral("--file=") + part,
                         QStringLiteral("--dbname=") + server.settings().connectionString(database)},
                        &error)) {
        QFile::remove(part);
        return fail(message, failed, error);
    }
    // std::rename() is used because QFile::rename() refuses when the target exists. Source and
    // target share a folder, so no data has to be copied between file systems.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()) != 0) {
        QFile::remove(part);
        return fail(message, failed, QStringLiteral("Cannot write %1").arg(file));
    }
    return true;
}

// The return value says whether the question could be answered, `inUse` what the answer is; on
// failure `inUse` is left untouched. The -1 of lockCount() has to be caught first, or it would
// read as not in use.
bool isInUse(AccountServer &server, const QString &database, bool *inUse, QString *message)
{
    QString error;
    const int locks = server.lockCount(database, &error);
    if (locks < 0)
        return fail(message, QStringLiteral("无法连接帐套服务器！"), error);
    *inUse = locks > 0;
    return true;
}

// The archive is checked before the lock is taken, so a wrong file costs nothing. Up to swapIn()
// the set in use is only read, and a failure before that point leaves it as it was.
bool restore(AccountServer &server, const QString &database, const QString &file, QString *message)
{
    const QString failed = QStringLiteral("恢复失败！");
    if (!isArchive(file))
        return fail(message, failed, QStringLiteral("%1 is not a backup of an account set").arg(QFileInfo(file).fileName()));
    const auto heldOff = holdOffTransfers(server, message);
    if (!heldOff)
        return false;
    QString error;
    // Into a new database first: the one in use stays whole until the restored one is complete.
    const QString work = server.freeWorkName(QString::fromLatin1(AccountServer::WorkPrefix), &error);
    // Unlike create(), this passes the live database's name, so that after a kill
    // finishInterruptedWork() knows which set the new database was to replace.
    if (work.isEmpty() || !server.beginWork(work, database, &error))
        return fail(message, failed, error);
    // template0 is the server's pristine template. The archive brings its own tables, which would
    // clash with those of a database copied from the account-set template.
    if (!server.createDatabase(work, QStringLiteral("template0"), &error)) {
        server.endWork(work);
        return fail(message, failed, error);
    }
    // --single-transaction with --exit-on-error makes the restore all or nothing. --no-owner and
    // --no-privileges leave out the backup's roles, which need not exist on this server; the
    // objects belong to the connecting user.
    bool restored = server.runTool(QStringLiteral("pg_restore"),
                                   {QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
                                    QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                                    QStringLiteral("--no-password"),
                                    QStringLiteral("--dbname=") + server.settings().connectionString(work), file},
                                   &error);
    if (restored) {
        // Rows written from now on belong to a generation of their own, and take numbers the set
        // never handed out, whatever the backup remembers. (Closed before the swap renames it.)
        auto live = server.connect(database, &error);
        // Null when either connection failed, so testing `fresh` alone covers both pointers used
        // below.
        auto fresh = live ? server.connect(work, &error) : nullptr;
        // Each step runs only if the one before succeeded, and a failure means the restored
        // database is not swapped in. The to_regclass() test lets a backup without the
        // LinkGeneration table pass.
        restored = fresh && keepSequencesAhead(*live, *fresh, &error) && listBillsToTakeAgain(*live, *fresh, &error)
                   && fresh->exec(QStringLiteral("do $$ begin if to_regclass('linkgeneration') is not null then "
                                                 "delete from LinkGeneration; end if; end $$"),
                                  {}, &error);
    }
    QString warning;
    // swapIn() runs only for a complete restore. The clean-up needs the maintenance lock, which
    // `heldOff` still holds, and it gets no error pointer, so the first cause is what the operator
    // sees.
    if (!restored || !server.swapIn(database, work, &error, &warning)) {
        // Whatever the failed swap left (the old one renamed back, or not) is sorted out here or
        // by the next action.
        server.finishInterruptedWork();
        return fail(message, failed, error);
    }
    return true;
}

// The returned connection is the lock: the caller has to keep it for as long as it works on the
// sets. When the interrupted work cannot be finished, null is returned and the lock goes with
// `held`.
std::unique_ptr<PgConnection> holdOffTransfers(AccountServer &server, QString *message)
{
    bool transferring = false;
    QString error;
    auto held = server.holdMaintenanceLock(true, &transferring, &error);
    if (!held) {
        // `transferring` tells a lock held by the other side, where waiting helps, from a server
        // that cannot be reached.
        fail(message, transferring ? QStringLiteral("总部数据传输正在进行，请稍后再试！") : QStringLiteral("无法连接帐套服务器！"), error);
        return nullptr;
    }
    // What an action stopped outright left is finished before anything else touches the sets.
    if (!server.finishInterruptedWork(&error)) {
        fail(message, QStringLiteral("上次中断的帐套操作无法完成！"), error);
        return nullptr;
    }
    return held;
}

// Reads the counters of `from` and raises those of `to`, never lowering one. With 120 in the live
// set and 100 in the backup, the restored sequence is set to 120; one already at 150 stays.
// Sequences not yet used have a null last_value and are left out.
bool keepSequencesAhead(PgConnection &from, PgConnection &to, QString *error)
{
    QList<QVariantList> rows;
    if (!from.select(QStringLiteral("select sequencename, last_value from pg_sequences where schemaname = 'public' and last_value is not null"),
                     {}, &rows, error))
        return false;
    for (const QVariantList &row : std::as_const(rows)) {
        if (!to.exec(QStringLiteral("select setval(format('public.%I', sequencename)::regclass, ?) from pg_sequences "
                                    "where schemaname = 'public' and sequencename = ? and coalesce(last_value, 0) < ?"),
                     {row.value(1), row.value(0), row.value(1)}, error))
            return false;
    }
    // The bill-number series the same way: a bill number once given out (a requisition sent to
    // headquarters, say) is not given out again for another bill.
    if (!from.select(QStringLiteral("select TableName, LastID from Dit_BillID where TableName is not null"), {}, &rows, error))
        return false;
    for (const QVariantList &row : std::as_const(rows)) {
        if (!to.exec(QStringLiteral("update Dit_BillID set LastID = ? where TableName = ? and LastID < ?"),
                     {row.value(1), row.value(0), row.value(1)}, error))
            return false;
    }
    return true;
}

// Notes in the restored set's LinkRetake the bills that the live set took in and the backup does
// not hold. If the live set has bills 4, 5 and 7 and the restored one only 4, then 5 and 7 are
// listed.
bool listBillsToTakeAgain(PgConnection &live, PgConnection &fresh, QString *error)
{
    QList<QVariantList> rows;
    // Only a set the headquarters link took bills into knows where its bills came from.
    if (!live.select(QStringLiteral("select (select count(*) from information_schema.columns where table_schema = 'public' "
                                    "and table_name = 'l_saleout' and column_name = 'hqaut_id'), to_regclass('public.linkretake') is not null"),
                     {}, &rows, error))
        return false;
    if (rows.value(0).value(0).toInt() == 0)
        return true;
    // Read out now because `rows` is used again for the next query.
    const bool listed = rows.value(0).value(1).toBool();
    // LinkRetake is named only when it exists, since the statement would fail otherwise. Including
    // it keeps bills still waiting from an earlier restore; union drops the duplicates.
    if (!live.select(QStringLiteral("select HQAut_ID from L_SaleOut where HQAut_ID is not null")
                         + (listed ? QStringLiteral(" union select HQAut_ID from LinkRetake") : QString()),
                     {}, &rows, error))
        return false;
    if (rows.isEmpty())
        return true;
    QStringList ids;
    for (const QVariantList &row : std::as_const(rows))
        ids << QString::number(row.value(0).toLongLong());
    // A backup from before the link's tables gets them now, as the link would give them.
    const QVariant ready = fresh.scalar(QStringLiteral("select to_regclass('public.linkretake') is not null"), {}, error);
    // An invalid value means the query failed; a valid false means the table is missing and has to
    // be made.
    if (!ready.isValid())
        return false;
    if (!ready.toBool()) {
        QFile script(QStringLiteral(":/accounts/account-link.sql"));
        if (!script.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("Cannot read the link's tables"));
        if (!fresh.exec(QString::fromUtf8(script.readAll()), {}, error))
            return false;
    }
    // The ids travel as one bound array literal, such as {4,5,7}, which unnest() turns into rows.
    // Entries that came with the backup are passed over by "on conflict do nothing".
    return fresh.exec(QStringLiteral("insert into LinkRetake (HQAut_ID) select T.id from unnest(?::integer[]) as T(id) "
                                     "where not exists (select 1 from L_SaleOut where HQAut_ID = T.id) on conflict do nothing"),
                      {QStringLiteral("{%1}").arg(ids.join(u','))}, error);
}

// Rebuilds S_StoreGoodsSum from what fn_After() computes up to today, in one transaction, so that
// other sessions see the old sums or the new ones but never an emptied table. `rows` is optional
// and is written only on success.
bool recountStock(PgConnection &accountSet, QString *message, int *rows)
{
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    QString error;
    int counted = 0;
    bool done = accountSet.begin(&error);
    const QVariant found = done ? accountSet.scalar(QStringLiteral("select count(*) from fn_After(date '2000-01-01', ?::date) "
                                                                  "where FAmount <> 0"),
                                                   {today}, &error)
                                : QVariant();
    done = done && found.isValid();
    // Without a single non-zero amount the table is not emptied: its rows stay, `counted` remains
    // 0, and only the goods' details are refreshed below.
    if (done && found.toInt() > 0) {
        QString sizes, fromSizes;
        // Builds ", S1, S2 ... , S15" and ", FS1 ... , FS15". insert ... select pairs columns by
        // position, so both lists must keep the same order and length; the leading comma joins
        // them to S_Sum and FAmount.
        for (int i = 1; i <= 15; ++i) {
            sizes += QStringLiteral(", S%1").arg(i);
            fromSizes += QStringLiteral(", FS%1").arg(i);
        }
        done = accountSet.exec(QStringLiteral("delete from S_StoreGoodsSum"), {}, &error)
               && accountSet.exec(QStringLiteral("insert into S_StoreGoodsSum (StoreID, G_ID, CColor, S_Sum%1) "
                                                 "select StoreID, G_ID, CColor, FAmount%2 from fn_After(date '2000-01-01', ?::date) "
                                                 "where FAmount <> 0")
                                      .arg(sizes, fromSizes),
                                  {today}, &error, &counted);
    }
    // The insert fills only keys and amounts, so the descriptive columns are copied from B_Goods
    // by G_ID. Rows whose G_ID is not in B_Goods keep what they had.
    done = done
           && accountSet.exec(QStringLiteral(
                                  "update S_StoreGoodsSum S set G_BarCode = I.G_BarCode, G_Name = I.G_Name, G_Unit = I.G_Unit, "
                                  "G_UnitRate = I.G_UnitRate, TypeID = I.TypeID, CClass = I.CClass, Mertic = I.Mertic, "
                                  "MMark = I.MMark, Season = I.Season, V_ID = I.V_ID, S_ID = I.S_ID, G_PArea = I.G_PArea, "
                                  "G_Manufacturer = I.G_Manufacturer, Price = I.G_Price from B_Goods I where S.G_ID = I.G_ID"),
                              {}, &error)
           && accountSet.commit(&error);
    if (!done) {
        accountSet.rollback();
        return fail(message, QStringLiteral("重新核算库存失败！"), error);
    }
    if (rows)
        *rows = counted;
    return true;
}

// Opens the connection once and returns a function that looks up an administrator's password
// hashes through it. A failed connection is not reported here but at each call.
AdminConfirmation::Lookup adminLookup(AccountServer &server, const QString &database)
{
    // Shared and not unique, so that the returned function can be copied; the connection closes
    // with the last copy.
    std::shared_ptr<PgConnection> set(server.connect(database).release());
    return [set](const QString &number, QStringList *hashes, QString *error) {
        if (!set) {
            if (error)
                *error = QStringLiteral("The account set cannot be reached");
            return false;
        }
        QList<QVariantList> rows;
        // An unknown number, or a user who is not an administrator, gives true with nothing
        // appended. False means only that the lookup itself failed, so the caller can tell the two
        // apart.
        if (!set->select(QStringLiteral("select Pwd from B_User where U_ID = ? and is_Admin = 1"), {number}, &rows, error))
            return false;
        for (const QVariantList &row : std::as_const(rows))
            hashes->append(row.value(0).toString());
        return true;
    };
}

} // namespace accountsets
