/*
 * Runs a DatabaseRepair and turns its signals into gauges and log lines. run() blocks inside
 * fixAccount(), and the signal handlers are called from within it; the window is repainted because
 * they call showProgress(), which processes events. While the repair is running, a second start, a
 * close and a reject are all turned away.
 */
#include "TFrmFixAccount.h"
#include "ui_TFrmFixAccount.h"

#include "MaintenancePrompter.h"

#include <QCloseEvent>
#include <QCoreApplication>

TFrmFixAccount::TFrmFixAccount(MaintenanceHost &host, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmFixAccount>())
    , m_repair(host)
    , m_ownPrompter(std::make_unique<DialogPrompter>(this))
    , m_prompter(m_ownPrompter.get())
{
    ui->setupUi(this);
    connect(ui->btnFix, &QPushButton::clicked, this, &TFrmFixAccount::fixAccount);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);

    connect(&m_repair, &DatabaseRepair::tablesStarted, this, [this](int count) {
        // With no tables the range is still 0 to 1, because 0 to 0 would show a busy indicator.
        ui->gaugeTables->setRange(0, qMax(count, 1));
        ui->gaugeTables->setValue(0);
        showProgress(true);
    });
    connect(&m_repair, &DatabaseRepair::tableStarted, this, [this](int, const QString &text) {
        // QProgressBar replaces %p by the percentage, so the bar carries the table's text followed
        // by a figure such as 25%.
        ui->gaugeTables->setFormat(text + QStringLiteral("  %p%"));
        ui->gaugeRows->setValue(0);
        showProgress(true);
    });
    connect(&m_repair, &DatabaseRepair::tableFinished, this, [this](int index) {
        // The index counts from 0 and the gauge counts finished tables: with 4 tables, index 0
        // sets 1, which reads as 25%.
        ui->gaugeTables->setValue(index + 1);
        showProgress(true);
    });
    connect(&m_repair, &DatabaseRepair::rowsStarted, this, [this](int count) {
        ui->gaugeRows->setRange(0, qMax(count, 1));
        ui->gaugeRows->setValue(0);
    });
    connect(&m_repair, &DatabaseRepair::rowFinished, this, [this](int row) {
        ui->gaugeRows->setValue(row);
        // Rows can follow each other quickly, so their repaints are limited; the steps of a table
        // above force theirs.
        showProgress(false);
    });
    connect(&m_repair, &DatabaseRepair::logged, ui->memoLog, &QPlainTextEdit::appendPlainText);
}

TFrmFixAccount::~TFrmFixAccount() = default;

void TFrmFixAccount::setPrompter(MaintenancePrompter *prompter)
{
    m_prompter = prompter ? prompter : m_ownPrompter.get();
}

// The repair runs on the main thread with every connection closed; the window is painted as it
// goes, without taking input, so neither button can be pressed meanwhile.
void TFrmFixAccount::showProgress(bool force)
{
    // An unforced call within 50 ms of the last paint returns at once: after 30 ms it is skipped,
    // after 50 ms it paints. Before the first paint the timer is not valid, so that call goes
    // through.
    if (!force && m_sincePaint.isValid() && m_sincePaint.elapsed() < 50)
        return;
    m_sincePaint.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

DatabaseRepair::Outcome TFrmFixAccount::fixAccount()
{
    // Events are processed during a run, so this method could be entered again; the second call
    // must not clear the log and gauges of the first.
    if (m_repair.isRunning())
        return DatabaseRepair::Outcome::AlreadyRunning;
    ui->btnFix->setEnabled(false);
    ui->btnClose->setEnabled(false);
    ui->memoLog->clear();
    ui->gaugeTables->setValue(0);
    ui->gaugeRows->setValue(0);

    const DatabaseRepair::Outcome outcome = m_repair.run();

    ui->btnFix->setEnabled(true);
    ui->btnClose->setEnabled(true);
    const QString text = DatabaseRepair::message(outcome);
    if (outcome == DatabaseRepair::Outcome::Repaired) {
        m_prompter->inform(text);
        accept();
    } else if (!text.isEmpty()) {
        m_prompter->warn(text);
    }
    return outcome;
}

void TFrmFixAccount::closeEvent(QCloseEvent *event)
{
    // Closing in mid-run would hide the window while run() is still below it on the stack.
    if (m_repair.isRunning()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape and btnClose arrive here and not in closeEvent(), so the same guard is needed twice.
void TFrmFixAccount::reject()
{
    if (!m_repair.isRunning())
        QDialog::reject();
}
