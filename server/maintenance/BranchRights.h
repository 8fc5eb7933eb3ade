#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

class SqliteDb;

// The branch entries of the base-type list "分店资料" with their right to see every branch
// (isFD). Only the tick can be changed; rows are neither added nor deleted.
class BranchRights : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TID, TName, IsFD, TRemark, ColumnCount };

    explicit BranchRights(QObject *parent = nullptr);

    bool load(SqliteDb &db, QString *error = nullptr);
    // Writes the isFD of every changed row, all or nothing; afterwards the rows count as unchanged.
    // On failure the ticks stay as they are.
    bool save(SqliteDb &db, QString *error = nullptr);

    bool isChanged() const;
    bool setAllBranches(int row, bool on);
    bool allBranches(int row) const;
    QString branchId(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Branch
    {
        qint64 key = 0;   // Aut_ID
        QString id;
        QString name;
        QString remark;
        bool isFD = false;
        bool storedFD = false;
    };
    QList<Branch> m_rows;
};
