/*
 * Restores one account set from a chosen backup file. browseClick() fills the file box, and
 * restoreClick() checks the path, asks for confirmation and runs the blocking restore. Success
 * sets Restored and closes the dialog; a refused path, a "no" or a failed restore leaves it open
 * with Restored unchanged.
 */
#include "TFrmReStroe.h"
#include "ui_TFrmReStroe.h"

#include "AccountSetActions.h"
#include "MaintenancePrompter.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>

TFrmReStroe::TFrmReStroe(AccountServer &server, const QString &database, const QString &programFolder, QWidget *parent)
    : AccountSetWindow(server, database, programFolder, parent)
    , ui(std::make_unique<Ui::TFrmReStroe>())
{
    ui->setupUi(this);
    // The default chooser asks for an existing file, and its second filter lets archives with
    // another extension be picked.
    m_chooser = [this](const QString &title, const QString &folder) {
        return QFileDialog::getOpenFileName(this, title, folder, QStringLiteral("jqd file (*.jqd);;所有文件 (*)"));
    };
    connect(ui->btnBrowse, &QPushButton::clicked, this, &TFrmReStroe::browseClick);
    connect(ui->btnRestore, &QPushButton::clicked, this, &TFrmReStroe::restoreClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmReStroe::~TFrmReStroe() = default;

void TFrmReStroe::browseClick()
{
    const QString folder = accountsets::backupFolder(m_programFolder);
    QDir().mkpath(folder);
    const QString chosen = m_chooser(QStringLiteral("Open file"), folder);
    // A cancelled choice returns an empty path and must not wipe what is in the box.
    if (!chosen.isEmpty())
        ui->edtFile->setText(chosen);
}

void TFrmReStroe::restoreClick()
{
    QString message;
    const QString file = accountsets::checkedBackupPath(m_programFolder, ui->edtFile->text(), &message);
    // The path is checked before the question, so the user is not asked to approve a restore that
    // cannot start.
    if (file.isEmpty()) {
        m_prompter->warn(message);
        return;
    }
    if (!m_prompter->confirm(QStringLiteral("确信要恢复数据吗？此操作是不可逆操作？")))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool done = accountsets::restore(m_server, m_database, file, &message);
    QGuiApplication::restoreOverrideCursor();
    if (!done) {
        m_prompter->warn(message);
        return;
    }
    m_prompter->inform(QStringLiteral("恢复成功！请重新启动软件"));
    // Must be set before accept(), which ends a modal exec() and lets its caller read the flag.
    Restored = true;
    accept();
}
