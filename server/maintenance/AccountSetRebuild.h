#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class AccountServer;

// "修复帐套": rebuilds an account set on a fresh copy of the template. The listed tables are
// copied from the old database into a new one made under a work name, the operators' rights are
// merged onto the template's, and only then does the new database take the old one's name (the
// old one renamed aside and dropped after). Until then the old database is untouched and in its
// place; a failure drops the new one. Optionally the stock is recounted afterwards.
class AccountSetRebuild
{
public:
    enum class Step { NewDatabaseMade, TableCopied, RightsMerged, SwappedIn, StockRecounted };

    AccountSetRebuild(AccountServer &server, const QString &programFolder);

    // The tables to carry over: UpGradeTable of tmp/Temp.db, by ordernum.
    static bool tableList(const QString &programFolder, QStringList *tables, QString *error = nullptr);
    // B_GoodsDepPrice and B_UserDeparment keep the template's rows and get the old ones besides.
    static bool keepsTemplateRows(const QString &table);

    bool run(const QString &database, bool recountStock, QString *message);

    // The window's gauges and log.
    std::function<void(int value, int maximum)> onOverall;
    std::function<void(int value, int maximum)> onDetail;
    std::function<void(const QString &line)> onLog;
    // After each step, with the new database's work name (tests look at both databases there).
    std::function<void(Step step, const QString &workDatabase)> onStep;

private:
    void overall(int value, int maximum);
    void detail(int value, int maximum);
    void log(const QString &line);
    void step(Step s, const QString &work);

    AccountServer &m_server;
    QString m_programFolder;
};
