#pragma once

#include "common/DataPacket.h"
#include "common/SqliteDb.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The link's settings database "sysinit.db" in the program folder (SQLite): the transfer
// definitions (downupTable with their fields in downupTableField) and the one row of link settings
// `sysinf`: the schedule, the last start of every transfer, and the headquarters snapshots that
// the watermark transfers start from.
class SysInit
{
public:
    static constexpr auto FileName = "sysinit.db";

    struct Definition
    {
        qint64 autId = 0;
        int iorder = 0;
        int updown = 0;
        QString serverSQL, clientSQL, keyField, showTitle;
        int isTime = 0;
        QString timeField, identityInsert, triggerTable;
    };
    struct Field
    {
        QString field;
        int dataType = 1;
    };

    // Opens (and makes, with its tables, the settings row and the starting definitions) the file.
    bool open(const QString &programFolder, QString *error = nullptr);
    void close() { m_db.close(); }
    bool isOpen() const { return m_db.isOpen(); }
    SqliteDb &database() { return m_db; }
    QString path() const { return m_db.path(); }

    QList<Definition> definitions(int updown, QString *error = nullptr);
    QList<Field> fields(qint64 definition, QString *error = nullptr);

    // The settings row as it is now (one row; made when missing).
    DataPacket settings(QString *error = nullptr);
    QVariant value(const QString &column, QString *error = nullptr);
    bool setValue(const QString &column, const QVariant &value, QString *error = nullptr);
    QDateTime stamp(const QString &column) { return value(column).toDateTime(); }
    bool setStamp(const QString &column, const QDateTime &when, QString *error = nullptr)
    {
        return setValue(column, when.isValid() ? QVariant(when) : QVariant(), error);
    }

    static const QStringList &settingColumns();

private:
    SqliteDb m_db;
};
