/*
 * Empties the table groups whose boxes are ticked. clearData() goes through a fixed order: collect
 * the ticks, open the database, get an administrator's confirmation over that same connection,
 * then clear. A failure or refusal on the way ends the attempt before the next step, and the
 * dialog closes itself only after a successful clearing.
 */
#include "TFrmClearDB.h"
#include "ui_TFrmClearDB.h"

#include "DataClearing.h"
#include "DatabaseCheck.h"
#include "MaintenanceHost.h"
#include "MaintenancePrompter.h"
#include "TFrmAdmin.h"

#include <QGuiApplication>

TFrmClearDB::TFrmClearDB(MaintenanceHost &host, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmClearDB>())
    , m_host(host)
    , m_ownPrompter(std::make_unique<DialogPrompter>(this))
    , m_prompter(m_ownPrompter.get())
{
    ui->setupUi(this);
    m_confirmAdmin = [this](SqliteDb &db) {
        // exec() blocks until the dialog closes, so Confirmed can be read right after it; a
        // cancelled dialog leaves it false.
        TFrmAdmin admin(db, this);
        admin.setErrorLog([this](const QString &message) { m_host.logError(message); });
        admin.exec();
        return admin.Confirmed;
    };
    connect(ui->btnClear, &QPushButton::clicked, this, &TFrmClearDB::clearData);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmClearDB::~TFrmClearDB() = default;

void TFrmClearDB::setPrompter(MaintenancePrompter *prompter)
{
    m_prompter = prompter ? prompter : m_ownPrompter.get();
}

QList<QCheckBox *> TFrmClearDB::groupBoxes() const
{
    QList<QCheckBox *> boxes;
    // A group without a box in the form adds a null entry and is not skipped, because a position
    // in this list must equal the group's index. Callers have to test for null.
    for (const dataclearing::Group &group : dataclearing::groups())
        boxes << findChild<QCheckBox *>(group.objectName);
    return boxes;
}

void TFrmClearDB::clearData()
{
    QList<int> ticked;
    const QList<QCheckBox *> boxes = groupBoxes();
    for (int i = 0; i < boxes.size(); ++i)
        if (boxes[i] && boxes[i]->isChecked())
            ticked << i;
    // Nothing ticked clears nothing: say so instead of reporting a clearing that did not happen.
    if (ticked.isEmpty()) {
        m_prompter->inform(QStringLiteral("请先勾选要清空的数据！"));
        return;
    }
    QString error;
    if (!m_con.open(dbcheck::databasePath(m_host.programFolder()), SqliteDb::OpenMode::ReadWrite, &error)) {
        m_host.logError(error);
        m_prompter->warn(QStringLiteral("无法连接数据库 或 数据库还没有建立，请先启动程序建立数据库！"));
        return;
    }
    if (!m_confirmAdmin(m_con))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool cleared = dataclearing::clear(m_con, ticked, &error);
    QGuiApplication::restoreOverrideCursor();
    if (!cleared) {
        m_host.logError(QStringLiteral("Data clearing failed: %1").arg(error));
        // The text says that nothing was cleared, so dataclearing::clear has to work as all or
        // nothing.
        m_prompter->warn(QStringLiteral("数据清空失败，没有清除任何数据！\n") + error);
        return;
    }
    // Closed before the message, so the window does not hold the database while the user reads it.
    m_con.close();
    m_prompter->inform(QStringLiteral("数据清空完成！"));
    accept();
}
