#pragma once

#include "BillSave.h"
#include "CashHeld.h"
#include "GarmentPhotos.h"

#include "client/core/UBase.h"

#include <QPixmap>

#include <memory>

class DataGrid;
class TRemoteDataSet;
namespace member {
class FieldBinder;
}
namespace Ui {
class FrmBaseSaleEdit;
}

// The bill editor: a new consumption bill for one member, or a stored bill shown read-only.
// Lines are added through the goods picker and the line editor and kept in the window until the
// bill is saved; the save (counter::saveBill) asks for the member's password, checks a stored-value
// balance, may show the tender pad, and stores the lines with the card's new balance, spending and
// points in one batch. Once saved the window shows the bill read-only; printing uses the templates
// of the workbench's function code.
//
// Inputs, set before showing: MemberKey (the card's P_VIP.Aut_ID) for a new bill; BillYID for a
// stored one (its member then comes from its lines when MemberKey is not given); the window's tag
// (3002 for a new bill, 0 for viewing).
class TFrmBaseSaleEdit : public TFrmBase
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 3002;

    explicit TFrmBaseSaleEdit(QWidget *parent = nullptr);
    ~TFrmBaseSaleEdit() override;

    qint64 MemberKey = -1;
    QString BillYID;

    bool isViewOnly() const { return m_viewOnly; }
    bool isSaved() const { return m_saved; }
    QString billNo() const;
    TRemoteDataSet *lines() const { return m_lines; }
    TRemoteDataSet *memberData() const { return m_member; }
    DataGrid *grid() const;
    counter::BillHeader header() const;
    counter::BillTotals totals() const;
    const counter::PendingPhotos &pendingPhotos() const { return m_pending; }

    void NewLine();                 // sptNew: picker, line editor, a new line
    // A line for an item without the picker (the workbench's quick entry); false when the line
    // editor was not accepted.
    bool AddLine(const QString &goodsId);
    void DeleteLine();              // sptDelete, Del in the lines
    // sptEditLine, Enter or a double-click in the lines: the current line of a bill not yet saved
    // in the line editor, its values in place; what is confirmed replaces them.
    void EditLine();
    bool Save();                    // sptOK
    void Print();                   // sptEdit
    void PickStaff();               // bsSkinSpeedButton11
    void ShowMember();              // bsSkinSpeedButton14
    void EditColumns();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool loadMember();
    void showMemberPhoto();
    bool openLines(const QString &billNo);
    void fillStaff();
    void setViewOnly(bool viewOnly);
    void showLineHeader();
    void updateSum();
    void selectStaff(const QString &id);

    std::unique_ptr<Ui::FrmBaseSaleEdit> ui;
    TRemoteDataSet *m_member;
    TRemoteDataSet *m_staff;
    TRemoteDataSet *m_sql;
    TRemoteDataSet *m_lines;
    member::FieldBinder *m_memberView;
    counter::PendingPhotos m_pending;
    counter::CashHeld m_cashHeld;   // the pad's cash of a refused save, kept for the retry
    QPixmap m_memberPhoto;
    qint64 m_nextKid = 0;
    bool m_shown = false;
    bool m_viewOnly = false;
    bool m_saved = false;
    bool m_numberPending = false;   // a new bill: its number comes with the save
    // The bill date as the window put it: left so, the bill is dated by its save.
    QDateTime m_billDateShown;
    bool m_layoutLoaded = false;
};
