#pragma once

#include "common/ClientDataSet.h"

#include <QObject>
#include <QString>

class GridLayoutStore;

// The rules of the layout editor over the rows of one layout, held in memory until saved as one
// batch. Outside maintenance mode only the rows marked isEdit are listed and rows can only be
// changed; in it every row is listed and rows can be added and deleted.
class GridLayoutEditor : public QObject
{
    Q_OBJECT
public:
    static const QString NotNumericMessage;   // "不是数字类型，不可以合计操作"

    GridLayoutEditor(GridLayoutStore *store, const QString &layoutName, QObject *parent = nullptr);

    QString layoutName() const { return m_layout; }
    ClientDataSet *rows() { return &m_rows; }

    bool load(QString *error = nullptr);
    bool maintenance() const { return m_maintenance; }
    void setMaintenance(bool on);

    // Changes one value of a listed row (its index among the listed rows) and posts it. Ticking
    // isSum on a row that is not numeric is refused: false, with the message for the operator.
    bool setValue(int row, const QString &field, const QVariant &value, QString *message = nullptr);
    // Maintenance mode only: a new row of this layout (DataType 1, not offered outside the mode).
    bool appendRow();
    bool deleteRow(int row);

    bool hasChanges() const;
    // Writes every held change, all or nothing, and reads the rows again.
    bool save(QString *error = nullptr);
    // Copies, into each listed row, the settings of the one row of layout `other` with the same
    // field (none or several: nothing), then saves.
    bool importFrom(const QString &other, QString *error = nullptr);

private:
    void applyFilter();
    bool post(QString *error);

    GridLayoutStore *m_store;
    QString m_layout;
    ClientDataSet m_rows;
    bool m_maintenance = false;
};
