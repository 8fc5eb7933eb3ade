/*
 * Answers card-holder lookups from a list in memory through a function of type
 * member::CardHolders, so a test can plant cards, make the lookups fail and count them without a
 * database.
 */
#pragma once

#include "client/member/MemberQuery.h"

#include <QList>
#include <QString>

// A few P_VIP rows in memory standing for the server's lookups; text compared without case, as
// the shop database compares it.
struct FakeCard
{
    qint64 autId = 0;
    QString number;      // P_VIP
    QString code;        // P_Code
    QString document;    // VIPCardNo
    QString mobile;      // VIPMobile
    QString image;       // VIPImage
};

class FakeCards
{
public:
    QList<FakeCard> cards;
    int lookups = 0;
    bool failing = false;

    member::CardHolders holders()
    {
        // The function keeps a pointer to this object, which must outlive it; a change to cards or
        // failing shows at the next call.
        return [this](const QString &column, const QString &value, QList<qint64> *ids, QString *error) {
            ++lookups;
            if (failing) {
                *error = QStringLiteral("connection lost");
                return false;
            }
            ids->clear();
            for (const FakeCard &c : cards) {
                const QString &v = column == QLatin1String("P_VIP")       ? c.number
                                   : column == QLatin1String("P_Code")    ? c.code
                                   : column == QLatin1String("VIPCardNo") ? c.document
                                   : column == QLatin1String("VIPMobile") ? c.mobile
                                                                          : c.image;
                // An empty field matches nothing, so an empty value does not find the cards that
                // lack one.
                if (!v.isEmpty() && v.compare(value, Qt::CaseInsensitive) == 0)
                    ids->append(c.autId);
            }
            return true;
        };
    }
};
