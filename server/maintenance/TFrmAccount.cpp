/*
 * Shows the account sets in a grid and runs the actions on them from its buttons and context menu.
 * refresh() loads m_sets and fills the grid in the same order, so a grid row is also an index into
 * m_sets, which current() relies on. An action on an existing set starts with confirmedCurrent()
 * and works on the copy it returns, either calling accountsets directly or opening a further
 * window through m_run. Making a set the main one, restoring and rebuilding finish with
 * endProgram(), which closes this window with ProgramEnds set.
 */
#include "TFrmAccount.h"
#include "ui_TFrmAccount.h"

#include "AccountSetActions.h"
#include "DatabaseCheck.h"
#include "MaintenanceHost.h"
#include "MaintenancePrompter.h"
#include "TFrmAccountCreate.h"
#include "TFrmAccountUpdate.h"
#include "TFrmAdmin.h"
#include "TFrmBackUp.h"
#include "TFrmClearAccount.h"
#include "TFrmReStroe.h"

#include "common/SqliteDb.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>

// m_prompter starts from m_ownPrompter, and members are initialised in the order the class
// declares them, so m_ownPrompter must stay declared first. The host is held by reference and must
// outlive the window.
TFrmAccount::TFrmAccount(MaintenanceHost &host, const AccountServerSettings &settings, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmAccount>())
    , m_host(host)
    , m_server(settings)
    , m_menu(new QMenu(this))
    , m_ownPrompter(std::make_unique<DialogPrompter>(this))
    , m_prompter(m_ownPrompter.get())
{
    ui->setupUi(this);
    ui->DBGrid->setColumnCount(3);
    ui->DBGrid->setHorizontalHeaderLabels({QStringLiteral("帐套名称"), QStringLiteral("公司名称"), QStringLiteral("主数据")});
    ui->DBGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    ui->DBGrid->verticalHeader()->hide();
    ui->lblServer->setText(QStringLiteral("帐套服务器：%1:%2，用户 %3").arg(settings.host).arg(settings.port).arg(settings.user));

    // TFrmAdmin runs modally and keeps its answer in Confirmed, which is read once exec() has
    // returned.
    m_confirmAdmin = [this](const QString &database) {
        TFrmAdmin admin(accountsets::adminLookup(m_server, database), this);
        admin.setErrorLog([this](const QString &message) { m_host.logError(message); });
        admin.exec();
        return admin.Confirmed;
    };
    // The shop database is opened just for this question. `shop` is declared before `admin` so
    // that it is destroyed after the dialog that reads from it. If it cannot be opened the answer
    // is false, and newClick() stops there.
    m_confirmShopAdmin = [this] {
        SqliteDb shop;
        QString error;
        if (!shop.open(dbcheck::databasePath(m_host.programFolder()), SqliteDb::OpenMode::ReadOnly, &error)) {
            m_host.logError(error);
            m_prompter->warn(QStringLiteral("无法连接数据库 或 数据库还没有建立，请先启动程序建立数据库！"));
            return false;
        }
        TFrmAdmin admin(shop, this);
        admin.setErrorLog([this](const QString &message) { m_host.logError(message); });
        admin.exec();
        return admin.Confirmed;
    };
    // The callers ignore the returned code and read the window's own flag instead: Created,
    // Restored or Rebuilt.
    m_run = [](QDialog *window) { return window->exec(); };

    const QList<std::pair<QString, void (TFrmAccount::*)()>> items = {
        {QStringLiteral("设置为主帐套"), &TFrmAccount::setMainClick}, {QStringLiteral("新增帐套"), &TFrmAccount::newClick},
        {QStringLiteral("删除帐套"), &TFrmAccount::deleteClick},      {QStringLiteral("清空帐套"), &TFrmAccount::clearClick},
        {QStringLiteral("帐套备份"), &TFrmAccount::backupClick},      {QStringLiteral("帐套恢复"), &TFrmAccount::restoreClick},
        {QStringLiteral("修复帐套"), &TFrmAccount::rebuildClick},
    };
    for (const auto &[text, slot] : items)
        m_menu->addAction(text, this, slot);
    // Qt emits this signal only while the grid's context menu policy is Qt::CustomContextMenu. For
    // a scroll area the position is in viewport coordinates; mapping it from the grid itself would
    // shift the menu by the height of the header.
    connect(ui->DBGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_menu->popup(ui->DBGrid->viewport()->mapToGlobal(at)); });
    connect(ui->btnNew, &QPushButton::clicked, this, &TFrmAccount::newClick);
    connect(ui->btnBackup, &QPushButton::clicked, this, &TFrmAccount::backupClick);
    connect(ui->btnRestore, &QPushButton::clicked, this, &TFrmAccount::restoreClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Defaulted here because the header only forward-declares the Ui class and MaintenancePrompter,
// and unique_ptr needs the complete types to delete them.
TFrmAccount::~TFrmAccount() = default;

// Null brings back the window's own prompter. A prompter passed in is not owned and must stay
// alive while it is set.
void TFrmAccount::setPrompter(MaintenancePrompter *prompter)
{
    m_prompter = prompter ? prompter : m_ownPrompter.get();
}

void TFrmAccount::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events can come again later, so the flag limits this automatic read to the first one.
    // Reading here, not in the constructor, lets setPrompter() be called before a failure has to
    // be reported.
    if (!m_shown) {
        m_shown = true;
        refresh();
    }
}

