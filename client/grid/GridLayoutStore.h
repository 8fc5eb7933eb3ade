#pragma once

#include "common/ClientDataSet.h"
#include "common/DataPacket.h"

#include <QHash>
#include <QList>
#include <QString>

class SqliteDb;

// One row of a grid layout in dit_Grid: what the grid applies of it.
struct GridLayoutRow
{
    qint64 id = 0;               // D_ID
    QString fileName;            // the data field of the column
    QString fileTitle;           // standard title
    QString userTitle;           // the operator's title; wins when not empty
    int dataType = 1;            // 2: numeric, may be summed
    int showOrder = 0;
    int width = -1;              // GridWidth1; -1 when none is stored
    bool show = true;            // isShow1
    bool edit = true;            // isEdit: listed in the layout editor
    bool money = false;          // isMoney
    bool gridMoney = false;      // isGridMoney: ledger style
    bool footer = false;         // isFooter
    bool sum = false;            // isSum
    bool count = false;          // isCount
    bool cursor = true;          // isCursor: tab stop
    bool readOnly = false;       // ReadOnly

    static constexpr int NumericType = 2;
    static constexpr int OtherType = 1;

    static GridLayoutRow fromRow(const DataPacket &packet, int row);
};

// The grid layouts of this station, kept in dit_Grid of its local dictionary file, by layout name
// (as a rule the window's name). Nothing here goes to the server.
class GridLayoutStore
{
public:
    static const QString Table;   // "dit_Grid"

    explicit GridLayoutStore(SqliteDb *db);
    SqliteDb *db() const { return m_db; }

    // The rows of a layout ordered by ShowOrder (then D_ID), with every column of the table.
    bool readPacket(const QString &layout, DataPacket *rows, QString *error = nullptr) const;
    bool read(const QString &layout, QList<GridLayoutRow> *rows, QString *error = nullptr) const;

    // First opening of a layout: one row per grid column in the grid's order, in one transaction.
    // A grid column as the window designed it. The row records the design, so that the next
    // opening, which applies the row, shows the same grid.
    struct SeedColumn
    {
        QString field;
        QString title;     // the row's standard title
        int width = -1;    // -1 leaves the table's default
        bool numeric = false;   // DataType 2: may be summed
        bool show = true;
        bool money = false;
        bool gridMoney = false;
        bool sum = false;
        bool count = false;
        bool cursor = true;
        bool readOnly = false;
    };
    bool seed(const QString &layout, const QList<SeedColumn> &columns, QString *error = nullptr);

    // Closing a window: each row of the layout whose field is a key (any case) takes that column's
    // position and width; other rows are left alone, and no rows are added. One transaction.
    struct Placement
    {
        int position = 0;
        int width = 0;
    };
    bool storePlacements(const QString &layout, const QHash<QString, Placement> &byField, QString *error = nullptr);

    // Writes the changes of a dataset read by readPacket (the layout editor's held changes), all
    // or nothing: inserts, modifications by D_ID, deletes by D_ID.
    bool applyChanges(const QList<FieldDef> &fields, const QList<Change> &delta, QString *error = nullptr);

private:
    SqliteDb *m_db;
};
