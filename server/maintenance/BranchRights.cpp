/*
 * Holds the branch rows of B_BaseType as a table model in which only the isFD tick can be edited.
 * load reads the rows and remembers each tick twice, as shown and as stored; setData changes the
 * shown one, and the difference between the two drives both isChanged and save. save writes the
 * differing rows in one transaction and then makes the two values equal. The model starts with no
 * rows, so load has to come first.
 */
#include "BranchRights.h"

#include "common/SqliteDb.h"
#include "server/datamodule/ShopWriter.h"

BranchRights::BranchRights(QObject *parent)
    : QAbstractTableModel(parent)
{
}

bool BranchRights::load(SqliteDb &db, QString *error)
{
    DataPacket packet;
    if (!db.query(QStringLiteral("Select * from B_BaseType where BType='分店资料'"), {}, &packet, error))
        return false;
    const int key = packet.indexOf(QStringLiteral("Aut_ID"));
    const int id = packet.indexOf(QStringLiteral("TID"));
    const int name = packet.indexOf(QStringLiteral("TName"));
    const int fd = packet.indexOf(QStringLiteral("isFD"));
    const int remark = packet.indexOf(QStringLiteral("TRemark"));
    // Aut_ID and isFD are required because save writes the one by the other; the remaining columns
    // only describe a row. Both failing returns come before the reset, so the rows shown so far
    // stay.
    if (key < 0 || fd < 0) {
        if (error)
            *error = QStringLiteral("B_BaseType lacks Aut_ID or isFD");
        return false;
    }
    beginResetModel();
    m_rows.clear();
    for (const Row &row : std::as_const(packet.rows)) {
        Branch branch;
        branch.key = row.value(key).toLongLong();
        branch.id = row.value(id).toString();
        branch.name = row.value(name).toString();
        branch.remark = row.value(remark).toString();
        branch.isFD = branch.storedFD = row.value(fd).toBool();
        m_rows << branch;
    }
    endResetModel();
    return true;
}

bool BranchRights::save(SqliteDb &db, QString *error)
{
    // Taken before the transaction begins and held until the return, so the counters' saves wait
    // instead of meeting its lock.
    const ShopWriter::Pause pause(db.path());
    if (!db.begin(error))
        return false;
    for (const Branch &branch : std::as_const(m_rows)) {
        if (branch.isFD == branch.storedFD)
            continue;
        qint64 changed = 0;
        if (!db.exec(QStringLiteral("Update B_BaseType set isFD=? where Aut_ID=?"), {branch.isFD, branch.key}, &changed,
                     error)) {
            db.rollback();
            return false;
        }
        // A statement that succeeds without changing a row means the entry has gone since load.
        // The rollback also undoes the updates of rows earlier in the list.
        if (changed != 1) {
            db.rollback();
            if (error)
                *error = QStringLiteral("The branch %1 is no longer there").arg(branch.id);
            return false;
        }
    }
    if (!db.commit(error))
        return false;
    // Only after the commit: a failed save leaves the differences in place, so isChanged stays
    // true and the next save tries the same rows again.
    for (Branch &branch : m_rows)
        branch.storedFD = branch.isFD;
    return true;
}

bool BranchRights::isChanged() const
{
    for (const Branch &branch : m_rows)
        if (branch.isFD != branch.storedFD)
            return true;
    return false;
}

// Goes through setData, so views hear of the change, and a row out of range gives an invalid index
// and false.
bool BranchRights::setAllBranches(int row, bool on)
{
    return setData(index(row, IsFD), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

bool BranchRights::allBranches(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].isFD;
}

QString BranchRights::branchId(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].id : QString();
}

int BranchRights::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BranchRights::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BranchRights::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Branch &branch = m_rows[index.row()];
    if (role == Qt::CheckStateRole && index.column() == IsFD)
        return branch.isFD ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case TID:
        return branch.id;
    case TName:
        return branch.name;
    case TRemark:
        return branch.remark;
    default:
        return {};
    }
}

bool BranchRights::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != IsFD || role != Qt::CheckStateRole || index.row() >= m_rows.size())
        return false;
    // The value has to be a check state: Qt::Checked is 2, so a plain true, which converts to 1,
    // would clear the tick.
    m_rows[index.row()].isFD = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags BranchRights::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == IsFD)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant BranchRights::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TID:
        return QStringLiteral("分店编号");
    case TName:
        return QStringLiteral("分店名称");
    case IsFD:
        return QStringLiteral("查看所有店");
    case TRemark:
        return QStringLiteral("备注");
    default:
        return {};
    }
}
