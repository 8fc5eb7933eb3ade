/*
 * Searches the headquarters stock and shows the result in a grid that can be narrowed to one
 * branch. The branch tree and the size captions are loaded once, in the constructor, from the
 * local database, while FindClick() queries headquarters and puts the answer into m_rows, which
 * the grid's model reads. showBranch() only filters those rows without a new query, and exportAs()
 * writes the columns the grid shows at that moment.
 */
#include "TFrmFDStore.h"
#include "ui_TFrmFDStore.h"

#include "BranchStock.h"
#include "HeadquartersLink.h"

#include "server/maintenance/MaintenancePrompter.h"

#include <QHeaderView>
#include <QMenu>

using namespace hqlink;

namespace {

// Serves both as the caption of the tree's root and as the value by which showBranch() knows to
// drop the filter.
const QString All = QStringLiteral("全部");

struct Column
{
    const char *name;
    const char *title;
};
// The order here is the order on screen. FindClick() puts the captioned size columns directly
// before S_Sum.
const Column Columns[] = {{"L_ID", "分店"}, {"StoreID", "仓库"}, {"G_ID", "编码"}, {"G_UnitRate", "货号"}, {"G_Name", "货品名称"},
                          {"G_Unit", "单位"}, {"CColor", "颜色"}, {"S_Sum", "总量"}, {"TypeID", "类型"}, {"G_BarCode", "条码"}};

} // namespace

TFrmFDStore::TFrmFDStore(HeadquartersLink &link, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmFDStore>())
    , m_link(link)
    , m_dialogs(std::make_unique<DialogPrompter>(this))
{
    ui->setupUi(this);
    m_model = new DataSetModel(&m_rows, this);
    ui->DBGridEh1->setModel(m_model);
    ui->DBGridEh1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_exportMenu = new QMenu(this);
    const struct { const char *text; gridexport::Format format; } exports[] = {
        {"导出EXCEL", gridexport::Format::Excel}, {"导出WORD", gridexport::Format::Word},
        {"导出网页", gridexport::Format::Html}, {"导出文本", gridexport::Format::Text}};
    for (const auto &e : exports) {
        // Captured by value, since the menu actions outlive the local exports array.
        const gridexport::Format format = e.format;
        m_exportMenu->addAction(QString::fromUtf8(e.text), this, [this, format] { exportAs(format); });
    }
    ui->btnExport->setMenu(m_exportMenu);
    connect(ui->btnFind, &QPushButton::clicked, this, &TFrmFDStore::FindClick);
    connect(ui->edtFind, &QLineEdit::returnPressed, this, &TFrmFDStore::FindClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->tvBranch, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The current item is null when the tree loses its selection; the filter then stays as it
        // was.
        if (item)
            showBranch(item->text(0));
    });
    fillBranches();
    captionSizes();
}

// Defined here because the header only declares Ui::TFrmFDStore, and unique_ptr needs the full
// type to delete it.
TFrmFDStore::~TFrmFDStore() = default;

// A prompter given through setPrompter() goes first. It is not owned, so it must live as long as
// the dialog may use it.
MaintenancePrompter &TFrmFDStore::prompter()
{
    return m_prompter ? *m_prompter : *m_dialogs;
}

void TFrmFDStore::fillBranches()
{
    auto *root = new QTreeWidgetItem(ui->tvBranch, {All});
    try {
        const DataPacket branches = m_link.local().rows(QStringLiteral("select L_Name from L_FD order by Aut_ID"));
        for (const Row &branch : branches.rows)
            new QTreeWidgetItem(root, {branch.value(0).toString()});
    } catch (const LinkError &error) {
        // The root is already in the tree, so after a failed read the stock of all branches can
        // still be shown.
        m_link.host().logError(error.message);
    }
    ui->tvBranch->expandAll();
}

void TFrmFDStore::captionSizes()
{
    try {
        m_sizeTitles = branchstock::sizeTitles(m_link.local());
    } catch (const LinkError &error) {
        m_link.host().logError(error.message);
        // Fifteen empty titles, one for each of S1 to S15, make FindClick() leave the size columns
        // hidden.
        m_sizeTitles = QStringList(15);
    }
}

void TFrmFDStore::FindClick()
{
    const QString text = ui->edtFind->text().trimmed();
    if (text.isEmpty()) {
        prompter().inform(QStringLiteral("请输入查询条件"));
        return;
    }
    DataPacket found;
    m_link.view().showWait(true);
    try {
        found = branchstock::search(m_link.hq(), text);
    } catch (const LinkError &error) {
        // The wait display has to end on both paths, here before the warning appears. The rows of
        // the previous search stay in the grid.
        m_link.view().showWait(false);
        prompter().warn(error.message);
        return;
    }
    m_link.view().showWait(false);
    m_rows.setData(found);
    // Only the columns the grid names, in its order; the sizes only as far as they are captioned.
    QHeaderView *header = ui->DBGridEh1->horizontalHeader();
    for (int i = 0; i < found.fields.size(); ++i)
        ui->DBGridEh1->setColumnHidden(i, true);
    int visual = 0;
    // Shows a column at the next free place; one missing from the result is skipped and uses up no
    // place. Every move shifts other sections, so the current visual index is looked up each time:
    // with L_ID at logical 1, it moves from 1 to 0 and the column that was at 0 goes to 1.
    auto place = [&](const QString &name, const QString &title) {
        const int column = found.indexOf(name);
        if (column < 0)
            return;
        m_model->setHeader(found.fields.at(column).name, title);
        ui->DBGridEh1->setColumnHidden(column, false);
        header->moveSection(header->visualIndex(column), visual++);
    };
    for (const Column &c : Columns) {
        if (QLatin1String(c.name) == QLatin1String("S_Sum"))
            for (int s = 0; s < 15; ++s)
                if (!m_sizeTitles.value(s).isEmpty())
                    place(QStringLiteral("S%1").arg(s + 1), m_sizeTitles.at(s).split(u'|').join(u'\n'));
        place(QString::fromLatin1(c.name), QString::fromUtf8(c.title));
    }
    QTreeWidgetItem *current = ui->tvBranch->currentItem();
    // Applies the branch selected in the tree to the new rows, or shows them all when none is
    // selected.
    showBranch(current ? current->text(0) : All);
}

void TFrmFDStore::showBranch(const QString &branch)
{
    if (branch == All) {
        m_rows.clearFilter();
        return;
    }
    m_rows.setFilter([branch](const ClientDataSet &set, int row) { return set.sourceValue(row, QStringLiteral("L_ID")).toString() == branch; });
}

void TFrmFDStore::exportAs(gridexport::Format format)
{
    // Both %1 are replaced by the same extension, so "txt" would give "txt (*.txt)".
    const QString chosen = prompter().saveFileName(QStringLiteral("导出"), QStringLiteral("%1 (*.%1)").arg(gridexport::extension(format)));
    if (chosen.isEmpty())
        return;
    QList<int> columns;
    QHeaderView *header = ui->DBGridEh1->horizontalHeader();
    // Walks the visual positions, not the logical ones, so the export has the column order seen on
    // screen and leaves out hidden columns.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!header->isSectionHidden(column))
            columns << column;
    }
    QString why;
    if (!gridexport::write(*m_model, columns, gridexport::withExtension(chosen, format), format, &why))
        prompter().warn(why);
}
