#pragma once

#include "AccountServer.h"
#include "AdminConfirmation.h"

#include <QString>

#include <functional>

// What the account-set windows do, without the windows. Each returns false with the operator's
// message in `message` (the database's own text on a line of its own where there is one).
namespace accountsets {

struct NewAccountSet
{
    QString name;
    QString company;
    QString adminName;
    QString password;
    QString confirmation;
};

// The first refusal of the typed values, in the window's order; empty when they may be used.
QString refusal(const NewAccountSet &values);

// Makes the database from the template (marked unfinished), fills the defaults and stores the
// administrator ("00", password hashed), adds the catalogue row, then clears the mark. Whatever
// fails undoes what was done before it; a run stopped outright (a kill) leaves a marked database
// with no catalogue row, which the next create drops.
bool create(AccountServer &server, const NewAccountSet &values, QString *message);

// Marks the database unfinished, removes the catalogue row, then drops the database (its sessions
// ended). Stopped before the row goes, the set is whole and can be deleted again; after, the
// marked database is dropped by the next create. The main account set is refused.
bool remove(AccountServer &server, const AccountSet &set, QString *message);

// Drops the account-set databases marked unfinished that no catalogue row names.
bool dropUnfinished(AccountServer &server, QString *error);

// For tests: called at each step of create and remove; true stops the action there as a kill would.
inline std::function<bool(const char *step)> stopAt;

// The one main account set; every other row loses the mark.
bool setMain(AccountServer &server, int accountId, QString *message);

// MP_ClearAccount: with `withBaseData` the base data goes too.
bool clear(AccountServer &server, const QString &database, bool withBaseData, QString *message);

// Where "帐套备份" and "帐套恢复" open their file choosers: <program folder>/BackUp.
QString backupFolder(const QString &programFolder);
// ".jqd" when the file's own name has no "." (folder names do not count).
QString withBackupExtension(const QString &path);
// The chosen file, in any folder that exists (links resolved), its name free of control
// characters; else empty with the message.
QString checkedBackupPath(const QString &programFolder, const QString &chosen, QString *message);
// A pg_dump archive in the custom format ("PGDMP" at the start).
bool isArchive(const QString &path);

// pg_dump -Fc of the database into the file, written beside it and renamed into place.
bool backup(AccountServer &server, const QString &database, const QString &file, QString *message);
// True when other sessions hold locks in the database; message set when it cannot be told.
bool isInUse(AccountServer &server, const QString &database, bool *inUse, QString *message);
// pg_restore of the archive into a new database, which then takes the old one's place.
bool restore(AccountServer &server, const QString &database, const QString &file, QString *message);

// Holds off the headquarters link's transfers while an action works on an account set (null with
// the operator's message when a transfer runs, or on an error).
std::unique_ptr<PgConnection> holdOffTransfers(AccountServer &server, QString *message);
// Moves every identity sequence of `to` up to where the same sequence of `from` stands, and every
// bill-number series (Dit_BillID) to its LastID there: numbers the set handed out before a
// restore or rebuild are never handed out again.
bool keepSequencesAhead(PgConnection &from, PgConnection &to, QString *error);
// The bills the live set took from headquarters (marked taken there) that the restored set lacks:
// listed in the restored set's LinkRetake, for the link's next bill download to take again. Bills
// the live set no longer held (deleted here) stay away.
bool listBillsToTakeAgain(PgConnection &live, PgConnection &fresh, QString *error);
// Recounts S_StoreGoodsSum from fn_After up to today, in one transaction: the stock rows are
// replaced only when the movements give any, and the goods columns are filled from B_Goods.
bool recountStock(PgConnection &accountSet, QString *message, int *rows = nullptr);

// The administrator confirmation over an account set: the hashes of its B_User rows with that
// number and is_Admin 1. The connection stays open for the life of the returned function.
AdminConfirmation::Lookup adminLookup(AccountServer &server, const QString &database);

} // namespace accountsets
