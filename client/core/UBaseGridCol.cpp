/*
 * Edits one grid layout as rows in a grid of its own. GridLayoutEditor holds the rows and does the
 * reading, checking, importing and writing, while the form passes cell edits and button clicks to
 * it and shows the texts it returns. The rows are read at the first show, not in the constructor.
 * A successful save() sets m_saved and closes the window, and callers ask Saved() afterwards. The
 * editor also keeps the maintenance flag, and applyMode() derives the visible columns and controls
 * from it.
 */
#include "UBaseGridCol.h"
#include "ui_UBaseGridCol.h"

#include "Prompts.h"

#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutEditor.h"
#include "client/grid/GridLayoutStore.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>

namespace {

const QString Hint = QStringLiteral("提示");

} // namespace

TFrmBaseGridCol::TFrmBaseGridCol(GridLayoutStore *store, const QString &layoutName, QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmBaseGridCol>())
    , m_editor(new GridLayoutEditor(store, layoutName, this))
{
    ui->setupUi(this);

    DataGrid *g = ui->DBGridEh1;
    g->setDataSet(m_editor->rows());
    g->dataModel()->setEditable(true);
    // Each typed value goes through the editor, which may refuse it; a refusal without a text
    // shows no box.
    g->setEditHandler([this](int row, const QString &field, const QVariant &value) {
        QString message;
        if (m_editor->setValue(row, field, value, &message))
            return true;
        if (!message.isEmpty())
            inform(Hint, message);
        return false;
    });

    connect(ui->btnSave, &QPushButton::clicked, this, &TFrmBaseGridCol::save);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnImport, &QPushButton::clicked, this, &TFrmBaseGridCol::importLayout);
    connect(ui->btnNavInsert, &QPushButton::clicked, this, [this] { m_editor->appendRow(); });
    connect(ui->btnNavDelete, &QPushButton::clicked, this, [this] {
        m_editor->deleteRow(m_editor->rows()->currentRow());
    });
    connect(ui->btnNavPost, &QPushButton::clicked, this, [this] {
        if (!m_editor->rows()->post() && !m_editor->rows()->errorString().isEmpty())
            inform(Hint, m_editor->rows()->errorString());
    });
    connect(ui->btnNavCancel, &QPushButton::clicked, this, [this] { m_editor->rows()->cancel(); });
    auto *f4 = new QShortcut(QKeySequence(Qt::Key_F4), this);
    connect(f4, &QShortcut::activated, this, &TFrmBaseGridCol::save);
    // A group box has no double-click signal, so the event filter has to catch it.
    ui->bsSkinGroupBox1->installEventFilter(this);

    ui->edtTableName->setText(layoutName);
    applyMode();
}

TFrmBaseGridCol::~TFrmBaseGridCol() = default;

DataGrid *TFrmBaseGridCol::grid() const
{
    return ui->DBGridEh1;
}

void TFrmBaseGridCol::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // A window can be shown more than once; reading the layout again then would happen in the
    // middle of the operator's editing.
    if (m_loaded)
        return;
    m_loaded = true;
    m_saved = false;
    QString error;
    if (!m_editor->load(&error))
        inform(Hint, error);
}

void TFrmBaseGridCol::keyPressEvent(QKeyEvent *event)
{
    // Escape closes as "关闭" does, dropping what was changed; the base form keeps it elsewhere.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        reject();
        return;
    }
    TFrmBase::keyPressEvent(event);
}

bool TFrmBaseGridCol::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->bsSkinGroupBox1 && event->type() == QEvent::MouseButtonDblClick) {
        setMaintenance(!maintenance());
        return true;
    }
    return TFrmBase::eventFilter(watched, event);
}

bool TFrmBaseGridCol::maintenance() const
{
    return m_editor->maintenance();
}

void TFrmBaseGridCol::setMaintenance(bool on)
{
    // The editor must have the new mode before applyMode() runs, because applyMode() reads it back
    // from there.
    m_editor->setMaintenance(on);
    applyMode();
}

void TFrmBaseGridCol::applyMode()
{
    const bool on = m_editor->maintenance();
    // The last two arguments default to a visible, editable column. With maintenance off, "isEdit"
    // gets visible = false, and "FileTitle" stays visible but gets readOnly = !on = true.
    auto column = [](const char *field, const char *title, int width, bool visible = true, bool readOnly = false) {
        DataGrid::Column c;
        c.field = QLatin1String(field);
        c.title = QString::fromUtf8(title);
        c.width = width;
        c.visible = visible;
        c.readOnly = readOnly;
        return c;
    };
    ui->DBGridEh1->setColumns({
        column("FileTitle", "字段名称", 120, true, !on),
        column("UserTitle", "自定义名称", 120),
        column("isShow1", "显示", 40),
        column("isMoney", "金额", 40),
        column("isGridMoney", "财务", 40),
        column("isFooter", "栏注", 40),
        column("isSum", "合计", 40),
        column("isCount", "总量", 40),
        column("isCursor", "光标", 40),
        column("isEdit", "控制", 40, on),
        column("DataType", "数据类型", 60, on),
        column("FileName", "FileName", 100, on),
        column("ReadOnly", "只读", 40, on),
    });
    ui->DBNavigator1->setVisible(on);
    // The page is hidden, not removed, so indexOf still finds it when the mode is switched back.
    ui->bsSkinPageControl1->setTabVisible(ui->bsSkinPageControl1->indexOf(ui->bsSkinTabSheet2), on);
}

void TFrmBaseGridCol::save()
{
    QString error;
    // A failed save leaves the window open with the edits in it, so the operator can correct them
    // and try again.
    if (!m_editor->save(&error)) {
        inform(Hint, error);
        return;
    }
    m_saved = true;
    accept();
}

void TFrmBaseGridCol::importLayout()
{
    const QString other = ui->edtImportName->text();
    if (other.isEmpty())
        return;
    QString error;
    if (!m_editor->importFrom(other, &error)) {
        inform(Hint, error);
        return;
    }
    inform(QString(), QStringLiteral("导入完成！"));
}

// The title comes first here but last in Prompts::information, so the arguments change places.
void TFrmBaseGridCol::inform(const QString &title, const QString &text)
{
    Prompts::information(text, this, title);
}

bool TFrmBaseGridCol::EditGridColumns(GridLayoutStore *store, const QString &layoutName, QWidget *parent)
{
    if (layoutName.isEmpty())
        return false;
    TFrmBaseGridCol editor(store, layoutName, parent);
    Prompts::run(&editor);
    // The result is m_saved, not how the dialog ended; the editor lives on the stack and is gone
    // after the return.
    return editor.Saved();
}
