#pragma once

#include <QString>
#include <QStringList>

// The shop's tables and their columns in the words its windows use for them. The spreadsheet
// template designer and the print designer name fields by these, so that an operator reads
// "会员资料 · 姓名" rather than "P_VIP.VIPName".
namespace fieldtitles {

// The table's name for the shop; empty when it has none here.
QString tableTitle(const QString &table);
// The column's name for the shop in that table; empty when it has none there.
QString fieldTitle(const QString &table, const QString &field);
// The column's name in the first table that has one, for rows whose table is not known.
QString anyFieldTitle(const QString &field);
// The table whose rows carry these columns, as far as the titles tell: the one naming most of
// them (the earlier table on a tie); empty when none names any.
QString tableOf(const QStringList &fields);

} // namespace fieldtitles
