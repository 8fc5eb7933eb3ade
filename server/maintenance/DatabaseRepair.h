#pragma once

#include "common/DataPacket.h"

#include <QObject>
#include <QString>
#include <QStringList>

class MaintenanceHost;
class SqliteDb;

// Rebuilds the shop database from the shipped template: a work copy of the template receives the
// rows of every table that its S_UpgradeTable lists, read from a work copy of the live database;
// only when every table came over does the result replace the live database.
//
// The whole run holds every connection closed (MaintenanceHost::releaseDatabase): a write made on
// another port after the work copy was taken would be lost by the swap.
class DatabaseRepair : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Repaired,
        TemplateMissing,
        OldUnreadable,
        NewUnreadable,
        TablesFailed,
        SwapFailed,
        AlreadyRunning,   // run() called again while it runs: nothing done
    };

    explicit DatabaseRepair(MaintenanceHost &host, QObject *parent = nullptr);

    Outcome run();
    // The operator's text for an outcome; empty when the log says it all.
    static QString message(Outcome outcome);

    QString templatePath() const;      // template/QMTemplate
    QString oldWorkPath() const;       // DataBackup/FixAccount.db
    QString newWorkPath() const;       // DataBackup/updateAccount.db
    QStringList log() const { return m_log; }
    bool isRunning() const { return m_running; }

signals:
    void tablesStarted(int count);
    void tableStarted(int index, const QString &text);
    void tableFinished(int index);
    void rowsStarted(int count);
    void rowFinished(int row);
    void logged(const QString &line);

private:
    Outcome repair();
    bool carryTable(SqliteDb &oldDb, SqliteDb &newDb, const QString &table);
    static bool keepHighWaterMark(SqliteDb &oldDb, SqliteDb &newDb, const QString &table, const QList<FieldDef> &oldFields,
                                  QString *error);
    void addLog(const QString &line);

    MaintenanceHost &m_host;
    QStringList m_log;
    bool m_running = false;
};
