#pragma once

#include "DataPacket.h"

#include <QString>
#include <QVariantList>

struct sqlite3;

// One connection to a shop database or a local file, speaking the Jet dialect (JetSql.h).
//
// Statements are translated, prepared (cached per connection) and bound; values come back in the
// variant forms of DataPacket.h, typed by the declared Jet types of the schema. Field descriptions
// are read from the schema: key = primary key, readOnly = auto number, required = NOT NULL without
// default, where = key, update = a plain table column (expressions and joined columns of a
// statement that is not over one table are readOnly and not update).
class SqliteDb
{
public:
    enum class OpenMode {
        ReadWrite,         // the file must exist: a missing file is never created
        ReadWriteCreate,   // local files and qminit
        ReadOnly,
    };

    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // WAL journal, a busy timeout, foreign keys as the schema declares, the Jet functions registered.
    bool open(const QString &path, OpenMode mode, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }
    sqlite3 *handle() const { return m_db; }

    // A SELECT (or anything returning rows): fields and all rows. `sql` is Jet SQL with ? placeholders.
    bool query(const QString &sql, const QVariantList &params, DataPacket *result, QString *error = nullptr);
    // INSERT, UPDATE, DELETE, DDL.
    bool exec(const QString &sql, const QVariantList &params = {}, qint64 *rowsAffected = nullptr,
              QString *error = nullptr);
    // Native SQLite text, not translated (schema scripts, PRAGMAs).
    bool execNative(const QString &sql, QString *error = nullptr);

    bool begin(QString *error = nullptr);      // BEGIN IMMEDIATE
    bool commit(QString *error = nullptr);
    bool rollback();
    bool inTransaction() const;

    // Column descriptions of a table as the schema declares them (in column order).
    bool tableFields(const QString &table, QList<FieldDef> *fields, QString *error = nullptr);
    bool tableExists(const QString &table);
    QStringList tables();

    qint64 lastInsertId() const;

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
    struct Cache;
    Cache *m_cache = nullptr;
};
