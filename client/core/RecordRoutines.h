#pragma once

#include "common/DataPacket.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <functional>

class SqliteDb;

// The shared record routines of editing windows: bill numbers from this station's series in its
// local dictionary (Dit_BillID), duplicate checks and free codes against the server, and small
// tests. Table and field names are checked as identifiers before they go into a statement; every
// value is bound. A failing read returns false with the reason.
class RecordRoutines
{
public:
    // A read on the server through the general provider: rows of `sql` with `params` bound.
    using ServerQuery = std::function<bool(const QString &sql, const QVariantList &params, DataPacket *result,
                                           QString *error)>;

    RecordRoutines(SqliteDb *local, ServerQuery query);

    std::function<QDate()> today = [] { return QDate::currentDate(); };
    std::function<QString()> operatorId = [] { return QString(); };   // the logged-in operator's U_ID
    std::function<void(const QString &code)> showMessage;             // coded messages (1041)

    // The next number of `series` that `table` does not hold in `field` (for bill lines, D_YW's
    // YID, nor D_YWNo: a bill's number stays used once its lines are deleted). Each try uses up
    // one counter value at once, in its own local transaction, so two clients of one station
    // never get the same number.
    bool NewBillNo(const QString &series, const QString &table, const QString &field, QString *number,
                   QString *error = nullptr);
    // `count` such numbers at once (a batch of new cards): the counter values are taken together
    // and the server is asked about many numbers a read, so a thousand numbers are not a thousand
    // round trips. The same numbers NewBillNo would give one after the other.
    bool NewBillNos(const QString &series, const QString &table, const QString &field, int count,
                    QStringList *numbers, QString *error = nullptr);

    // Whether `value` is already used in `field` of `table` by another record: any row for a new
    // record (no key value), any row but the record's own for a stored one. The scope limits the
    // check to rows whose scope field holds the scope value.
    struct ValueCheck
    {
        QString table;
        QString field;
        QVariant value;
        QString keyField;     // the key of the record being edited, e.g. Aut_ID
        QVariant keyValue;    // null or empty text: a new record
        QString scopeField;
        QVariant scopeValue;
    };
    bool ValueExists(const ValueCheck &check, bool *exists, QString *error = nullptr);

    // The next code after `code` that `table` does not hold in `field`: its trailing digits
    // counted up with their width kept (and grown when needed); a code without trailing digits
    // gets one appended ("ABC" gives "ABC1"). An empty code gives the first free number.
    bool NextFreeCode(const QString &code, const QString &table, const QString &field, QString *next,
                      QString *error = nullptr);

    // The largest bill-line key of D_YW, 0 when it has no lines.
    bool MaxKid(qint64 *maxKid, QString *error = nullptr);

    // True when the text reads as a floating-point number (decimal separator of `locale`,
    // exponent allowed); empty text is not a number.
    static bool IsNumeric(const QString &text, const QLocale &locale = QLocale::system());

    // Opens the file or device for writing and closes it again, without creating or truncating
    // it; on failure message 1041 and false.
    bool CanOpenForWrite(const QString &path);

    struct Series
    {
        QString prefix;
        bool year = false;
        bool date = false;
        int width = 0;
    };
    // Prefix + operator + yy (year) + MMdd (date) + counter, zero-padded to the width.
    static QString formatBillNo(const Series &series, const QString &operatorId, const QDate &day, qint64 counter);
    // Counts a digit string up by one: "0099" -> "0100", "99" -> "100", "" -> "1".
    static QString incrementDigits(const QString &digits);

private:
    bool bumpSeries(const QString &series, Series *format, qint64 *counter, QString *error, qint64 by = 1);
    bool holds(const QString &table, const QString &field, const QVariant &value, bool *held, QString *error);

    SqliteDb *m_local;
    ServerQuery m_query;
};
