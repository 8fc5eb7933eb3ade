/*
 * Lists the bills whose number contains a typed text and hands back the one picked. Each showing
 * builds the query from Pattern and then empties it; Choose later fills it with the picked number
 * and sets Accepted. A caller therefore sets Pattern before every showing and reads it afterwards.
 */
#include "UBaseSaleYIDList.h"

#include "ui_UBaseSaleYIDList.h"

#include "client/core/ClientValues.h"
#include "client/core/ConditionBuilder.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/core/UnhandledError.h"

#include <QKeyEvent>
#include <QShowEvent>

namespace {
const QString LayoutName = QStringLiteral("FrmBaseSaleYIDList");
}

TFrmBaseSaleYIDList::TFrmBaseSaleYIDList(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseSaleYIDList>())
{
    ui->setupUi(this);
    TCD = new TRemoteDataSet(golPub ? golPub->dataModule() : DM, QStringLiteral("DPSQL"), this);
    TCD->setObjectName(QStringLiteral("TCD"));
    ui->Grid->setColumns({{QStringLiteral("YID"), QStringLiteral("单号"), 160},
                          {QStringLiteral("YDate"), QStringLiteral("日期"), 150},
                          {QStringLiteral("P_VIP"), QStringLiteral("会员卡号"), 110},
                          {QStringLiteral("VIPName"), QStringLiteral("会员姓名"), 110}});
    ui->Grid->setDataSet(TCD);
    ui->Grid->installEventFilter(this);
    connect(ui->Grid, &QAbstractItemView::doubleClicked, this, &TFrmBaseSaleYIDList::Choose);
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmBaseSaleYIDList::Choose);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseSaleYIDList::~TFrmBaseSaleYIDList() = default;

DataGrid *TFrmBaseSaleYIDList::grid() const
{
    return ui->Grid;
}

void TFrmBaseSaleYIDList::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous())
        return;
    Accepted = false;
    TCD->Close();
    // The numbers are found in the bill-number index; only their lines are read.
    TCD->CommandText = QStringLiteral("select distinct YID, YDate, P_VIP, VIPName from D_YW where YID in "
                                      "(select YID from D_YW where YID like ? escape '\\') order by YID");
    TCD->Params = {ConditionBuilder::containsPattern(Pattern)};
    // Emptied once the search parameter is built, so that leaving without a choice does not hand
    // the typed text back as if it were a bill number.
    Pattern.clear();
    QString error;
    // After a failed read the window stays up, and Choose returns early while the set is not open.
    if (!TCD->Open(&error))
        client::ShowUnhandledError(error);
    if (golPub && !m_layoutLoaded)
        m_layoutLoaded = golPub->LoadGridColumns(ui->Grid, LayoutName);
    ui->Grid->setFocus();
}

void TFrmBaseSaleYIDList::done(int result)
{
    // The layout is written back only when this showing loaded one; the cleared flag lets the next
    // showing load it anew.
    if (m_layoutLoaded && golPub)
        golPub->SaveGridColumns(ui->Grid, LayoutName);
    m_layoutLoaded = false;
    TFrmBase::done(result);
}

void TFrmBaseSaleYIDList::Choose()
{
    if (!TCD->Active() || TCD->isEmpty() || TCD->currentRow() < 0)
        return;
    Pattern = client::asText(TCD->value(QStringLiteral("YID")));
    Accepted = true;
    accept();
}

// Enter in the list picks the current row like a double-click. Returning true ends the key there,
// so neither the grid nor the base form acts on it too.
bool TFrmBaseSaleYIDList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Grid && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Choose();
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, event);
}