bool TFrmAccount::refresh()
{
    // Taken before m_sets is refilled, since the current row is looked up in the old list.
    const QString keep = current() ? current()->name : QString();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool read = m_server.ensureCatalogue(&error) && m_server.listAccountSets(&m_sets, &error);
    QGuiApplication::restoreOverrideCursor();
    if (!read) {
        // On failure the list is emptied, so the grid below ends with no rows and current()
        // returns nothing.
        m_sets.clear();
        m_host.logError(QStringLiteral("Account sets: %1").arg(error));
        m_prompter->warn(QStringLiteral("无法连接帐套服务器！\n") + error);
    }
    ui->DBGrid->setRowCount(int(m_sets.size()));
    for (int row = 0; row < m_sets.size(); ++row) {
        const AccountSet &set = m_sets[row];
        const QStringList texts = {set.name, set.company, set.isMain ? QStringLiteral("√") : QString()};
        for (int column = 0; column < texts.size(); ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            if (column == 2)
                item->setTextAlignment(Qt::AlignCenter);
            ui->DBGrid->setItem(row, column, item);
        }
    }
    // The selection is restored by name because rows can move. With A, B, C and B selected,
    // removing A finds B again at row 0; removing B finds nothing, and row 0 is selected instead.
    if (!keep.isEmpty() && selectAccountSet(keep))
        return read;
    if (!m_sets.isEmpty())
        ui->DBGrid->selectRow(0);
    return read;
}

bool TFrmAccount::selectAccountSet(const QString &name)
{
    for (int row = 0; row < m_sets.size(); ++row)
        if (m_sets[row].name == name) {
            ui->DBGrid->selectRow(row);
            // current() reads the current cell, not the selection, so the cell is set as well.
            ui->DBGrid->setCurrentCell(row, 0);
            return true;
        }
    return false;
}

// Returns a copy, which stays valid when refresh() refills m_sets; setMainClick() uses it after
// that. currentRow() is -1 when there is no current cell.
std::optional<AccountSet> TFrmAccount::current() const
{
    const int row = ui->DBGrid->currentRow();
    if (row < 0 || row >= m_sets.size())
        return std::nullopt;
    return m_sets[row];
}

// Without a current set no confirmation is asked. An empty result means either no set or a
// refusal, and the callers stop silently on both.
std::optional<AccountSet> TFrmAccount::confirmedCurrent()
{
    const auto set = current();
    if (!set || !m_confirmAdmin(set->dbName))
        return std::nullopt;
    return set;
}

