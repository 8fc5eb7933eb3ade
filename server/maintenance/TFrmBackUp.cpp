/*
 * Backs up one account set to a file the user picks or types. browseClick() merely fills the file
 * box; backupClick() reads the box, has the path checked and then runs the dump, blocking the
 * window until it ends. The window stays open afterwards, whatever the result.
 */
#include "TFrmBackUp.h"
#include "ui_TFrmBackUp.h"

#include "AccountSetActions.h"
#include "MaintenancePrompter.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>

TFrmBackUp::TFrmBackUp(AccountServer &server, const QString &database, const QString &programFolder, QWidget *parent)
    : AccountSetWindow(server, database, programFolder, parent)
    , ui(std::make_unique<Ui::TFrmBackUp>())
{
    ui->setupUi(this);
    // Kept as a replaceable function, so setFileChooser() can supply a path without opening a
    // dialog.
    m_chooser = [this](const QString &title, const QString &folder) {
        return QFileDialog::getSaveFileName(this, title, folder, QStringLiteral("jqd file (*.jqd)"));
    };
    connect(ui->btnBrowse, &QPushButton::clicked, this, &TFrmBackUp::browseClick);
    connect(ui->btnBackup, &QPushButton::clicked, this, &TFrmBackUp::backupClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBackUp::~TFrmBackUp() = default;

QString TFrmBackUp::fileName() const
{
    return ui->edtFile->text();
}

void TFrmBackUp::browseClick()
{
    const QString folder = accountsets::backupFolder(m_programFolder);
    // Creates the folder if it does not exist yet, so the chooser has a place to start in.
    QDir().mkpath(folder);
    const QString chosen = m_chooser(QStringLiteral("备份文件"), folder);
    // An empty result means the choice was cancelled, and the file box keeps its text.
    if (!chosen.isEmpty())
        ui->edtFile->setText(accountsets::withBackupExtension(chosen));
}

void TFrmBackUp::backupClick()
{
    QString message;
    // The text is checked at the click, however it got into the box. An empty result is a refusal,
    // with the reason in message.
    const QString file = accountsets::checkedBackupPath(m_programFolder, ui->edtFile->text(), &message);
    if (file.isEmpty()) {
        m_prompter->warn(message);
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool done = accountsets::backup(m_server, m_database, file, &message);
    // Override cursors stack, so each set needs its restore; doing it before the prompts keeps the
    // wait cursor off them.
    QGuiApplication::restoreOverrideCursor();
    if (done)
        m_prompter->inform(QStringLiteral("备份成功！"));
    else
        m_prompter->warn(message);
}
