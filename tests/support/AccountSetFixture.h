#pragma once

#include "PgCluster.h"

#include "server/maintenance/AccountServer.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

// A program folder for the account-set windows: tmp/Temp.db (the rebuild's table list) from
// the built one and an empty BackUp/.
class AccountFolder
{
public:
    AccountFolder();
    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

namespace accountfixture {

// Rows in many tables of an account set, with the values that go wrong first: Chinese text,
// quotes, NULLs, four decimals, times, flags.
bool fill(PgConnection &set, QString *error);
// Every row of every table of the public schema (but the link's generation), each as its text
// form, sorted.
QMap<QString, QStringList> snapshot(PgConnection &set);
// Rows of the tables MP_ClearAccount empties with 0.
int businessRows(PgConnection &set);
QStringList databases(AccountServer &server, const QString &prefix);

} // namespace accountfixture
