/*
 * Fills the check boxes and spin boxes of a settings dialog from a SysInit object and writes them
 * back on save. Controls are found by type and tied to their column by object name alone, so one
 * added to the form takes part without new code here. After a successful save the m_onSaved
 * callback runs before the dialog closes.
 */
#include "TFrmSet.h"
#include "ui_TFrmSet.h"

#include "SysInit.h"

#include "server/maintenance/MaintenancePrompter.h"

#include <QCheckBox>
#include <QSpinBox>

namespace hqlink {

TFrmSet::TFrmSet(SysInit &settings, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmSet>())
    , m_settings(settings)
{
    ui->setupUi(this);
    // Every control is named after its column.
    for (QCheckBox *box : findChildren<QCheckBox *>())
        box->setChecked(m_settings.value(box->objectName().mid(3)).toBool());
    for (QSpinBox *spin : findChildren<QSpinBox *>())
        spin->setValue(m_settings.value(spin->objectName().mid(3)).toInt());
    connect(ui->btnSave, &QPushButton::clicked, this, &TFrmSet::SaveClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmSet::~TFrmSet() = default;

void TFrmSet::SaveClick()
{
    DialogPrompter dialogs(this);
    MaintenancePrompter &prompter = m_prompter ? *m_prompter : dialogs;
    QString why;
    bool stored = true;
    // The && stops calling setValue after the first failure, so why keeps that failure's message
    // for the warning below.
    for (QCheckBox *box : findChildren<QCheckBox *>())
        stored = stored && m_settings.setValue(box->objectName().mid(3), box->isChecked(), &why);
    for (QSpinBox *spin : findChildren<QSpinBox *>())
        stored = stored && m_settings.setValue(spin->objectName().mid(3), spin->value(), &why);
    if (!stored) {
        prompter.warn(why);
        return;
    }
    prompter.inform(QStringLiteral("保存成功！"));
    if (m_onSaved)
        m_onSaved();
    accept();
}

} // namespace hqlink
