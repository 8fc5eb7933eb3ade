#pragma once

#include "ImportTemplate.h"
#include "SheetReader.h"

#include "common/Currency.h"
#include "common/DataPacket.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class ServerConnection;

namespace sheets {

// What an import checks in a row of a table besides the column types and lengths: the name that
// must be given and the values that must be unused, as the table's own editor checks them.
struct ImportRules
{
    struct Unique
    {
        QString field;      // the row's value ...
        QString against;    // ... must not be in this column of a stored row or an earlier row of the sheet
        QString scope;      // within rows holding the row's value of this column (empty: the whole table)
        QString message;    // coded message when it is
        bool skipEmpty = true;
    };
    // Columns an import never writes: a member's balance, points, uses and spending change only
    // with the movement or bill line that explains them, which a sheet cannot bring.
    QStringList neverImported;
    // A number column that must lie within a range when given (a card's discount factor).
    struct Range
    {
        QString field;
        Currency low;
        Currency high;
        QString message;   // coded message when it does not
    };
    QList<Range> ranges;
    // A text column that, when given, must hold one of a few values (a card's type).
    struct Choice
    {
        QString field;
        QStringList allowed;
        QString message;   // coded message when it does not
    };
    QList<Choice> choices;
    QString nameField;      // must not be empty (or blank)
    QString nameMessage;
    QString codeField;      // must not be empty either, when codeMessage is set
    QString codeMessage;
    QList<Unique> unique;

    static ImportRules forTable(const QString &table);
    // The first entries of the value lists that the table's editor gives a new row.
    struct ListDefaults
    {
        QStringList cardTypes;      // the value list "VIPtype"
        QStringList upgradeModes;   // the value list "VIPUpgrade"
    };
    // What the table's editor puts into a new row that the sheet may leave empty: a member card is
    // in use from today for a year, at full price, at the station's branch (when it has one), of
    // the first card type of the list that the system knows, with the shop's default upgrade mode.
    static QVariantMap newRowFills(const QString &table, const QDate &today, const QString &branch,
                                   const ListDefaults &lists = {});
};

// The import of one worksheet into one table through its template (the first sheet, from row 2
// down to the first row whose column A is empty; row 1 holds the titles). Every row is converted
// by its column's type and checked as the editors check a new row; a row that fails is refused.
// Either every row is stored, in one batch, or none: rows go to the server in parts as they are
// read (staged, see ServerConnection::stage) and are stored by one batch at the end, so neither
// side holds the whole sheet in memory.
class SheetImport
{
public:
    struct Result
    {
        // Failed: the template or the file could not be used (or the connection failed);
        // NotStored: every row passed, the server refused the batch.
        enum class Outcome { Stored, Empty, Refused, Cancelled, Failed, NotStored };
        Outcome outcome = Outcome::Failed;
        int rows = 0;            // rows read from the sheet (all stored when Stored)
        int refused = 0;         // rows that failed a check
        QStringList reasons;     // the first MaxReasons of them: "第 5 行：..."
        QString error;           // Failed: why, in words for the operator
    };

    explicit SheetImport(ServerConnection *connection);

    QString table;               // the target table
    QString templatePath;        // its template (templates::fileFor)
    QString defaultValue;        // for mapped columns with neither a sheet column nor a fixed value
    // What a new row gets in columns the sheet leaves empty (or does not map), by field name, as the
    // table's editor fills a new row.
    QVariantMap fills;
    // The text of a coded message, for the reasons (language.ini); the code itself when unset.
    std::function<QString(const QString &code)> messageText;
    // Called as rows are read (fraction of the file, rows so far); returning false cancels.
    std::function<bool(double fraction, int rows)> progress;

    Result run(const QString &sheetPath);

    static constexpr int ChunkRows = 1000;
    static constexpr int MaxReasons = 10;

    // A cell as the value of a field, converted by the field's type; false with the reason.
    static bool convert(const Cell &cell, const FieldDef &field, QVariant *value, QString *why);

private:
    struct Column
    {
        int field = -1;          // index in m_fields
        int sheetColumn = 0;     // 1-based; 0: the fixed value
        QVariant fixed;          // converted fixed value (or the default)
        QString label;           // for reasons
    };
    // A rule's columns as indexes into m_fields (-1: the table lacks it, the rule is passed over).
    struct RuleColumns
    {
        int field = -1;
        int against = -1;
        int scope = -1;
    };
    struct PendingRow
    {
        int number = 0;
        Row values;
    };

    bool prepare(Result *result);
    bool readRow(int number, const CellRow &cells, Result *result);
    bool flush(Result *result);
    bool stored(const QList<PendingRow> &rows, int rule, QSet<QString> *held, QString *error);
    void refuse(int row, const QString &why, Result *result);
    static QString key(const Row &values, int field, int scope);
    int fieldIndex(const QString &name) const;
    QString text(const QString &code) const;
    QString shopName(const QString &field) const;
    QString columnLabel(const Mapping &m, const QString &field) const;

    ServerConnection *m_connection;
    QList<FieldDef> m_fields;
    QString m_sql;
    QList<Column> m_columns;
    ImportRules m_rules;
    QList<RuleColumns> m_ruleColumns;   // parallel to m_rules.unique
    int m_nameField = -1;
    int m_codeField = -1;
    QList<QPair<int, QVariant>> m_fills;   // field index, value for an empty cell
    QList<PendingRow> m_chunk;
    QHash<int, QSet<QString>> m_seen;   // by column: keys of the rows of the sheet so far
    QList<QPair<int, QString>> m_reasons;
    qint64 m_staged = 0;
};

} // namespace sheets
