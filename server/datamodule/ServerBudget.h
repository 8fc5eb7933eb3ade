#pragma once

#include <QString>
#include <QtGlobal>

// What the connections of the whole server share and may not outgrow together, however many
// there are: the database connections of cursors (each holds open files), the bytes of staged
// steps (temporary files) and SQLite's memory. One connection's limits alone let a hundred
// connections take every file, the disk or the machine's memory; these keep enough for the
// shop's counters.
namespace serverbudget {

struct Settings
{
    qint64 stagedBytes = qint64(1) << 30;   // staged steps of all connections together
    qint64 heapBytes = qint64(2) << 30;     // SQLite's memory, all connections together
    int cursorLifeMs = 120 * 1000;          // longest a cursor holds its snapshot
    int loginsPerOperator = 64;             // connections logged in as one operator
    int loginsPerAddress = 64;              // connections logged in from one client address
};

// Set when the port settings are read; takes effect for what is taken afterwards.
void configure(const Settings &settings);
Settings settings();

// The longest value (text or blob) a statement of a client may make.
inline constexpr int MaxValueLength = 16 << 20;
// Files one cursor's database connection holds: the database and its write-ahead log.
inline constexpr int FilesPerReader = 2;
// Cursor connections the open-file limit carries besides the connections themselves.
int readersForFileLimit(qint64 openFiles);

// A cursor's database connection, counted while it is open. false: the server holds its most.
bool takeReader();
void giveReader();
int readers();
int readerLimit();

// Bytes of staged steps; false: they would pass the server's limit.
bool takeStaged(qint64 bytes);
void giveStaged(qint64 bytes);

// A logged-in connection of operator `operatorAutId` from `address` (a login, or a token resumed):
// false with the reason when the operator or the address has its most already. One login thus
// cannot take the server's connections, nor the memory and threads they hold.
bool takeLogin(const QString &address, qint64 operatorAutId, QString *why);
void giveLogin(const QString &address, qint64 operatorAutId);

} // namespace serverbudget
