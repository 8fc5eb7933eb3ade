#pragma once

#include "SysInit.h"

#include <QString>

class HeadquartersLink;

// The table-driven downloads: each definition of sysinit.db names a statement run at headquarters,
// the local table it fills, the key that pairs rows and the fields to copy. Kind 0
// (DownloadBaseData) inserts and updates, kind 1 (DownloadSecondKind) only inserts what is missing.
//
// Each definition is stored in one local transaction (its trigger switch inside it, so a failure
// or a kill leaves no trigger off), and the run's stamp is written only when every definition is
// stored. The stamp is headquarters' own clock, taken back to the start of the oldest transaction
// still writing there when the run starts: a change headquarters commits after the run read its
// rows carries a time at or after the stamp, and the next run fetches it.
class TransferEngine
{
public:
    explicit TransferEngine(HeadquartersLink &link) : m_link(link) {}

    bool DownloadBaseData() { return run(0); }
    bool DownloadSecondKind() { return run(1); }

    // The title of the definition visited last (the bill downloads name it in their log lines).
    QString lastTitle() const { return m_lastTitle; }

    // The statement sent to headquarters for a definition, with the time condition when it asks
    // for one.
    static QString remoteStatement(const SysInit::Definition &definition, const QString &sinceStamp);
    // "YYYY-MM-DD HH:MM:SS" of the lower bound: the stored stamp, or 2000-01-01 when there is none.
    static QString sinceStamp(const QDateTime &stored);

private:
    bool run(int kind);
    void runKind0(const SysInit::Definition &definition, const QList<SysInit::Field> &fields);
    void runKind1(const SysInit::Definition &definition, const QList<SysInit::Field> &fields);

    HeadquartersLink &m_link;
    QString m_lastTitle;
    QString m_since;   // the lower bound of the run under way
};
