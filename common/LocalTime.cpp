/*
 * Gives local wall times a fixed UTC offset; wallTime() and fromOffset() both get it from
 * offsetAt(), whose cache is per thread and so needs no lock.
 */
#include "LocalTime.h"

#include <QFileInfo>
#include <QHash>

namespace localzone {

void pinZone()
{
    if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
}

int offsetAt(const QDate &date, const QTime &time)
{
    thread_local QHash<qint64, int> offsets;
    // Hours count on across days: day 10 at 05:45 gives 10 * 24 + 5 = 245, the key for 05:00 to
    // 05:59.
    const qint64 key = date.toJulianDay() * 24 + time.hour();
    auto it = offsets.constFind(key);
    if (it == offsets.constEnd()) {
        // Bounds the memory; dropped hours are looked up again when next asked for.
        if (offsets.size() > 200000)
            offsets.clear();
        it = offsets.insert(key, QDateTime(date, QTime(time.hour(), 0)).offsetFromUtc());
    }
    return it.value();
}

QDateTime wallTime(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetAt(date, time));
}

QDateTime fromOffset(const QDate &date, const QTime &time, int offsetSeconds)
{
    if (offsetSeconds == offsetAt(date, time))
        return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds);
    // Sent from another zone: the same instant on this machine's clock.
    const QDateTime local = QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

} // namespace localzone
