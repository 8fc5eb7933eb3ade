#include "TFrmupdownset.h"
#include "ui_TFrmupdownset.h"

#include "HeadquartersLink.h"

#include "server/maintenance/MaintenancePrompter.h"

#include <QDataWidgetMapper>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QUuid>

using namespace hqlink;

TFrmupdownset::TFrmupdownset(HeadquartersLink &link, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmupdownset>())
    , m_link(link)
    , m_connection(QStringLiteral("updownset-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_dialogs(std::make_unique<DialogPrompter>(this))
{
    ui->setupUi(this);
    QString path;
    try {
        path = m_link.sysinit().path();
    } catch (const LinkError &error) {
        m_link.host().logError(error.message);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    if (path.isEmpty() || !db.open())
        m_link.host().logError(QStringLiteral("内容设置: %1").arg(db.lastError().text()));

    m_definitions = new QSqlTableModel(this, db);
    m_definitions->setTable(QStringLiteral("downupTable"));
    m_definitions->setEditStrategy(QSqlTableModel::OnManualSubmit);
    m_definitions->setSort(m_definitions->fieldIndex(QStringLiteral("iorder")), Qt::AscendingOrder);
    m_definitions->select();
    m_definitions->setHeaderData(m_definitions->fieldIndex(QStringLiteral("IDENTITY_INSERT")), Qt::Horizontal, QStringLiteral("IDENTITY"));
    m_definitions->setHeaderData(m_definitions->fieldIndex(QStringLiteral("TRIGGER_Table")), Qt::Horizontal, QStringLiteral("TRIGGER"));
    ui->DBGrid1->setModel(m_definitions);
    ui->DBGrid1->setColumnHidden(m_definitions->fieldIndex(QStringLiteral("Aut_ID")), true);

    m_fields = new QSqlTableModel(this, db);
    m_fields->setTable(QStringLiteral("downupTableField"));
    m_fields->setEditStrategy(QSqlTableModel::OnManualSubmit);
    ui->DBGrid2->setModel(m_fields);
    for (const char *hidden : {"Aut_ID", "downupTableAut_ID"})
        ui->DBGrid2->setColumnHidden(m_fields->fieldIndex(QLatin1String(hidden)), true);

    m_mapper = new QDataWidgetMapper(this);
    m_mapper->setModel(m_definitions);
    m_mapper->setSubmitPolicy(QDataWidgetMapper::AutoSubmit);
    m_mapper->addMapping(ui->DBMemo1, m_definitions->fieldIndex(QStringLiteral("serverSQL")), "plainText");
    m_mapper->addMapping(ui->DBMemo2, m_definitions->fieldIndex(QStringLiteral("ClientSQL")), "plainText");
    connect(ui->DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { selectDefinition(current.row()); });

    connect(ui->btnDefinitionAdd, &QPushButton::clicked, this, &TFrmupdownset::addDefinition);
    connect(ui->btnDefinitionPost, &QPushButton::clicked, this, &TFrmupdownset::postDefinition);
    connect(ui->btnDefinitionCancel, &QPushButton::clicked, this, [this] {
        m_definitions->revertAll();
        selectDefinition(0);
    });
    connect(ui->btnDefinitionDelete, &QPushButton::clicked, this, [this] {
        const int row = ui->DBGrid1->currentIndex().row();
        if (row < 0 || !prompter().confirm(QStringLiteral("确定删除这条设置吗？")))
            return;
        const QVariant id = currentDefinitionId();
        m_definitions->removeRow(row);
        if (postDefinition() && id.isValid())
            QSqlDatabase::database(m_connection).exec(QStringLiteral("delete from downupTableField where downupTableAut_ID = %1").arg(id.toLongLong()));
        selectDefinition(0);
    });
    connect(ui->btnFieldAdd, &QPushButton::clicked, this, &TFrmupdownset::addField);
    connect(ui->btnFieldPost, &QPushButton::clicked, this, &TFrmupdownset::postFields);
    connect(ui->btnFieldDelete, &QPushButton::clicked, this, [this] {
        const int row = ui->DBGrid2->currentIndex().row();
        if (row >= 0) {
            m_fields->removeRow(row);
            postFields();
        }
    });
    connect(ui->btnImportFields, &QPushButton::clicked, this, &TFrmupdownset::ImportFieldsClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    selectDefinition(0);
}

TFrmupdownset::~TFrmupdownset()
{
    delete m_definitions;
    delete m_fields;
    m_definitions = nullptr;
    m_fields = nullptr;
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

MaintenancePrompter &TFrmupdownset::prompter()
{
    return m_prompter ? *m_prompter : *m_dialogs;
}

void TFrmupdownset::selectDefinition(int row)
{
    if (row >= m_definitions->rowCount())
        row = m_definitions->rowCount() - 1;
    if (row >= 0 && ui->DBGrid1->currentIndex().row() != row) {
        ui->DBGrid1->selectRow(row);
        return;   // the selection change comes back here
    }
    m_mapper->setCurrentIndex(row);
    reloadFields();
}

QVariant TFrmupdownset::currentDefinitionId() const
{
    const int row = m_mapper->currentIndex();
    if (row < 0)
        return {};
    const QVariant id = m_definitions->record(row).value(QStringLiteral("Aut_ID"));
    return id.isNull() ? QVariant() : id;
}

void TFrmupdownset::reloadFields()
{
    const QVariant id = currentDefinitionId();
    m_fields->setFilter(id.isValid() ? QStringLiteral("downupTableAut_ID = %1").arg(id.toLongLong()) : QStringLiteral("1 = 0"));
    m_fields->select();
}

void TFrmupdownset::addDefinition()
{
    const int row = m_definitions->rowCount();
    m_definitions->insertRow(row);
    m_definitions->setData(m_definitions->index(row, m_definitions->fieldIndex(QStringLiteral("iorder"))), row + 1);
    m_definitions->setData(m_definitions->index(row, m_definitions->fieldIndex(QStringLiteral("updown"))), 0);
    m_definitions->setData(m_definitions->index(row, m_definitions->fieldIndex(QStringLiteral("isTime"))), 0);
    selectDefinition(row);
}

bool TFrmupdownset::postDefinition()
{
    m_mapper->submit();
    const int row = m_mapper->currentIndex();
    if (!m_definitions->submitAll()) {
        prompter().warn(m_definitions->lastError().text());
        return false;
    }
    selectDefinition(qMax(row, 0));
    return true;
}

void TFrmupdownset::addField()
{
    const QVariant id = currentDefinitionId();
    if (!id.isValid()) {
        prompter().inform(QStringLiteral("主表还没有保存"));
        return;
    }
    const int row = m_fields->rowCount();
    m_fields->insertRow(row);
    m_fields->setData(m_fields->index(row, m_fields->fieldIndex(QStringLiteral("downupTableAut_ID"))), id);
    m_fields->setData(m_fields->index(row, m_fields->fieldIndex(QStringLiteral("DataType"))), 1);
}

bool TFrmupdownset::postFields()
{
    if (m_fields->submitAll())
        return true;
    prompter().warn(m_fields->lastError().text());
    return false;
}

void TFrmupdownset::ImportFieldsClick()
{
    const QVariant id = currentDefinitionId();
    if (!id.isValid()) {
        prompter().inform(QStringLiteral("主表还没有保存"));
        return;
    }
    DataPacket columns;
    try {
        // The statement's columns only, not its rows.
        columns = m_link.local().rows(QStringLiteral("select * from (%1) q where 1<>1").arg(ui->DBMemo2->toPlainText()));
    } catch (const LinkError &error) {
        prompter().warn(error.message);
        return;
    }
    for (const FieldDef &field : std::as_const(columns.fields)) {
        const int row = m_fields->rowCount();
        m_fields->insertRow(row);
        m_fields->setData(m_fields->index(row, m_fields->fieldIndex(QStringLiteral("downupTableAut_ID"))), id);
        m_fields->setData(m_fields->index(row, m_fields->fieldIndex(QStringLiteral("Field"))), field.name);
        m_fields->setData(m_fields->index(row, m_fields->fieldIndex(QStringLiteral("DataType"))), 1);
    }
    if (postFields())
        reloadFields();
}
