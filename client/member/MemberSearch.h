#pragma once

#include "MemberQuery.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace member {

// The member search's lookup: by a swiped card's code, or by the typed member or mobile number.
class MemberSearch
{
public:
    enum class Source { Typed, Swiped };

    struct Candidate
    {
        qint64 autId = 0;
        QString status;   // VIPStatus
    };

    struct Decision
    {
        bool accepted = false;
        qint64 memberKey = -1;
        int message = 0;          // 2051 a single card not in use, 2127 no card, 2128 several cards
        bool clearInput = false;
        bool close = false;       // a swipe ends the search whatever it found; typing keeps it open
    };

    // The statement and its values (the text is always bound).
    static QString lookupSql(Source source);
    static QVariantList lookupParams(Source source, const QString &text);
    static QList<Candidate> candidates(const DataPacket &rows);

    static Decision decide(const QList<Candidate> &rows, Source source);

    // Reads through `query` and decides; false with *error when the read failed.
    static bool find(const QueryFn &query, Source source, const QString &text, Decision *decision, QString *error);
};

} // namespace member
