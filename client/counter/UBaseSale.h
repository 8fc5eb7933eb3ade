#pragma once

#include "BillLineStates.h"

#include "client/core/ConditionBuilder.h"
#include "client/core/UBase.h"

#include <QPixmap>
#include <QVariantMap>

#include <memory>

class DataGrid;
class ListCore;
class TDM;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TRemoteDataSet;
namespace client {
struct SavePlan;
}
namespace member {
class FieldBinder;
}
namespace Ui {
class FrmBaseSale;
}

// The consumption workbench (function 3002), the window the counter keeps open all day: find the
// member, see the lines of the member's recent bills, open a new bill, mark garments ready, hand
// them over, take one back for re-wash, open the cash drawer; on its second page every bill,
// narrowed by dates, a grouping tree or the filter panel.
class TFrmBaseSale : public TFrmBase
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 3002;
    static constexpr int MemberRegistration = 2005;   // the right a new card from here needs

    explicit TFrmBaseSale(QWidget *parent = nullptr);
    ~TFrmBaseSale() override;

    TRemoteDataSet *TCD = nullptr;       // every bill (the list page)
    TRemoteDataSet *TCDSale = nullptr;   // the lines on the workbench page
    TRemoteDataSet *CDVIP = nullptr;     // the member shown
    TRemoteDataSet *CDSQL = nullptr;     // lookups
    ListCore *list() const { return m_list; }
    DataGrid *lineGrid() const;
    DataGrid *listGrid() const;
    QTreeWidget *tree() const;

    bool hasMember() const;
    qint64 memberKey() const;            // the shown member's Aut_ID, -1 when none

    // Finds the member by its key, a swiped card's code, or a typed member or mobile number.
    // Exactly one card, and one that may be served; otherwise no member (the card's refusal shown).
    enum class Find { ByKey, ByCard, ByNumber };
    bool LookupMember(const QString &text, Find how, qint64 key = -1);
    // The lines of the member's eight most recent bills.
    void LoadMemberBills();
    // Every line of one bill, without changing the member shown.
    bool LoadBill(const QString &billNo);

    void EnterMember();          // Enter in the member box
    void SwipeCard();            // bsSkinSpeedButton1, F5
    void QuickMember();          // F6
    void NewMember();            // bsSkinSpeedButton2
    void ShowMember();           // bsSkinSpeedButton14
    void NewBill();              // bsSkinSpeedButton7
    void ViewBill();             // bsSkinSpeedButton6
    void MarkReady();            // sptCancel
    void Rewash();               // grid menu "返回重洗"
    enum class Started { ByButton, ByDoubleClick };
    void PickUp(Started how = Started::ByButton);   // bsSkinSpeedButton10, a double-click in the lines
    void SearchBill();           // edtNo: Enter or bsSkinSpeedButton3
    void SetLineFilter(int tag); // the state buttons
    void PrintLines();           // bsSkinSpeedButton8
    void OpenDrawer();           // Home

    // The list page.
    bool LoadBillList(const SqlCondition &extra = {});
    void ChoosePeriod(int tag);  // "时段"
    void SetTreeMode(int mode);  // 1 card types, 2 branches, 3 member levels
    void TreeEntryChosen(QTreeWidgetItem *item);
    void FindByPanel();          // sbtFind
    void OpenListBill();         // sptOK, Enter or a double-click in the list
    void DeleteListLine();       // sptDelete
    void RefreshList();          // sbtRefresh
    void PrintList();            // sptEdit
    void ExportList();           // sptExcel
    void EditListColumns();      // sbtField, "编辑显示列" of the list
    void EditLineColumns();      // "编辑显示列" of the lines

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TDM *dataModule() const;
    bool scopeFromDates();
    void clearMember();
    // The card shown read again (a bill changed its totals), without the checks of a new lookup.
    void rereadMember();
    void showMemberPhoto();
    void showGarmentPhoto();
    void viewPicture(const QPixmap &picture);
    void showError(const QString &error) const;
    // The line editor on the current line for mark ready or re-wash; false when refused or not
    // accepted, otherwise what the operator entered.
    bool editCurrentLine(counter::LineAction action, QVariantMap *entered);
    // The same lines read again, the cursor kept on the line it was on.
    void reopenLines();
    int lineState() const;
    QString lineText(const char *field) const;
    // Sends one save; its failure message shown. True when stored.
    bool send(const client::SavePlan &plan);

    std::unique_ptr<Ui::FrmBaseSale> ui;
    ListCore *m_list;
    member::FieldBinder *m_memberView;
    QMenu *m_linePopup;
    QMenu *m_listPopup;
    QPixmap m_memberPhoto;
    QPixmap m_garmentPhoto;
    int m_lineFilter = 0;
    bool m_shown = false;
    bool m_listOpened = false;   // the all-bills list is read when its page is first shown
    bool m_closed = false;
};
