/*
 * Runs the rebuild of one account set on the window's own thread and shows how far it has got. A
 * click hands AccountSetRebuild callbacks for the two gauges and the log, then waits in run()
 * until it returns; repainting in between happens because the gauge callbacks process events.
 * Success sets Rebuilt and closes the dialog, while failure leaves it open with its log for
 * another try.
 */
#include "TFrmAccountUpdate.h"
#include "ui_TFrmAccountUpdate.h"

#include "AccountSetRebuild.h"
#include "MaintenancePrompter.h"

#include <QCoreApplication>
#include <QGuiApplication>

TFrmAccountUpdate::TFrmAccountUpdate(AccountServer &server, const QString &database, const QString &accountName,
                                     const QString &programFolder, QWidget *parent)
    : AccountSetWindow(server, database, programFolder, parent)
    , ui(std::make_unique<Ui::TFrmAccountUpdate>())
{
    ui->setupUi(this);
    ui->lblTitle->setText(QStringLiteral("修复【%1】帐套").arg(accountName));
    connect(ui->btnRebuild, &QPushButton::clicked, this, &TFrmAccountUpdate::rebuildClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmAccountUpdate::~TFrmAccountUpdate() = default;

QString TFrmAccountUpdate::logText() const
{
    return ui->memLog->toPlainText();
}

void TFrmAccountUpdate::rebuildClick()
{
    AccountSetRebuild rebuild(m_server, m_programFolder);
    // The window keeps painting its gauges between the steps; its buttons wait.
    const auto gauge = [](QProgressBar *bar) {
        return [bar](int value, int maximum) {
            // A maximum of 0 would turn a QProgressBar that starts at 0 into a busy indicator, so
            // an empty step gets the range 0 to 1 instead.
            bar->setMaximum(qMax(maximum, 1));
            bar->setValue(value);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
    };
    rebuild.onOverall = gauge(ui->pbOverall);
    rebuild.onDetail = gauge(ui->pbDetail);
    rebuild.onLog = [this](const QString &line) { ui->memLog->appendPlainText(line); };
    ui->memLog->clear();
    // The buttons go off before run() because its callbacks process events, and they come back on
    // whether or not it succeeds.
    ui->btnRebuild->setEnabled(false);
    ui->btnClose->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString message;
    const bool done = rebuild.run(m_database, ui->chkRecount->isChecked(), &message);
    QGuiApplication::restoreOverrideCursor();
    ui->btnRebuild->setEnabled(true);
    ui->btnClose->setEnabled(true);
    if (!done) {
        m_prompter->warn(message);
        return;
    }
    m_prompter->inform(QStringLiteral("修复数据完成，程序退出，请重新软件！"));
    // Set before accept(), so whoever reacts to the dialog closing already reads the new value.
    Rebuilt = true;
    accept();
}