void TFrmAccount::endProgram()
{
    // The console ends the program once this window and the maintenance protocol are done.
    ProgramEnds = true;
    // accept() emits its signals at once, so ProgramEnds has to be set before it.
    accept();
}

void TFrmAccount::newClick()
{
    if (!m_confirmShopAdmin())
        return;
    TFrmAccountCreate window(m_server, this);
    // The window's own prompter has this window as its parent, so it is not handed on: null makes
    // the new window use its own. A prompter set from outside is passed along.
    window.setPrompter(m_prompter == m_ownPrompter.get() ? nullptr : m_prompter);
    m_run(&window);
    refresh();
    // The name is trimmed as createClick() trims it, so it matches the set just made.
    if (window.Created)
        selectAccountSet(window.findChild<QLineEdit *>(QStringLiteral("edtName"))->text().trimmed());
}

void TFrmAccount::setMainClick()
{
    const auto set = confirmedCurrent();
    if (!set)
        return;
    QString message;
    if (!accountsets::setMain(m_server, set->id, &message)) {
        m_prompter->warn(message);
        return;
    }
    refresh();
    selectAccountSet(set->name);
    m_prompter->inform(QStringLiteral("软件需重新启动，请关闭软件退出，再重新启动软件！"));
    endProgram();
}

void TFrmAccount::deleteClick()
{
    const auto set = confirmedCurrent();
    if (!set)
        return;
    if (set->isMain) {
        m_prompter->warn(QStringLiteral("主数据库不可以删除！"));
        return;
    }
    if (!m_prompter->confirm(QStringLiteral("确信要删除帐套吗？此操作是不可逆操作？")))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString message;
    const bool removed = accountsets::remove(m_server, *set, &message);
    QGuiApplication::restoreOverrideCursor();
    if (!removed) {
        m_host.logError(QStringLiteral("Deleting the account set %1: %2").arg(set->dbName, message));
        m_prompter->warn(message);
    }
    // Read again after a failure too, so the grid shows what the catalogue holds now.
    refresh();
}

void TFrmAccount::clearClick()
{
    const auto set = confirmedCurrent();
    if (!set)
        return;
    TFrmClearAccount window(m_server, set->dbName, this);
    window.setPrompter(m_prompter == m_ownPrompter.get() ? nullptr : m_prompter);
    m_run(&window);
}

void TFrmAccount::backupClick()
{
    const auto set = confirmedCurrent();
    if (!set)
        return;
    TFrmBackUp window(m_server, set->dbName, m_host.programFolder(), this);
    window.setPrompter(m_prompter == m_ownPrompter.get() ? nullptr : m_prompter);
    m_run(&window);
}

void TFrmAccount::restoreClick()
{
    const auto set = confirmedCurrent();
    if (!set)
        return;
    bool inUse = false;
    QString message;
    // A false return means the question could not be answered; inUse counts only after true.
    if (!accountsets::isInUse(m_server, set->dbName, &inUse, &message)) {
        m_prompter->warn(message);
        return;
    }
    if (inUse) {
        m_prompter->warn(QStringLiteral("数据库帐套正在被其它的程序使用，请关闭其它程序！"));
        return;
    }
    TFrmReStroe window(m_server, set->dbName, m_host.programFolder(), this);
    window.setPrompter(m_prompter == m_ownPrompter.get() ? nullptr : m_prompter);
    m_run(&window);
    if (window.Restored)
        endProgram();
}

void TFrmAccount::rebuildClick()
{
    // A rebuild replaces the whole database: its administrator confirms it like the others.
    const auto set = confirmedCurrent();
    if (!set)
        return;
    TFrmAccountUpdate window(m_server, set->dbName, set->name, m_host.programFolder(), this);
    window.setPrompter(m_prompter == m_ownPrompter.get() ? nullptr : m_prompter);
    m_run(&window);
    // If the window closes without a rebuild, this one stays open and ProgramEnds is unchanged.
    if (window.Rebuilt)
        endProgram();
}
