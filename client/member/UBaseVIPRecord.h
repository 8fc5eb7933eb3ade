#pragma once

#include "client/core/UBase.h"

#include <memory>

class TRemoteDataSet;
namespace member {
class FieldBinder;
}
namespace Ui {
class FrmBaseVIPRecord;
}

// Points added to or taken from a card by hand, with a reason. The movement and the member's new
// points are one batch; the member row is found by the points this window read, so a change stored
// meanwhile elsewhere makes the save fail instead of being overwritten.
class TFrmBaseVIPRecord : public TFrmBase
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 3004;

    explicit TFrmBaseVIPRecord(QWidget *parent = nullptr);
    ~TFrmBaseVIPRecord() override;

    qint64 MemberKey = -1;

    bool Save();
    void OtherMember();
    void LockInputs(bool lock);

    bool isSaved() const { return m_saved; }
    TRemoteDataSet *memberData() const { return m_member; }
    TRemoteDataSet *movementData() const { return m_movement; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool readMember();
    bool newMovement();
    QVariant memberValue(const QString &field) const;

    std::unique_ptr<Ui::FrmBaseVIPRecord> ui;
    TRemoteDataSet *m_member;
    TRemoteDataSet *m_movement;
    member::FieldBinder *m_memberView;
    member::FieldBinder *m_entry;
    bool m_shown = false;
    bool m_allowed = false;
    bool m_saved = false;
};
