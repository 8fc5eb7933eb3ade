/*
 * Offers the names of one category from B_BaseType as a check list and returns the ticked ones as
 * one text. The caller sets CategoryKey and SingleChoice first; the first show then resets the
 * answer and reads the rows. Clicks and the find box both work on the check states of the list
 * items, which are the only record of the choice until Confirm() turns them into PickedValue.
 * Leaving by the close button goes through reject() and keeps Accepted false.
 */
#include "UFindBaseType.h"
#include "ui_UFindBaseType.h"

#include "BaseTypeCategory.h"
#include "ClientValues.h"
#include "UDM.h"
#include "UnhandledError.h"
#include "UVodAdoPublic.h"

#include <QKeyEvent>
#include <QStyle>
#include <QShowEvent>

TFrmFindBaseType::TFrmFindBaseType(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmFindBaseType>())
{
    ui->setupUi(this);
    setKeyPreview(false);
    // Two columns filled row by row: a grid of half the width, each entry as wide as its cell.
    QListWidget *list = ui->bsSkinCheckListBox1;
    list->setViewMode(QListView::IconMode);
    list->setMovement(QListView::Static);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    connect(ui->bsSkinCheckListBox1, &QListWidget::itemClicked, this, &TFrmFindBaseType::EntryClicked);
    // The first click of the pair has already gone through EntryClicked, so the entry is ticked
    // when Confirm collects the ticks.
    connect(ui->bsSkinCheckListBox1, &QListWidget::itemDoubleClicked, this, [this] {
        if (SingleChoice)
            Confirm();
    });
    connect(ui->bsSkinSpeedButton1, &QPushButton::clicked, this, &TFrmFindBaseType::Find);
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmFindBaseType::Confirm);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
    ui->bsSkinEdit1->installEventFilter(this);
    m_listViewport = ui->bsSkinCheckListBox1->viewport();
    m_listViewport->installEventFilter(this);
}

TFrmFindBaseType::~TFrmFindBaseType() = default;

QListWidget *TFrmFindBaseType::entries() const
{
    return ui->bsSkinCheckListBox1;
}

QLineEdit *TFrmFindBaseType::findBox() const
{
    return ui->bsSkinEdit1;
}

void TFrmFindBaseType::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimized window
    // returns. Neither that nor a second show may refill the list, as the ticks would be lost; one
    // instance therefore reads one category once.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    Accepted = false;
    PickedValue.clear();
    fill();
}

void TFrmFindBaseType::fill()
{
    QListWidget *list = ui->bsSkinCheckListBox1;
    list->clear();
    if (!golPub)
        return;
    // The rows are found by the category's text, not by its key, so the same text serves as window
    // title and as the value bound to the query.
    const QString category = client::categoryNameByKey(*golPub, CategoryKey);
    setWindowTitle(category);
    DataPacket rows;
    QString error;
    if (!DM || !DM->Query(QStringLiteral("select TName from B_BaseType where BType = ? order by Aut_ID"), {category}, &rows,
                          &error)) {
        client::ShowUnhandledError(error);
        return;
    }
    for (const Row &row : std::as_const(rows.rows)) {
        // Giving the list as parent appends the item and makes the list its owner; clear() deletes
        // it.
        auto *item = new QListWidgetItem(client::asText(row.value(0)), list);
        // Ticks change by this window's click rule only, never by the box's own toggle.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    layoutColumns();
}

void TFrmFindBaseType::layoutColumns()
{
    QListWidget *list = ui->bsSkinCheckListBox1;
    // The layout keeps room for a vertical scroll bar, shown or not.
    const int room = list->viewport()->width() - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 4;
    // Half the room makes two cells fit a line: a viewport of 420 with a scroll bar of 16 leaves
    // 400, so cells of 200. Below 80 the minimum of 40 takes over.
    const QSize cell(qMax(40, room / 2), list->fontMetrics().height() + 8);
    list->setGridSize(cell);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSizeHint(cell);
    list->doItemsLayout();
}

void TFrmFindBaseType::clearTicks()
{
    QListWidget *list = ui->bsSkinCheckListBox1;
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
}

void TFrmFindBaseType::EntryClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    // With SingleChoice a click on the ticked entry leaves it ticked; otherwise each click turns
    // the tick round.
    if (SingleChoice) {
        clearTicks();
        item->setCheckState(Qt::Checked);
    } else {
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

void TFrmFindBaseType::Find()
{
    const QString text = ui->bsSkinEdit1->text();
    if (text.isEmpty())
        return;
    QListWidget *list = ui->bsSkinCheckListBox1;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        // The whole text must match, apart from case: "abc" finds "ABC" but not "ABCD". Ticks are
        // cleared only after a match, so a miss changes nothing.
        if (item->text().compare(text, Qt::CaseInsensitive) != 0)
            continue;
        if (SingleChoice)
            clearTicks();
        item->setCheckState(Qt::Checked);
        list->setCurrentItem(item);
        list->scrollToItem(item);
        return;
    }
}

QStringList TFrmFindBaseType::ticked() const
{
    QStringList out;
    const QListWidget *list = ui->bsSkinCheckListBox1;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

void TFrmFindBaseType::Confirm()
{
    // With no entry ticked this is empty while Accepted is still true, so the caller has to look
    // at both.
    PickedValue = ticked().join(QLatin1Char(';'));
    Accepted = true;
    accept();
}

bool TFrmFindBaseType::eventFilter(QObject *watched, QEvent *event)
{
    // Handled keys stop here: passed on, Enter could press the dialog's default button and Esc
    // would close the window instead of emptying the box.
    if (watched == ui->bsSkinEdit1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Find();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            ui->bsSkinEdit1->clear();
            return true;
        }
    } else if (watched == m_listViewport && m_listViewport && event->type() == QEvent::Resize) {
        layoutColumns();
    }
    return TFrmBase::eventFilter(watched, event);
}
