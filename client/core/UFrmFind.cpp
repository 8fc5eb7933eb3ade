/*
 * Edits the S_FrmFilter rows of one panel, those whose RID is PanelRID, in a grid over a remote
 * dataset. The navigation buttons insert, delete, post and cancel in the local dataset only;
 * save() posts a row still being edited, sends the pending changes as one batch and reads the rows
 * again. PanelRID must be set before the first show, which opens the dataset.
 */
#include "UFrmFind.h"
#include "ui_UFrmFind.h"

#include "Prompts.h"
#include "SavePlan.h"
#include "UDM.h"
#include "UnhandledError.h"
#include "UVodAdoPublic.h"

#include "client/grid/DataGrid.h"

#include <QDebug>
#include <QPushButton>
#include <QShowEvent>

TFrmFrmFind::TFrmFrmFind(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmFrmFind>())
    , m_rows(new TRemoteDataSet(DM, QStringLiteral("DPSQL4"), this))
{
    ui->setupUi(this);
    DataGrid *g = ui->DBGridEh1;
    const QList<std::pair<const char *, QString>> titles = {
        {"RID", QStringLiteral("报表编号")},   {"iOrder", QStringLiteral("顺序")},   {"FieldName", QStringLiteral("字段")},
        {"FieldTitle", QStringLiteral("显示名")}, {"DataType", QStringLiteral("数类")}, {"iWidth", QStringLiteral("宽度")},
        {"FTabName", QStringLiteral("外表")},  {"FKeyField", QStringLiteral("主键")}, {"FListField", QStringLiteral("显键")},
        {"FWhere", QStringLiteral("条件")}};
    QList<DataGrid::Column> columns;
    for (const auto &[field, title] : titles) {
        DataGrid::Column c;
        c.field = QLatin1String(field);
        c.title = title;
        c.width = 80;
        columns << c;
    }
    g->setColumns(columns);
    g->setDataSet(m_rows);
    g->dataModel()->setEditable(true);

    connect(ui->btnNavInsert, &QPushButton::clicked, this, &TFrmFrmFind::appendRow);
    connect(ui->btnNavDelete, &QPushButton::clicked, this, [this] { m_rows->deleteRow(); });
    // post() is called only while a row is being inserted or edited; it ends the edit locally and
    // sends nothing.
    connect(ui->btnNavPost, &QPushButton::clicked, this, [this] {
        if (m_rows->state() != ClientDataSet::State::Browse && !m_rows->post())
            client::ShowUnhandledError(m_rows->errorString());
    });
    connect(ui->btnNavCancel, &QPushButton::clicked, this, [this] { m_rows->cancel(); });
    // save() never closes the window, so after OK the operator can go on editing.
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmFrmFind::save);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmFrmFind::~TFrmFrmFind() = default;

DataGrid *TFrmFrmFind::grid() const
{
    return ui->DBGridEh1;
}

void TFrmFrmFind::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (m_opened || event->spontaneous())
        return;
    m_opened = true;
    // Set once: the reopening in save() uses the same statement and parameter.
    m_rows->CommandText = QStringLiteral("select * from S_FrmFilter where RID = ? order by iOrder");
    m_rows->Params = {PanelRID};
    QString error;
    if (!m_rows->Open(&error))
        client::ShowUnhandledError(error);
}

void TFrmFrmFind::appendRow()
{
    if (!m_rows->Active() || !m_rows->append())
        return;
    // Without the panel's RID the new row would not match the select and would be gone from the
    // grid after the next read.
    m_rows->setValue(QStringLiteral("RID"), PanelRID);
    m_rows->setValue(QStringLiteral("iWidth"), 120);
}

bool TFrmFrmFind::hasUnsavedChanges() const
{
    // A row still in the middle of an edit counts as unsaved too, even before it is posted as a
    // change.
    return m_rows->state() != ClientDataSet::State::Browse || m_rows->hasChanges();
}

bool TFrmFrmFind::save()
{
    // Stands before the isSys test, so an operator without that right gets no refusal when there
    // is nothing to store.
    if (!hasUnsavedChanges())
        return true;
    if (golPub && !golPub->isSys) {
        golPub->ShowMsg(QStringLiteral("0011"), false);
        return false;
    }
    // The open row joins the batch only once posted. If the post is refused, nothing is sent.
    if (m_rows->state() != ClientDataSet::State::Browse && !m_rows->post()) {
        client::ShowUnhandledError(m_rows->errorString());
        return false;
    }
    QString error;
    const int errors = m_rows->ApplyUpdates(&error);
    if (errors != 0) {
        if (!error.isEmpty())
            qWarning().noquote() << "panel rows of" << PanelRID << "not saved:" << error;
        // After a lost connection the batch may have been stored, so this case must not be
        // reported as a plain failure.
        if (m_rows->OutcomeUnknown())
            Prompts::information(client::saveOutcomeUnknownText(), this);
        else if (golPub)
            golPub->ShowMsg(QStringLiteral("1030"), false);
        return false;
    }
    if (golPub)
        golPub->ShowMsg(QStringLiteral("1029"), false);
    // Read again, so rows just added carry the keys the database gave them and can be changed.
    m_rows->Close();
    // A failed read is shown, but the result stays true because the changes are already stored.
    if (!m_rows->Open(&error))
        client::ShowUnhandledError(error);
    return true;
}
