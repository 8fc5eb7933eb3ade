#pragma once

#include <QString>
#include <QStringList>

namespace client {

// This station's counter options, section "VIPSet" of VIPOPT.ini. Every window reads them through
// the session (TVodAdoPublic::LoadVipOptions), which reads them here; the options window writes
// them here.
//
// Reading never writes: a missing file or key gives the default, and so does a key holding its
// own name (what earlier versions wrote into a fresh file). A value the counter cannot use (a list
// position out of range, a flag that is neither "true" nor "false") gives the default and a log
// line. Writing changes only the keys whose value differs from what the file reads as, in one
// atomic rewrite, so what was written reads back exactly.
struct CounterOptions
{
    int comSKType = 0;          // 0 members swipe cards, 1 members give their number
    QString edtVIP;             // member number the workbench's F6 enters
    bool bGathReturn = false;   // ask for the tendered amount when a bill is saved and at pick-up
    bool bGathEmp = false;      // kept for the shop; nothing acts on it
    bool bPOS = false;          // kept for the shop, not shown; nothing acts on it
    bool bPOSPrint = false;     // kept for the shop; nothing acts on it
    int comBOXType = 0;         // cash drawer: 0 none, 1 LPT1, 2 LPT2, 3 an outside program
    QString edtFile;            // the program that opens the drawer for comBOXType 3
    int comCustBoxType = 0;     // customer display: 0 none, 1 the generic LED8 pole display
    int comPort = 0;            // its serial port: 0..3 for COM1..COM4
    bool bCloseCalc = false;    // leaving the program runs the member settlement

    static const QString FileName;   // "VIPOPT.ini"
    static const QString Section;    // "VIPSet"
    // The keys in the order they are written.
    static QStringList keys();
    // The number of entries of a list option (comSKType, comBOXType, comCustBoxType, comPort).
    static int choices(const QString &key);

    // Reads the file at `path` (missing: every default); `quiet` leaves unusable values unlogged.
    static CounterOptions read(const QString &path, bool quiet = false);
    // Writes what differs from the file at `path`; an unchanged set leaves the file untouched.
    // false with the reason when the file could not be written (nothing of it changed then).
    bool write(const QString &path, QString *error = nullptr) const;

    // The same options with the texts as the file keeps them (one line, no surrounding blanks).
    CounterOptions asStored() const;
    // An option's value as the file holds it.
    QString text(const QString &key) const;

    bool operator==(const CounterOptions &) const = default;
};

} // namespace client
