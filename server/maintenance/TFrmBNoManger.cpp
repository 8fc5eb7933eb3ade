/*
 * Edits the table dit_billid of the main account set in a grid. load() must succeed first: it
 * opens the connection and puts a BillIdModel over it. Ticks, edits and deletions then collect in
 * that model without touching the database, until saveClick() sends them between one begin and
 * commit. After a failure the transaction is rolled back and the table read again, so the grid
 * does not show changes that were not stored.
 */
#include "TFrmBNoManger.h"
#include "ui_TFrmBNoManger.h"

#include "AccountServer.h"
#include "MaintenancePrompter.h"

#include <QAction>
#include <QHeaderView>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlTableModel>

namespace {

// Yes/no columns as tick boxes, written back as 0 and 1.
class BillIdModel : public QSqlTableModel
{
public:
    using QSqlTableModel::QSqlTableModel;

    // Columns are recognised by field name, so their order in the table does not matter. The
    // comparison is case-sensitive and expects lower-case names.
    bool isFlag(const QModelIndex &index) const
    {
        static const QStringList flags = {QStringLiteral("is_prex"), QStringLiteral("is_year"), QStringLiteral("is_month"),
                                          QStringLiteral("is_date")};
        return flags.contains(record().fieldName(index.column()));
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (isFlag(index)) {
            // A stored 1 shows as ticked; 0, null or another number shows as unticked.
            if (role == Qt::CheckStateRole)
                return QSqlTableModel::data(index, Qt::EditRole).toInt() == 1 ? Qt::Checked : Qt::Unchecked;
            // Without this the raw 0 or 1 would be drawn as text beside the box.
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return {};
        }
        return QSqlTableModel::data(index, role);
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (isFlag(index) && role == Qt::CheckStateRole) {
            // The base class writes only editable cells; a tick cell is one for this write.
            m_ticking = true;
            // Qt::Checked is 2, so the value cannot be stored as it comes: a tick arrives as 2 and
            // is written as 1, an untick arrives as 0 and stays 0.
            const bool written = QSqlTableModel::setData(index, value.toInt() == Qt::Checked ? 1 : 0, Qt::EditRole);
            m_ticking = false;
            return written;
        }
        return QSqlTableModel::setData(index, value, role);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QSqlTableModel::flags(index);
        // To the view a flag cell is not editable, so no text editor opens over the box. While
        // m_ticking is set the base flags pass through unchanged, which lets setData() write.
        if (isFlag(index) && !m_ticking)
            f = (f & ~Qt::ItemIsEditable) | Qt::ItemIsUserCheckable;
        return f;
    }

private:
    // True just for the length of the base class call in setData().
    bool m_ticking = false;
};

} // namespace

TFrmBNoManger::TFrmBNoManger(AccountServer &server, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmBNoManger>())
    , m_server(server)
    , m_ownPrompter(std::make_unique<DialogPrompter>(this))
    , m_prompter(m_ownPrompter.get())
{
    ui->setupUi(this);
    auto *remove = new QAction(QStringLiteral("删除"), ui->DBGrid);
    remove->setObjectName(QStringLiteral("actDelete"));
    remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // The shortcut works while the grid itself has the focus, so the same keys in an open cell
    // editor do not delete the row.
    remove->setShortcutContext(Qt::WidgetShortcut);
    ui->DBGrid->addAction(remove);
    connect(remove, &QAction::triggered, this, &TFrmBNoManger::deleteRows);
    connect(ui->btnSave, &QPushButton::clicked, this, &TFrmBNoManger::saveClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Left to Qt, the model would be deleted as a child of the dialog, which happens after the member
// m_set has already closed the connection.
TFrmBNoManger::~TFrmBNoManger()
{
    // The model's queries go before their connection.
    delete m_model;
    m_model = nullptr;
}

void TFrmBNoManger::setPrompter(MaintenancePrompter *prompter)
{
    m_prompter = prompter ? prompter : m_ownPrompter.get();
}

bool TFrmBNoManger::load()
{
    QString error;
    m_set = m_server.connectMainAccountSet(&error);
    if (!m_set) {
        m_prompter->warn(QStringLiteral("请先设置主帐套！\n") + error);
        return false;
    }
    m_model = new BillIdModel(this, m_set->database());
    // setTable() reads the field list, so it has to come before the fieldIndex() calls, which work
    // even before select().
    m_model->setTable(QStringLiteral("dit_billid"));
    // Changes stay in the model until submitAll(); the other strategies would write them as the
    // user moves about the grid, outside the transaction in saveClick().
    m_model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    m_model->setSort(m_model->fieldIndex(QStringLiteral("tablename")), Qt::AscendingOrder);
    if (!m_model->select()) {
        m_prompter->warn(QStringLiteral("无法打开编号规则！\n") + m_model->lastError().text());
        return false;
    }
    const QList<std::pair<const char *, const char *>> titles = {
        {"tabletitle", "类型名称"}, {"prex", "前缀"}, {"lastid", "最近号"}, {"is_prex", "前缀"},
        {"is_year", "年"},          {"is_month", "月"}, {"is_date", "日"},    {"ilen", "长度"},
    };
    for (const auto &[field, title] : titles)
        m_model->setHeaderData(m_model->fieldIndex(QLatin1String(field)), Qt::Horizontal, QString::fromUtf8(title));
    ui->DBGrid->setModel(m_model);
    // The key column is hidden but stays in the model, which is sorted by it.
    ui->DBGrid->setColumnHidden(m_model->fieldIndex(QStringLiteral("tablename")), true);
    QHeaderView *header = ui->DBGrid->horizontalHeader();
    header->setMinimumSectionSize(56);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(m_model->fieldIndex(QStringLiteral("tabletitle")), QHeaderView::Stretch);
    return true;
}

void TFrmBNoManger::deleteRows()
{
    if (!m_model)
        return;
    const QModelIndexList rows = ui->DBGrid->selectionModel()->selectedRows();
    // Under manual submit a removed row is just marked and keeps its place until the save, so the
    // row numbers collected above stay right during the loop.
    for (const QModelIndex &row : rows)
        m_model->removeRow(row.row());
}

void TFrmBNoManger::saveClick()
{
    if (!m_model)
        return;
    QString error;
    // Each step runs only if the one before it succeeded. When submitAll() fails, the comma
    // expression copies the model's error text and yields false, so commit is skipped and the
    // error is still there to show.
    const bool saved = m_set->begin(&error) && (m_model->submitAll() || (error = m_model->lastError().text(), false))
                       && m_set->commit(&error);
    if (!saved) {
        // The rollback comes before select(), so the grid is refilled from the stored rows and not
        // from the failed transaction. Edits that were waiting are dropped by select() and must be
        // entered again.
        m_set->rollback();
        // Rows sent before the failure count as written in the model: show what is stored.
        m_model->select();
        m_prompter->warn(QStringLiteral("保存失败！\n") + error);
        return;
    }
    m_prompter->inform(QStringLiteral("保存成功！"));
}
