/*
 * Shows six stored transfer times in date fields and writes them back when the user saves. The
 * fields() table pairs each editor with its column, and both load and SaveClick walk it. The flag
 * m_edited decides whether a save does anything; a completed save clears it and closes the dialog.
 */
#include "TFrmSetTime.h"
#include "ui_TFrmSetTime.h"

#include "SysInit.h"

#include "server/maintenance/MaintenancePrompter.h"

namespace {

// The earliest time the fields show stands for "no time yet".
const QDateTime None(QDate(2000, 1, 1), QTime(0, 0));

} // namespace

TFrmSetTime::TFrmSetTime(SysInit &settings, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmSetTime>())
    , m_settings(settings)
{
    ui->setupUi(this);
    // At its minimum a date field shows the special text, here a blank, instead of 2000-01-01
    // 00:00.
    for (const Field &field : fields()) {
        field.edit->setMinimumDateTime(None);
        field.edit->setSpecialValueText(QStringLiteral(" "));
    }
    // Loading comes before the connections, so filling the fields does not count as an edit.
    load();
    for (const Field &field : fields())
        connect(field.edit, &QDateTimeEdit::dateTimeChanged, this, [this] { m_edited = true; });
    connect(ui->btnSave, &QPushButton::clicked, this, &TFrmSetTime::SaveClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmSetTime::~TFrmSetTime() = default;

QList<TFrmSetTime::Field> TFrmSetTime::fields() const
{
    return {{ui->dtpOneDown, "onedownDataDate"}, {ui->dtpDown, "downDataDate"}, {ui->dtpFDPS, "downFDPSDate"},
            {ui->dtpFDLStock, "upFDLStockDate"}, {ui->dtpStockInDetail, "upStockInDetailDate"}, {ui->dtpHistory, "upHistoryDate"}};
}

void TFrmSetTime::load()
{
    for (const Field &field : fields()) {
        const QDateTime stamp = m_settings.stamp(QString::fromLatin1(field.column));
        field.edit->setDateTime(stamp.isValid() ? stamp : None);
    }
    m_edited = false;
}

void TFrmSetTime::SaveClick()
{
    if (!m_edited)
        return;
    DialogPrompter dialogs(this);
    MaintenancePrompter &prompter = m_prompter ? *m_prompter : dialogs;
    // All six stamps are written, changed or not. A failure returns with m_edited still set, so
    // the next save tries again.
    for (const Field &field : fields()) {
        const QDateTime when = field.edit->dateTime();
        QString why;
        if (!m_settings.setStamp(QString::fromLatin1(field.column), when == None ? QDateTime() : when, &why)) {
            prompter.warn(why);
            return;
        }
    }
    m_edited = false;
    prompter.inform(QStringLiteral("保存成功"));
    accept();
}
