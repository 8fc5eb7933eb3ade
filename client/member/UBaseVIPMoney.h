#pragma once

#include "client/core/UBase.h"

#include <memory>

class TRemoteDataSet;
namespace member {
class FieldBinder;
}
namespace Ui {
class FrmBaseVIPMoney;
}

// The top-up of a stored-value card. It checks the operator's right for the top-up itself,
// whoever opens it. A save writes the movement, the points movement when top-ups earn points and
// the member's new balance and points in one batch; the member row is found by the balance and
// points this window read, so a top-up stored meanwhile elsewhere makes this save fail rather than
// be overwritten, and a second press after a failure cannot credit twice. The receipt prints from
// the window's template folder.
class TFrmBaseVIPMoney : public TFrmBase
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 3005;

    explicit TFrmBaseVIPMoney(QWidget *parent = nullptr);
    ~TFrmBaseVIPMoney() override;

    qint64 MemberKey = -1;

    bool Save();
    // The receipt of the top-up just stored; nothing before it is stored.
    void Print();
    void OtherMember();
    void LockInputs(bool lock);

    bool isSaved() const { return m_saved; }
    bool isAllowed() const { return m_allowed; }
    TRemoteDataSet *memberData() const { return m_member; }
    TRemoteDataSet *movementData() const { return m_movement; }
    TRemoteDataSet *pointsData() const { return m_points; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool readMember();
    bool newMovement();
    // What follows a save that stored nothing (or may have stored it): by its message.
    void afterFailedSave(int result);
    QVariant memberValue(const QString &field) const;

    std::unique_ptr<Ui::FrmBaseVIPMoney> ui;
    TRemoteDataSet *m_member;
    TRemoteDataSet *m_points;
    TRemoteDataSet *m_movement;
    member::FieldBinder *m_memberView;
    member::FieldBinder *m_entry;
    bool m_shown = false;
    bool m_allowed = false;
    bool m_saved = false;
};
