/*
 * Runs the PostgreSQL server behind the account sets: settings, connections, the catalogue, the
 * template, replacing one database by another, and the client programs. Statements about whole
 * databases go through the one connection that admin keeps; work inside a database uses a
 * connection of its own, closed when its owner lets go. A replacement is built under a work name
 * and recorded by beginWork; swapIn then renames it into place, and finishInterruptedWork settles
 * from the record whatever a stop left half done. Failures come back as false, null, -1 or an
 * empty value, with the text in the optional error argument.
 */
#include "AccountServer.h"

#include "common/Registry.h"
#include "common/Secrets.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>
#include <QVersionNumber>

namespace {

const QString Driver = QStringLiteral("QPSQL");

// The server's own message comes first; Qt's general text is used when the server gave none, as
// when it could not be reached.
QString sqlError(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

// For statements such as COMMENT ON, which take no bound values. O'Neil becomes 'O''Neil'.
QString literal(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// A value of libpq's key=value form.
QString connValue(const QString &value)
{
    // The quotes let a value be empty or hold spaces; inside them a quote or backslash needs a
    // backslash before it, so a'b becomes 'a\'b'.
    QString quoted;
    for (QChar c : value) {
        if (c == u'\\' || c == u'\'')
            quoted += u'\\';
        quoted += c;
    }
    return u'\'' + quoted + u'\'';
}

// A field of a password file.
QString passField(const QString &value)
{
    // A colon ends a field in that file, so p:w has to be written p\:w, and a backslash is
    // doubled.
    QString escaped;
    for (QChar c : value) {
        if (c == u'\\' || c == u':')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// The result is always false, so a caller can report and return in one statement. A null error
// just drops the text.
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Settings ------------------------------------------------------------------------------------

AccountServerSettings AccountServerSettings::read(const QString &registryPath, QString *error)
{
    // Host, port and user keep the defaults of the structure when the registry has no value for
    // them.
    Registry registry(registryPath);
    const QString key = QString::fromLatin1(RegistryKey);
    AccountServerSettings s;
    s.host = registry.readString(key, QStringLiteral("Host"), s.host);
    s.port = registry.readInteger(key, QStringLiteral("Port"), s.port);
    s.user = registry.readString(key, QStringLiteral("User"), s.user);
    s.toolFolder = registry.readString(key, QStringLiteral("ToolFolder"));
    // The raw text is read as well as the usable password, because only the raw text shows whether
    // it was sealed.
    const QString stored = registry.readString(key, QStringLiteral("Password"));
    QString why;
    // A password that cannot be read does not stop the reading: the settings are returned all the
    // same, and only the text in error tells the caller.
    s.password = secrets::readRegistryValue(registry, key, QStringLiteral("Password"), &why);
    if (!why.isEmpty() && error)
        *error = why;
    // A password typed into the file in clear is sealed at once.
    if (!stored.isEmpty() && !secrets::isProtected(stored)
        && !secrets::writeRegistryValue(registry, key, QStringLiteral("Password"), s.password, &why) && error)
        *error = why;
    return s;
}

bool AccountServerSettings::write(const QString &registryPath, QString *error) const
{
    Registry registry(registryPath);
    const QString key = QString::fromLatin1(RegistryKey);
    // The chain stops at the first value that fails, and those before it stay written. An empty
    // tool folder is not written, so a folder stored earlier remains.
    const bool written = registry.writeString(key, QStringLiteral("Host"), host)
                         && registry.writeInteger(key, QStringLiteral("Port"), port)
                         && registry.writeString(key, QStringLiteral("User"), user)
                         && (toolFolder.isEmpty() || registry.writeString(key, QStringLiteral("ToolFolder"), toolFolder));
    if (!written)
        return setError(error, registry.errorString());
    return secrets::writeRegistryValue(registry, key, QStringLiteral("Password"), password, error);
}

bool AccountServerSettings::menusShown(const QString &registryPath)
{
    // A missing value counts as hidden.
    return Registry(registryPath).readBool(QString::fromLatin1(RegistryKey), QStringLiteral("ShowMenu"), false);
}

QString AccountServerSettings::connectionString(const QString &database) const
{
    // Each value is quoted by connValue, so a database name with a space or quote stays one value.
    // The password is not in the string; programs started by runTool and runPipe find it through
    // PGPASSFILE.
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4 connect_timeout='10'")
        .arg(connValue(host), connValue(QString::number(port)), connValue(user), connValue(database));
}

// Connection ----------------------------------------------------------------------------------

PgConnection::PgConnection(const AccountServerSettings &settings, const QString &database)
    : m_connectionName(QStringLiteral("pg-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_database(database)
{
    // Qt replaces a connection when another is added under the same name, so a fresh UUID lets
    // several exist side by side. Nothing connects yet; that is left to open.
    QSqlDatabase db = QSqlDatabase::addDatabase(Driver, m_connectionName);
    db.setHostName(settings.host);
    db.setPort(settings.port);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    db.setDatabaseName(database);
    // Notices ("already exists, skipping") are no news to anyone here.
    db.setConnectOptions(QStringLiteral("connect_timeout=10;options='-c client_min_messages=warning'"));
}

PgConnection::~PgConnection()
{
    // Closed before it is removed. Qt wants no handle or query of a connection alive at
    // removeDatabase, which is why the class stores the name and fetches a handle for each use.
    close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase PgConnection::database() const
{
    // The false keeps Qt from opening the connection by itself, so open remains the place that
    // connects and reports why it could not.
    return QSqlDatabase::database(m_connectionName, false);
}

bool PgConnection::open(QString *error)
{
    // Asked first, as a missing driver would otherwise show up as a failed connection with a less
    // helpful text. Opening an open connection again is a success.
    if (!QSqlDatabase::isDriverAvailable(Driver))
        return setError(error, QStringLiteral("The PostgreSQL driver of Qt (QPSQL, package libqt6sql6-psql) is not installed"));
    QSqlDatabase db = database();
    if (db.isOpen())
        return true;
    if (!db.open())
        return setError(error, sqlError(db.lastError()));
    return true;
}

bool PgConnection::isOpen() const
{
    return database().isOpen();
}

void PgConnection::close()
{
    QSqlDatabase db = database();
    if (db.isValid() && db.isOpen())
        db.close();
}

bool PgConnection::exec(const QString &sql, const QVariantList &params, QString *error, int *affected)
{
    // A statement with values is prepared, which PostgreSQL allows for a single command only;
    // scripts must therefore come without values. The values fill the question marks in order.
    QSqlQuery query(database());
    bool done;
    if (params.isEmpty()) {
        // Unprepared: a script of several statements runs as one.
        done = query.exec(sql);
    } else {
        done = query.prepare(sql);
        for (const QVariant &value : params)
            query.addBindValue(value);
        done = done && query.exec();
    }
    // Covers both steps: after a failed prepare the execution is skipped and its error is still
    // the last one.
    if (!done)
        return setError(error, sqlError(query.lastError()));
    if (affected)
        *affected = query.numRowsAffected();
    return true;
}

bool PgConnection::select(const QString &sql, const QVariantList &params, QList<QVariantList> *rows, QString *error)
{
    QSqlQuery query(database());
    // Rows are read once from first to last, so Qt need not keep them for going back.
    query.setForwardOnly(true);
    bool done = query.prepare(sql);
    for (const QVariant &value : params)
        query.addBindValue(value);
    done = done && query.exec();
    if (!done)
        return setError(error, sqlError(query.lastError()));
    // Emptied only after the statement succeeded; on failure the caller's list is left as it was.
    rows->clear();
    const int columns = query.record().count();
    while (query.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << query.value(i);
        rows->append(row);
    }
    return true;
}

// An invalid result means either a failure or no row at all; only a failure puts a text into
// error, so a caller who must tell them apart looks there.
QVariant PgConnection::scalar(const QString &sql, const QVariantList &params, QString *error)
{
    QList<QVariantList> rows;
    if (!select(sql, params, &rows, error) || rows.isEmpty() || rows.first().isEmpty())
        return {};
    return rows.first().first();
}

bool PgConnection::begin(QString *error)
{
    QSqlDatabase db = database();
    return db.transaction() || setError(error, sqlError(db.lastError()));
}

bool PgConnection::commit(QString *error)
{
    QSqlDatabase db = database();
    if (db.commit())
        return true;
    // Read before the rollback, which could replace the last error with its own.
    const QString why = sqlError(db.lastError());
    db.rollback();
    return setError(error, why);
}

void PgConnection::rollback()
{
    database().rollback();
}

// Server --------------------------------------------------------------------------------------

AccountServer::AccountServer(AccountServerSettings settings) : m_settings(std::move(settings)) {}

AccountServer::~AccountServer() = default;

QString AccountServer::quoteIdentifier(const QString &name)
{
    // Names of databases cannot be bound as values. Quoting keeps upper and lower case apart and
    // allows the minus signs and non-Latin letters that isValidName accepts; a"b becomes "a""b".
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

bool AccountServer::isValidName(const QString &name, QString *why)
{
    // What remains for the set's name once the prefix has taken its share of the identifier.
    const int room = MaxIdentifierBytes - int(qstrlen(DatabasePrefix));
    if (name.trimmed().isEmpty())
        return setError(why, QStringLiteral("请输入帐套名称"));
    // Goes by UTF-16 units, so a character stored as a surrogate pair is refused: neither half
    // counts as a letter.
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-'))
            return setError(why, QStringLiteral("帐套名称只能由文字、字母、数字、下划线和减号组成！"));
    }
    // The limit counts bytes in UTF-8, not characters: five Chinese characters take 15 of them.
    if (name.toUtf8().size() > room)
        return setError(why, QStringLiteral("帐套名称太长！"));
    return true;
}

QString AccountServer::databaseNameFor(const QString &accountSetName)
{
    return QString::fromLatin1(DatabasePrefix) + accountSetName;
}

QString AccountServer::freeWorkName(const QString &prefix, QString *error)
{
    // The time makes a clash unlikely and a suffix resolves one. The name is free only at the
    // moment of the check, nothing reserves it; an empty result is a failure.
    const QString stem = prefix + QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss"));
    QString name = stem;
    // The first pass tests the bare stem, the next stem_2, and the last, at n = 99, stem_98; after
    // that it gives up.
    for (int n = 2; n < 100; ++n) {
        bool exists = false;
        if (!databaseExists(name, &exists, error))
            return {};
        if (!exists)
            return name;
        name = QStringLiteral("%1_%2").arg(stem).arg(n);
    }
    setError(error, QStringLiteral("No free database name after %1").arg(stem));
    return {};
}

// The caller owns the connection; null means it could not be opened and error says why.
std::unique_ptr<PgConnection> AccountServer::connect(const QString &database, QString *error) const
{
    auto connection = std::make_unique<PgConnection>(m_settings, database);
    if (!connection->open(error))
        return nullptr;
    return connection;
}

PgConnection *AccountServer::admin(QString *error)
{
    // The pointer stays owned by m_admin, so callers use it at once and do not keep it: a later
    // call may replace a connection that was closed.
    if (m_admin && m_admin->isOpen())
        return m_admin.get();
    // The maintenance database; a server without one still has template1.
    QString why;
    // The first failure goes to why and not to error, so a success with template1 leaves no error
    // text behind.
    m_admin = connect(QStringLiteral("postgres"), &why);
    if (!m_admin)
        m_admin = connect(QStringLiteral("template1"), error);
    if (!m_admin && error && error->isEmpty())
        *error = why;
    return m_admin.get();
}

QStringList AccountServer::schemaFiles()
{
    // schemaText joins the files in this order and makeTemplate runs them as one script, so what a
    // file builds on has to stand before it. A changed order also changes the mark in
    // ensureTemplate and leads to a new template.
    return {QStringLiteral(":/accounts/account-tables.sql"), QStringLiteral(":/accounts/account-link.sql"),
            QStringLiteral(":/accounts/account-procedures.sql"), QStringLiteral(":/accounts/account-template.sql")};
}

QString AccountServer::schemaText(QString *error)
{
    QString text;
    for (const QString &path : schemaFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            setError(error, QStringLiteral("Cannot read %1").arg(path));
            return {};
        }
        // The line break keeps a file that ends in a line comment from swallowing the first line
        // of the next. Callers take an empty result as failure.
        text += QString::fromUtf8(file.readAll()) + u'\n';
    }
    return text;
}

bool AccountServer::ensureCatalogue(QString *error)
{
    const QString catalogue = QString::fromLatin1(CatalogueDatabase);
    bool exists = false;
    if (!databaseExists(catalogue, &exists, error))
        return false;
    if (!exists && !createDatabase(catalogue, QStringLiteral("template0"), error))
        return false;
    QFile file(QStringLiteral(":/accounts/account-catalogue.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return setError(error, QStringLiteral("Cannot read the catalogue schema"));
    auto connection = connect(catalogue, error);
    // The script runs on every call, also over a catalogue that already exists, so its statements
    // must bear being repeated.
    return connection && connection->exec(QString::fromUtf8(file.readAll()), {}, error);
}

bool AccountServer::makeTemplate(const QString &name, const QString &mark, QString *error)
{
    const QString schema = schemaText(error);
    if (schema.isEmpty())
        return false;
    // On failure nothing is dropped: the database may not have been made by this call.
    if (!createDatabase(name, QStringLiteral("template0"), error))
        return false;
    bool made = false;
    {
        // The block closes the connection at its end; PostgreSQL neither renames nor copies a
        // database that has a session on it. The schema goes in as one transaction, so a script
        // that fails halfway leaves nothing of itself.
        auto connection = connect(name, error);
        made = connection && connection->begin(error) && connection->exec(schema, {}, error) && connection->commit(error);
    }
    PgConnection *server = made ? admin(error) : nullptr;
    // The mark comes last, so a database that carries it holds the complete schema.
    made = server && server->exec(QStringLiteral("COMMENT ON DATABASE %1 IS %2").arg(quoteIdentifier(name), literal(mark)), {}, error);
    if (!made) {
        // Called without error, so the text of the first failure is the one the caller sees.
        dropDatabase(name);
        return false;
    }
    return true;
}

bool AccountServer::ensureTemplate(QString *error)
{
    const QString schema = schemaText(error);
    if (schema.isEmpty())
        return false;
    // The mark is a hash of the whole schema text: the same scripts give the same mark and the
    // template is kept, a single changed character gives another and it is rebuilt.
    const QString mark = QStringLiteral("qm-template ")
                         + QString::fromLatin1(QCryptographicHash::hash(schema.toUtf8(), QCryptographicHash::Sha256).toHex());
    PgConnection *server = admin(error);
    if (!server)
        return false;
    const QString templ = QString::fromLatin1(TemplateDatabase);
    QList<QVariantList> rows;
    // The mark is stored as the database's comment. No row means there is no template yet; a
    // template without a comment gives null, which does not match and is replaced.
    if (!server->select(QStringLiteral("select shobj_description(oid, 'pg_database') from pg_database where datname = ?"),
                        {templ}, &rows, error))
        return false;
    if (!rows.isEmpty() && rows.first().first().toString() == mark)
        return true;
    // A new program brings a new template; it is made aside and takes the old one's place.
    const QString work = freeWorkName(QString::fromLatin1(WorkPrefix), error);
    if (work.isEmpty() || !makeTemplate(work, mark, error))
        return false;
    // With no template in place a rename is enough. The comma expression drops the work database
    // and still yields false.
    if (rows.isEmpty())
        return renameDatabase(work, templ, error) || (dropDatabase(work), false);
    // Not passed on: a replaced template that could not be dropped does not hinder the new one. No
    // beginWork came before, so swapIn finds no record to update here.
    QString warning;
    if (!swapIn(templ, work, error, &warning))
        return dropDatabase(work), false;
    return true;
}

bool AccountServer::listAccountSets(QList<AccountSet> *sets, QString *error)
{
    auto catalogue = connect(QString::fromLatin1(CatalogueDatabase), error);
    QList<QVariantList> rows;
    // The backslash makes the underscore an ordinary character; bare, it would match any one
    // character in a LIKE pattern.
    if (!catalogue
        || !catalogue->select(QStringLiteral("select A_ID, A_Name, Company, DBName, is_Pos from Account "
                                             "where DBName like 'omtcrm\\_%' order by A_ID"),
                              {}, &rows, error))
        return false;
    sets->clear();
    for (const QVariantList &row : std::as_const(rows))
        sets->append({row[0].toInt(), row[1].toString(), row[2].toString(), row[3].toString(), row[4].toInt() == 1});
    return true;
}

std::optional<AccountSet> AccountServer::mainAccountSet(QString *error)
{
    // If more than one set is marked as main, the one with the lowest A_ID wins, because the list
    // is sorted by it. No main set returns nothing and leaves error alone.
    QList<AccountSet> sets;
    if (!listAccountSets(&sets, error))
        return std::nullopt;
    for (const AccountSet &set : std::as_const(sets))
        if (set.isMain)
            return set;
    return std::nullopt;
}

std::unique_ptr<PgConnection> AccountServer::connectMainAccountSet(QString *error)
{
    // A text of its own tells a failed reading, which fills it, from a catalogue without a main
    // set, which leaves it empty.
    QString why;
    const auto set = mainAccountSet(&why);
    if (!set) {
        setError(error, why.isEmpty() ? QStringLiteral("No main account set") : why);
        return nullptr;
    }
    return connect(set->dbName, error);
}

bool AccountServer::databaseExists(const QString &database, bool *exists, QString *error)
{
    PgConnection *server = admin(error);
    if (!server)
        return false;
    QString why;
    // count(*) gives a row even when nothing matches, so an invalid value can only be a failure;
    // exists is written only on success. The name is compared with its case, as quoteIdentifier
    // creates it.
    const QVariant found = server->scalar(QStringLiteral("select count(*) from pg_database where datname = ?"), {database}, &why);
    if (!found.isValid())
        return setError(error, why);
    *exists = found.toInt() > 0;
    return true;
}

bool AccountServer::createDatabase(const QString &database, const QString &templateDatabase, QString *error)
{
    PgConnection *server = admin(error);
    if (!server)
        return false;
    // PostgreSQL refuses CREATE DATABASE inside a transaction and needs the template free of other
    // sessions. Encoding and sorting can be chosen freely only from template0; a copy of another
    // template takes over what that one has.
    QString sql = QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(quoteIdentifier(database), quoteIdentifier(templateDatabase));
    // Fresh ones are UTF-8 whatever the cluster's default; the C rules sort and compare the same everywhere.
    if (templateDatabase == QLatin1String("template0"))
        sql += QStringLiteral(" ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
    return server->exec(sql, {}, error);
}

bool AccountServer::dropDatabase(const QString &database, QString *error)
{
    PgConnection *server = admin(error);
    // FORCE ends the sessions still on the database, and IF EXISTS makes a missing one a success,
    // so recovery can repeat a drop.
    return server && server->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(quoteIdentifier(database)), {}, error);
}

bool AccountServer::renameDatabase(const QString &from, const QString &to, QString *error)
{
    // The rename goes through the admin connection because a session cannot rename the database it
    // is connected to.
    PgConnection *server = admin(error);
    if (!server)
        return false;
    const QString sql = QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(quoteIdentifier(from), quoteIdentifier(to));
    QString why;
    // A program may connect again between ending the sessions and the rename: once more then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Zero ended sessions is fine, only a negative count is a failure. After three refused
        // renames the last refusal is reported.
        if (terminateSessions(from, &why) < 0)
            return setError(error, why);
        if (server->exec(sql, {}, &why))
            return true;
    }
    return setError(error, why);
}

std::unique_ptr<PgConnection> AccountServer::holdMaintenanceLock(bool exclusive, bool *busy, QString *error)
{
    *busy = false;
    // The link only runs over a main account set, so the catalogue is there already.
    if (exclusive && !ensureCatalogue(error))
        return nullptr;
    // The lock belongs to this session and ends with it, so the caller must keep the returned
    // connection for as long as the work lasts. Advisory locks count per database, which is why
    // shared and exclusive holders both connect to the catalogue.
    auto holder = connect(QString::fromLatin1(CatalogueDatabase), error);
    if (!holder)
        return nullptr;
    // The try functions answer at once instead of waiting. Any number of shared holders go
    // together; an exclusive one needs to be alone.
    const QVariant taken = holder->scalar(exclusive ? QStringLiteral("select pg_try_advisory_lock(?)")
                                                    : QStringLiteral("select pg_try_advisory_lock_shared(?)"),
                                          {MaintenanceLockKey}, error);
    if (!taken.isValid())
        return nullptr;
    // A null result with busy set means another session holds the lock; a null result without it
    // is an error.
    if (!taken.toBool()) {
        *busy = true;
        return nullptr;
    }
    return holder;
}

int AccountServer::lockCount(const QString &database, QString *error)
{
    PgConnection *server = admin(error);
    if (!server)
        return -1;
    QString why;
    // Locks on objects shared by the whole server carry no database of their own and fall out of
    // the join; the asking session is left out too.
    const QVariant count = server->scalar(QStringLiteral("select count(*) from pg_locks l "
                                                         "join pg_database d on d.oid = l.database "
                                                         "join pg_stat_activity a on a.pid = l.pid "
                                                         "where d.datname = ? and l.pid <> pg_backend_pid()"),
                                          {database}, &why);
    // The error text is set, then -1 is the result, which no count can be.
    if (!count.isValid())
        return setError(error, why), -1;
    return count.toInt();
}

int AccountServer::terminateSessions(const QString &database, QString *error)
{
    PgConnection *server = admin(error);
    if (!server)
        return -1;
    // In the select list, not the filter: a filter may be tried on rows of other databases first.
    // Each call waits up to 5 s for its session to be gone, so the next statement finds the
    // database free.
    QList<QVariantList> rows;
    if (!server->select(QStringLiteral("select pg_terminate_backend(pid, 5000) from pg_stat_activity "
                                       "where datname = ? and pid <> pg_backend_pid()"),
                        {database}, &rows, error))
        return -1;
    // The number of sessions found, whatever each call answered; -1 stands for a failure.
    return int(rows.size());
}

bool AccountServer::swapIn(const QString &live, const QString &fresh, QString *error, QString *warning)
{
    // The live database is renamed aside, the fresh one takes its name, and then the old one is
    // dropped. Until that drop the old data still exists under the aside name.
    const QString aside = freeWorkName(QString::fromLatin1(AsidePrefix), error);
    if (aside.isEmpty())
        return false;
    // Recorded first: from the first rename on, a kill leaves the set's name without a database
    // until finishInterruptedWork carries the swap through.
    if (!ensureCatalogue(error))
        return false;
    auto catalogue = connect(QString::fromLatin1(CatalogueDatabase), error);
    // Stays 0 when no beginWork recorded this pair; then there is no record to remove at the end
    // either.
    int journaled = 0;
    if (!catalogue
        || !catalogue->exec(QStringLiteral("update AccountWork set Aside = ? where Work = ? and Live = ?"), {aside, fresh, live}, error, &journaled))
        return false;
    if (!renameDatabase(live, aside, error))
        return false;
    // When the hook returns true the method leaves at this point without putting anything back,
    // the state a kill would leave.
    if (stopAt && stopAt("swap.aside"))
        return false;
    // If the second rename fails, the old database gets its name back. If that fails as well, the
    // message says under which name the data now lies.
    if (!renameDatabase(fresh, live, error)) {
        QString back;
        if (!renameDatabase(aside, live, &back) && error)
            *error += QStringLiteral("\nThe data stays in the database %1: %2").arg(aside, back);
        return false;
    }
    if (stopAt && stopAt("swap.named"))
        return false;
    // From here on the swap has succeeded: whatever goes wrong is a warning, and the result is
    // true.
    QString why;
    if (!dropDatabase(aside, &why)) {
        // The record stays: the next action drops the replaced database.
        if (warning)
            *warning = QStringLiteral("The replaced database stays as %1: %2").arg(aside, why);
        return true;
    }
    // The record goes only after the old database is gone, since finishInterruptedWork learns the
    // aside name from it.
    if (journaled > 0 && !endWork(fresh, &why) && warning)
        *warning = why;
    return true;
}

bool AccountServer::beginWork(const QString &work, const QString &live, QString *error)
{
    auto catalogue = connect(QString::fromLatin1(CatalogueDatabase), error);
    // An empty live name is stored as null and marks a new set, one that replaces nothing. Aside
    // is left for swapIn to fill.
    return catalogue
           && catalogue->exec(QStringLiteral("insert into AccountWork (Work, Live) values (?, ?)"),
                              {work, live.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(live)}, error);
}

bool AccountServer::endWork(const QString &work, QString *error)
{
    auto catalogue = connect(QString::fromLatin1(CatalogueDatabase), error);
    // Deleting a record that is not there is no error.
    return catalogue && catalogue->exec(QStringLiteral("delete from AccountWork where Work = ?"), {work}, error);
}

bool AccountServer::finishInterruptedWork(QString *error)
{
    auto catalogue = connect(QString::fromLatin1(CatalogueDatabase), error);
    QList<QVariantList> records;
    // The fourth column tells whether the catalogue already lists the work database as an account
    // set; only records of new sets use it.
    if (!catalogue
        || !catalogue->select(QStringLiteral("select W.Work, W.Live, W.Aside, exists (select 1 from Account A where A.DBName = W.Work) "
                                             "from AccountWork W order by W.Work"),
                              {}, &records, error))
        return false;
    for (const QVariantList &record : std::as_const(records)) {
        const QString work = record.value(0).toString();
        const QString live = record.value(1).toString();
        const QString aside = record.value(2).toString();
        // These three tell how far a swap came: after the first rename live is missing while work
        // and aside exist; after the second live and aside exist and work is missing; after the
        // drop only live is left, and just the record has to go.
        bool workThere = false, liveThere = false, asideThere = false;
        if (!databaseExists(work, &workThere, error) || (!live.isEmpty() && !databaseExists(live, &liveThere, error))
            || (!aside.isEmpty() && !databaseExists(aside, &asideThere, error)))
            return false;
        bool done = true;
        if (live.isEmpty()) {
            // A new set: whole once its catalogue row lists it, else never finished.
            if (!record.value(3).toBool() && workThere)
                done = dropDatabase(work, error);
        } else if (aside.isEmpty() || (liveThere && workThere)) {
            // The swap had not begun: the set is as it was.
            if (workThere)
                done = dropDatabase(work, error);
        } else if (!liveThere) {
            // Renamed aside, the new one not yet in its place: the new one is whole, it takes the
            // name; only with it gone does the old one take its name back.
            if (workThere)
                done = renameDatabase(work, live, error) && (!asideThere || dropDatabase(aside, error));
            else if (asideThere)
                done = renameDatabase(aside, live, error);
            else
                return setError(error, QStringLiteral("The account set %1 has no database left").arg(live));
        } else if (asideThere) {
            // Swapped; the replaced one was still to be dropped.
            done = dropDatabase(aside, error);
        }
        // The record is deleted only once its databases are settled. A failure ends the pass, and
        // the next call finds this record and the following ones still there.
        if (!done || !catalogue->exec(QStringLiteral("delete from AccountWork where Work = ?"), {work}, error))
            return false;
    }
    return true;
}

// Client programs -----------------------------------------------------------------------------

QString AccountServer::toolPath(const QString &program) const
{
    // A folder from the settings is taken as it is, without looking whether the program is there.
    if (!m_settings.toolFolder.isEmpty())
        return QDir(m_settings.toolFolder).filePath(program);
    // Debian keeps each server version's programs apart; the newest reads every older server.
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    // Versions compare by number: as text 9.6 would sort after 16. A folder whose name is no
    // version gives a null number, which is not greater than the starting one and is passed over.
    QVersionNumber best;
    QString found;
    for (const QString &version : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString candidate = versions.filePath(version + QStringLiteral("/bin/") + program);
        const QVersionNumber number = QVersionNumber::fromString(version);
        if (QFileInfo(candidate).isExecutable() && number > best) {
            best = number;
            found = candidate;
        }
    }
    if (!found.isEmpty())
        return found;
    // Last comes the search path; failing that the bare name is returned, so that the start fails
    // with a message naming the program.
    const QString onPath = QStandardPaths::findExecutable(program);
    return onPath.isEmpty() ? program : onPath;
}

namespace {

// The environment of a client program: nothing of the caller's PG* settings, the password in a
// file only the server's user can read.
struct ToolEnvironment
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A member, because the file is deleted with the object and must outlast the programs that
    // read it.
    QTemporaryFile passFile;

    bool prepare(const AccountServerSettings &settings, QString *error)
    {
        // keys() returns a list of its own, so removing entries during the loop is fine. A
        // leftover PGHOST or PGPASSWORD would otherwise steer the program past these settings.
        for (const QString &name : env.keys())
            if (name.startsWith(QLatin1String("PG")))
                env.remove(name);
        if (settings.password.isEmpty())
            return true;
        if (!passFile.open())
            return setError(error, QStringLiteral("Cannot make a password file: %1").arg(passFile.errorString()));
        // libpq ignores a password file that group or others may read.
        passFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The four stars match any host, port, database and user.
        passFile.write(QStringLiteral("*:*:*:*:%1\n").arg(passField(settings.password)).toUtf8());
        // The program opens the file by name, so the line has to be on disk before it starts.
        passFile.flush();
        env.insert(QStringLiteral("PGPASSFILE"), passFile.fileName());
        return true;
    }
};

QString processFailure(QProcess &process, const QString &program)
{
    QString text = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    // A program that never started has no output, so Qt's reason is given; otherwise its own error
    // output counts, and the exit code only when it wrote none.
    if (process.error() == QProcess::FailedToStart)
        return QStringLiteral("%1 cannot be started: %2").arg(program, process.errorString());
    if (text.isEmpty())
        text = QStringLiteral("%1 ended with code %2").arg(program).arg(process.exitCode());
    return text;
}

bool finishedWell(QProcess &process)
{
    // All three are needed: after a crash the exit code means nothing, and a program that never
    // started still shows a normal exit with code 0.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
           && process.error() != QProcess::FailedToStart;
}

} // namespace

bool AccountServer::runTool(const QString &program, const QStringList &arguments, QString *error) const
{
    // Declared before the process, so it is destroyed after it and the password file lasts as long
    // as the program.
    ToolEnvironment environment;
    if (!environment.prepare(m_settings, error))
        return false;
    QProcess process;
    process.setProcessEnvironment(environment.env);
    // A program that reads its standard input gets an end of file at once instead of waiting for
    // someone to type.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(toolPath(program), arguments);
    // -1 means no time limit: the calling thread is held until the program ends, however long a
    // large database takes.
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1) || !finishedWell(process))
        return setError(error, processFailure(process, program));
    return true;
}

bool AccountServer::runPipe(const QString &from, const QStringList &fromArguments, const QString &to,
                            const QStringList &toArguments, QString *error) const
{
    // Both programs share one environment and one password file.
    ToolEnvironment environment;
    if (!environment.prepare(m_settings, error))
        return false;
    QProcess source;
    QProcess sink;
    source.setProcessEnvironment(environment.env);
    sink.setProcessEnvironment(environment.env);
    source.setStandardInputFile(QProcess::nullDevice());
    // Has to be set before either program starts. The data flows straight from one to the other
    // and does not pass through this process.
    source.setStandardOutputProcess(&sink);
    sink.start(toolPath(to), toArguments);
    source.start(toolPath(from), fromArguments);
    const bool sourceRan = source.waitForStarted(-1) && source.waitForFinished(-1);
    if (!sourceRan || !finishedWell(source)) {
        // A sink left alone could take a stream that was cut short for a complete one, so it is
        // killed and waited for. The error reported is the source's, where the trouble began.
        sink.kill();
        sink.waitForFinished(-1);
        return setError(error, processFailure(source, from));
    }
    // Success needs both ends: a source that wrote everything says nothing about whether the sink
    // could process it.
    if (!sink.waitForFinished(-1) || !finishedWell(sink))
        return setError(error, processFailure(sink, to));
    return true;
}
