/*
 * Keeps one process-wide list of the classes a client can name, behind a single mutex, and looks
 * them up by ProgID or class identifier regardless of case. Registering a known ProgID replaces
 * its entry in place, so repeating a call adds nothing. Lookups return a copy that outlives the
 * lock.
 */
#include "ServerClasses.h"

#include <QList>
#include <QMutex>

namespace serverclasses {

namespace {

QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

QList<ServerClass> &classes()
{
    static QList<ServerClass> list;
    return list;
}

} // namespace

void registerClass(const ServerClass &serverClass)
{
    QMutexLocker locker(&lock());
    ServerClass entry = serverClass;
    entry.classId = entry.classId.toUpper();
    for (ServerClass &c : classes())
        if (c.progId.compare(entry.progId, Qt::CaseInsensitive) == 0) {
            c = entry;
            return;
        }
    classes().append(entry);
}

void unregisterClass(const QString &progId)
{
    QMutexLocker locker(&lock());
    classes().removeIf([&](const ServerClass &c) { return c.progId.compare(progId, Qt::CaseInsensitive) == 0; });
}

void registerServerClasses()
{
    registerClass({QString::fromLatin1(FDServerProgId), QString::fromLatin1(FDServerClassId), true, true});
}

std::optional<ServerClass> find(const QString &name)
{
    const QString wanted = name.trimmed();
    // An entry registered without a class identifier would otherwise match a blank name.
    if (wanted.isEmpty())
        return std::nullopt;
    QMutexLocker locker(&lock());
    for (const ServerClass &c : classes())
        if (c.progId.compare(wanted, Qt::CaseInsensitive) == 0 || c.classId.compare(wanted, Qt::CaseInsensitive) == 0)
            return c;
    return std::nullopt;
}

} // namespace serverclasses
