#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

// Local times held as the wall time with its UTC offset (Qt::OffsetFromUTC), so that reading a
// date needs no time zone lookup: asking the zone rules for every value is slow (and takes the C
// library's global lock), so the offset of each hour of local time is looked up once per thread.
namespace localzone {

// Both programs call this first: without TZ the C library reads /etc/localtime again on every
// local time conversion. A change of the machine's zone then needs a restart.
void pinZone();

// The UTC offset of a local wall time (of its hour).
int offsetAt(const QDate &date, const QTime &time);
// A local wall time as a QDateTime carrying its offset.
QDateTime wallTime(const QDate &date, const QTime &time);
// A wall time at a given offset, as local time: unchanged when the offset is the local one.
QDateTime fromOffset(const QDate &date, const QTime &time, int offsetSeconds);

} // namespace localzone
