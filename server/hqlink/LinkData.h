#pragma once

#include "common/DataPacket.h"
#include "common/ServerConnection.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class PgConnection;

// The two databases a transfer works on, with calls that end the transfer by throwing LinkError
// when a statement fails: a transfer is a long row of steps, and any failing one ends the run
// where it stands (the caller logs it and clears Busy).
namespace hqlink {

struct LinkError
{
    QString message;
};

[[noreturn]] void fail(const QString &message);

// A column or table name that goes into a statement: letters, digits and '_' only.
bool isName(const QString &name);
QString checkedName(const QString &name);   // throws for anything else

// The value's text as the link copies "through its text form": times as "YYYY-MM-DD HH:MM:SS",
// money without trailing zeros, yes/no as 1/0.
QString textOf(const QVariant &value);
// A yes/no value in any of its forms (bool, 0/1, "true").
bool truthOf(const QVariant &value);

// One row of a packet, read by column name in any case.
class RowRef
{
public:
    RowRef(const DataPacket &packet, int row) : m_packet(&packet), m_row(row) {}
    QVariant operator[](const QString &name) const;
    QString text(const QString &name) const { return textOf((*this)[name]); }
    bool has(const QString &name) const { return m_packet->indexOf(name) >= 0; }

private:
    const DataPacket *m_packet;
    int m_row;
};

// The branch's own tables: the main account set on PostgreSQL.
class LocalDb
{
public:
    explicit LocalDb(PgConnection &db) : m_db(db) {}
    PgConnection &connection() { return m_db; }

    DataPacket rows(const QString &sql, const QVariantList &params = {});
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    int exec(const QString &sql, const QVariantList &params = {});
    // insert into table (names) values (...): the values bound.
    void insert(const QString &table, const QVariantMap &values);

    // Rolled back unless committed; a kill ends the session and PostgreSQL rolls it back too.
    class Transaction
    {
    public:
        explicit Transaction(LocalDb &db);
        ~Transaction();
        void commit();

    private:
        LocalDb &m_db;
        bool m_done = false;
    };

private:
    PgConnection &m_db;
};

// The headquarters server through the protocol.
class HqDb
{
public:
    explicit HqDb(ServerConnection &connection) : m_hq(connection) {}
    ServerConnection &connection() { return m_hq; }

    DataPacket open(const QString &provider, const QString &sql, const QVariantList &params = {});
    // The error count of the apply (0: every change stored).
    ServerConnection::ApplyResult apply(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
                                        const QList<Change> &delta);
    qint64 exec(const QString &provider, const QString &sql, const QVariantList &params = {});
    // All steps in one headquarters transaction; false with the reason when headquarters refused it.
    bool batch(const ServerConnection::Batch &batch, QString *why);

private:
    ServerConnection &m_hq;
};

// A new row for `fields` with the named values coerced to the fields' types (names in any case;
// names the fields lack are left out).
Row makeRow(const QList<FieldDef> &fields, const QVariantMap &values);
// Marks the named fields as the ones that find a row at headquarters, and no other.
QList<FieldDef> keyedBy(QList<FieldDef> fields, const QStringList &keys);
// A modify of one read row: the named columns changed to the values.
Change modifyRow(const DataPacket &packet, int row, const QVariantMap &values);

// The named columns of a row, those it has, by name: what a mapping copies from one side to the other.
QVariantMap copyOf(const RowRef &row, const QStringList &columns);
// "(?,?,...)" for `count` bound values of an in-list.
QString placeholders(qsizetype count);

} // namespace hqlink
