#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// Where the account sets live: a PostgreSQL server named in the registry stand-in, key
// [SOFTWARE\Ravel\AccountSets]. The password is sealed there (common/Secrets.h).
struct AccountServerSettings
{
    static constexpr auto RegistryKey = "SOFTWARE\\Ravel\\AccountSets";

    QString host = QStringLiteral("127.0.0.1");   // a folder name: a Unix socket there
    int port = 5432;
    QString user = QStringLiteral("postgres");
    QString password;
    QString toolFolder;   // where psql, pg_dump and pg_restore are; empty: looked for

    // Missing values take the defaults above. A password found in clear (typed into the file by
    // hand) is sealed in place; `error` tells when it could not be.
    static AccountServerSettings read(const QString &registryPath, QString *error = nullptr);
    bool write(const QString &registryPath, QString *error = nullptr) const;
    // "ShowMenu" = 1 shows the console's "帐套管理" and "编号管理".
    static bool menusShown(const QString &registryPath);

    // libpq's key=value form with every value quoted, so no name can add a key of its own.
    QString connectionString(const QString &database) const;
};

// One connection to one database of the server, through Qt's QPSQL driver. Closed and
// unregistered with the object. Values are bound, never spliced.
class PgConnection
{
public:
    PgConnection(const AccountServerSettings &settings, const QString &database);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    bool open(QString *error = nullptr);
    bool isOpen() const;
    void close();
    QString databaseName() const { return m_database; }
    QSqlDatabase database() const;

    bool exec(const QString &sql, const QVariantList &params = {}, QString *error = nullptr, int *affected = nullptr);
    // Every row, each a list of values in column order.
    bool select(const QString &sql, const QVariantList &params, QList<QVariantList> *rows, QString *error = nullptr);
    // The first value of the first row; invalid when there is no row or the statement failed.
    QVariant scalar(const QString &sql, const QVariantList &params = {}, QString *error = nullptr);

    bool begin(QString *error = nullptr);
    bool commit(QString *error = nullptr);
    void rollback();

private:
    QString m_connectionName;
    QString m_database;
};

struct AccountSet
{
    int id = 0;
    QString name;      // A_Name
    QString company;   // Company
    QString dbName;    // DBName: "omtcrm_" + name
    bool isMain = false;
};

// The server that holds the account sets: the catalogue JXCAccount, the template database the
// sets are made from, and the administrative statements and programs the maintenance windows
// run. Database names enter statements only as quoted identifiers.
class AccountServer
{
public:
    static constexpr auto CatalogueDatabase = "JXCAccount";
    static constexpr auto TemplateDatabase = "JXCTemplate";
    static constexpr auto DatabasePrefix = "omtcrm_";
    static constexpr auto WorkPrefix = "omtmis_";   // a database being made by a restore or rebuild
    static constexpr auto AsidePrefix = "omtold_";  // the replaced database until it is dropped
    static constexpr int MaxIdentifierBytes = 63;

    explicit AccountServer(AccountServerSettings settings);
    ~AccountServer();

    const AccountServerSettings &settings() const { return m_settings; }

    static QString quoteIdentifier(const QString &name);
    // Account-set names: letters, digits, '_' and '-', at most as long as a database name allows
    // after the prefix. `why` gets the operator's message.
    static bool isValidName(const QString &name, QString *why = nullptr);
    static QString databaseNameFor(const QString &accountSetName);
    // A free name for a database being made: prefix + YYMMDDHHMMSS (+ "_2", "_3" ... when taken).
    QString freeWorkName(const QString &prefix, QString *error = nullptr);

    // An open connection, or null with the reason.
    std::unique_ptr<PgConnection> connect(const QString &database, QString *error = nullptr) const;

    // The catalogue database and its table, made when missing.
    bool ensureCatalogue(QString *error = nullptr);
    // The template database, made from the shipped schema when missing or older than it.
    bool ensureTemplate(QString *error = nullptr);
    // The shipped schema, in the order it is run.
    static QStringList schemaFiles();
    static QString schemaText(QString *error = nullptr);

    bool listAccountSets(QList<AccountSet> *sets, QString *error = nullptr);
    std::optional<AccountSet> mainAccountSet(QString *error = nullptr);
    // The main account set's database, for whoever works on the shop's account-set data.
    std::unique_ptr<PgConnection> connectMainAccountSet(QString *error = nullptr);

    bool databaseExists(const QString &database, bool *exists, QString *error = nullptr);
    bool createDatabase(const QString &database, const QString &templateDatabase, QString *error = nullptr);
    // Ends the database's sessions first.
    bool dropDatabase(const QString &database, QString *error = nullptr);
    bool renameDatabase(const QString &from, const QString &to, QString *error = nullptr);
    // Locks held in the database by other sessions than ours; -1 when it cannot be read.
    int lockCount(const QString &database, QString *error = nullptr);
    // Ends every other session connected to the database; how many were ended, -1 on error.
    int terminateSessions(const QString &database, QString *error = nullptr);
    // Puts `fresh` in the place of `live`: live is renamed aside, fresh takes its name, then the
    // old one is dropped. When fresh cannot take the name, live goes back. A failure to drop the
    // old one leaves it under its aside name and is reported in `warning`. A fresh database
    // recorded with beginWork is swapped under that record, so that a kill at any point is
    // finished by finishInterruptedWork; the record goes once the old one is dropped.
    bool swapIn(const QString &live, const QString &fresh, QString *error = nullptr, QString *warning = nullptr);

    // The catalogue's record (AccountWork) of a database about to be made: `work`, which is to
    // take the place of the set `live` (empty: a new set, which its catalogue row lists when it is
    // whole). Written before the database is, so that nothing made survives a kill unaccounted.
    bool beginWork(const QString &work, const QString &live, QString *error = nullptr);
    bool endWork(const QString &work, QString *error = nullptr);
    // What stopped actions left: a database being made is dropped (a new set only when no
    // catalogue row lists it); a swap that had renamed the set aside is carried through, its new
    // database taking the set's name (or, when that one is gone, the old taking it back); a
    // replaced database is dropped. Run while holding the maintenance lock alone.
    bool finishInterruptedWork(QString *error = nullptr);
    // For tests: called at the steps of a swap (and of a set's creation); true stops the work
    // there as a kill would (a test's own process may end itself there instead).
    static inline std::function<bool(const char *step)> stopAt;

    // Account-set maintenance and the headquarters link's transfers never overlap: maintenance
    // holds this advisory lock of the catalogue alone, each transfer shares it, whichever process
    // runs them. Held as long as the returned connection lives; null when the other side holds it
    // (`busy` set) or on an error.
    static constexpr qint64 MaintenanceLockKey = 0x716d2d6d61696e74;   // "qm-maint"
    std::unique_ptr<PgConnection> holdMaintenanceLock(bool exclusive, bool *busy, QString *error = nullptr);

    // psql, pg_dump, pg_restore: from the settings' folder, else the newest installed server
    // version's, else the PATH.
    QString toolPath(const QString &program) const;
    // Runs a client program with an argument list (no shell), the password in a private file.
    bool runTool(const QString &program, const QStringList &arguments, QString *error = nullptr) const;
    // `from`'s standard output into `to`'s standard input.
    bool runPipe(const QString &from, const QStringList &fromArguments, const QString &to,
                 const QStringList &toArguments, QString *error = nullptr) const;

private:
    PgConnection *admin(QString *error);
    bool makeTemplate(const QString &name, const QString &mark, QString *error);

    AccountServerSettings m_settings;
    std::unique_ptr<PgConnection> m_admin;
};
