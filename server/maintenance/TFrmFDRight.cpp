/*
 * Shows the branch rights in a grid and saves them on request. The BranchRights member is both the
 * grid's model and the object that loads and saves, so edits reach the save without copying.
 * m_loaded ties the two halves together: nothing is saved unless the last load succeeded.
 */
#include "TFrmFDRight.h"
#include "ui_TFrmFDRight.h"

#include "MaintenanceHost.h"
#include "MaintenancePrompter.h"

#include "common/SqliteDb.h"

#include <QHeaderView>

TFrmFDRight::TFrmFDRight(MaintenanceHost &host, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmFDRight>())
    , m_host(host)
    , m_ownPrompter(std::make_unique<DialogPrompter>(this))
    , m_prompter(m_ownPrompter.get())
{
    ui->setupUi(this);
    ui->gridBranches->setModel(&m_rights);
    ui->gridBranches->horizontalHeader()->setStretchLastSection(true);
    connect(ui->btnSave, &QPushButton::clicked, this, &TFrmFDRight::saveRights);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmFDRight::~TFrmFDRight() = default;

void TFrmFDRight::setPrompter(MaintenancePrompter *prompter)
{
    m_prompter = prompter ? prompter : m_ownPrompter.get();
}

void TFrmFDRight::showEvent(QShowEvent *event)
{
    // Loads at the first showing. After a failed load m_loaded is still false, so the next showing
    // tries again, while a loaded grid keeps its unsaved edits.
    if (!m_loaded)
        loadRights();
    QDialog::showEvent(event);
}

bool TFrmFDRight::loadRights()
{
    QString error;
    SqliteDb &con = m_host.consoleDatabase();
    m_loaded = con.isOpen() && m_rights.load(con, &error);
    // If the connection is closed, load() is not called and error stays empty, hence the text of
    // its own.
    if (!m_loaded)
        m_host.logError(error.isEmpty() ? QStringLiteral("Branch rights: the database is not open") : error);
    return m_loaded;
}

bool TFrmFDRight::saveRights()
{
    // Returns false without a message when there is nothing to save.
    if (!m_loaded || m_rights.rowCount() == 0)
        return false;
    QString error;
    if (!m_rights.save(m_host.consoleDatabase(), &error)) {
        m_host.logError(QStringLiteral("Branch rights not saved: %1").arg(error));
        m_prompter->warn(QStringLiteral("保存失败!"));
        return false;
    }
    m_prompter->inform(QStringLiteral("保存分店权限成功!"));
    return true;
}
