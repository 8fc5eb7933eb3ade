/*
 * Edits the captions of one section of language.cs in a two-column table, key and text. Each show
 * that the program itself causes loads the table from the file, selecting a row copies its text
 * into the edit, and modifySelected puts the edit's text back into the row. The table is the
 * working copy: nothing reaches the file before save, and closing the dialog drops what was not
 * saved.
 */
#include "ULanguageEdit.h"
#include "ui_ULanguageEdit.h"

#include "Prompts.h"
#include "UVodAdoPublic.h"

#include "common/IniFile.h"

#include <QShowEvent>

namespace {
const QString CaptionFile = QStringLiteral("language.cs");
}

TFrmLanguageEdit::TFrmLanguageEdit(const TVodAdoPublic &pub, const QString &section, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmLanguageEdit>())
    , m_pub(pub)
    , m_section(section)
{
    ui->setupUi(this);
    connect(ui->lvItems, &QTableWidget::itemSelectionChanged, this, [this] {
        const int row = ui->lvItems->currentRow();
        if (row >= 0 && ui->lvItems->item(row, 1))
            ui->edtValue->setText(ui->lvItems->item(row, 1)->text());
    });
    connect(ui->btnModify, &QPushButton::clicked, this, &TFrmLanguageEdit::modifySelected);
    connect(ui->edtValue, &QLineEdit::returnPressed, this, &TFrmLanguageEdit::modifySelected);
    connect(ui->btnSave, &QPushButton::clicked, this, [this] {
        if (save())
            m_pub.ShowMsg(QStringLiteral("1029"), false);
    });
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmLanguageEdit::~TFrmLanguageEdit() = default;

void TFrmLanguageEdit::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimized window;
    // loading then would throw away unsaved changes in the table.
    if (!event->spontaneous())
        load();
}

void TFrmLanguageEdit::load()
{
    const IniFile file(m_pub.filePath(CaptionFile));
    const QStringList keys = file.keys(m_section);
    ui->lvItems->clearContents();
    ui->lvItems->setRowCount(keys.size());
    for (int row = 0; row < keys.size(); ++row) {
        ui->lvItems->setItem(row, 0, new QTableWidgetItem(keys.at(row)));
        ui->lvItems->setItem(row, 1, new QTableWidgetItem(file.value(m_section, keys.at(row))));
    }
}

void TFrmLanguageEdit::modifySelected()
{
    const int row = ui->lvItems->currentRow();
    // The table can keep a current row with nothing selected, so the selection is tested as well.
    if (row < 0 || ui->lvItems->selectedItems().isEmpty() || !ui->lvItems->item(row, 1))
        return;
    ui->lvItems->item(row, 1)->setText(ui->edtValue->text());
}

bool TFrmLanguageEdit::save()
{
    QString why;
    // Rows are set by their key, changed or not, and a row lacking either item is skipped. Text
    // still standing in the edit, not yet put into its row, is not written.
    const bool ok = IniFile::edit(m_pub.writableFilePath(CaptionFile), [this](IniFile &file) {
        for (int row = 0; row < ui->lvItems->rowCount(); ++row) {
            const QTableWidgetItem *key = ui->lvItems->item(row, 0);
            const QTableWidgetItem *value = ui->lvItems->item(row, 1);
            if (key && value)
                file.setValue(m_section, key->text(), value->text());
        }
    }, &why);
    if (!ok)
        Prompts::information(QStringLiteral("无法保存 language.cs：") + why, this);
    return ok;
}
