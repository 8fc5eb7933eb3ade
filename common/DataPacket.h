#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// Column descriptions and rows as they travel between providers and client datasets.
//
// Values in a Row are QVariants:
//   string, memo        QString
//   smallint, integer, autoinc   qint64
//   float               double
//   currency            Currency
//   boolean             bool
//   datetime            QDateTime (local time)
//   blob                QByteArray
//   dataset             DataPacket (nested detail rows)
// and null is an invalid QVariant().

enum class FieldType { String, Memo, SmallInt, Integer, AutoInc, Float, Currency, Boolean, DateTime, Blob, DataSet };

QString fieldTypeName(FieldType type);                          // "string", "memo", ...
bool fieldTypeFromName(const QString &name, FieldType *type);   // false for an unknown name
// Integers, floats and money: the columns the server totals and a report sums and charts.
bool isNumberType(FieldType type);

struct FieldDef
{
    QString name;
    FieldType type = FieldType::String;
    int size = 0;          // declared length of text columns, else 0
    bool key = false;
    bool where = false;
    bool update = true;
    bool readOnly = false;
    bool required = false;

    friend bool operator==(const FieldDef &, const FieldDef &) = default;
};

using Row = QList<QVariant>;

struct DataPacket
{
    QList<FieldDef> fields;
    QList<Row> rows;

    // Case-insensitive, as Jet names are; -1 when absent.
    int indexOf(const QString &fieldName) const;
};

Q_DECLARE_METATYPE(DataPacket)

enum class ChangeKind { Insert, Modify, Delete };

struct Change
{
    ChangeKind kind = ChangeKind::Insert;
    Row oldRow;   // modify, delete: the row as read
    Row newRow;   // insert, modify: the row as it is now
};

// Converts a value to the variant form of `type` (e.g. an int for a currency field becomes a
// Currency, text for a datetime is parsed). Returns an invalid variant for null or when the value
// cannot be converted; `ok` tells the two apart.
QVariant coerceValue(const QVariant &value, FieldType type, bool *ok = nullptr);

// True when two values of one field are the same (null equals only null).
bool sameValue(const QVariant &a, const QVariant &b);
