#pragma once

#include "FixedTransfers.h"
#include "TransferEngine.h"

#include <QString>
#include <QStringList>

class HeadquartersLink;

// Every transfer of the link by its name, and the groups the console's buttons and schedule run.
class LinkTransfers
{
public:
    explicit LinkTransfers(HeadquartersLink &link);

    TransferEngine &engine() { return m_engine; }
    FixedTransfers &fixed() { return m_fixed; }

    static const QStringList &names();
    // false when the transfer did not reach its end (or the name is unknown).
    bool run(const QString &name);
    // The transfers of a button, in their order ("下载基础数据" ...); empty for another caption.
    static QStringList group(const QString &caption);

private:
    HeadquartersLink &m_link;
    TransferEngine m_engine;
    FixedTransfers m_fixed;
};
