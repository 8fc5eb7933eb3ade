#pragma once

#include "client/core/UBase.h"

#include "common/DataPacket.h"

#include <memory>

class TRemoteDataSet;
namespace member {
class FieldBinder;
}
namespace Ui {
class FrmBaseVIPDHRecord;
}

// Points redeemed for a gift article or for stored value. Never more points than the card has
// available; stored value only onto a stored-value card. The movement and the member's points used,
// points available and balance are one batch, the member row found by the values this window read.
class TFrmBaseVIPDHRecord : public TFrmBase
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 3003;

    explicit TFrmBaseVIPDHRecord(QWidget *parent = nullptr);
    ~TFrmBaseVIPDHRecord() override;

    qint64 MemberKey = -1;

    bool Save();
    void OtherMember();
    void LockInputs(bool lock);
    // The gift whose G_ID is `code` becomes the chosen one; false when no article has it.
    bool chooseArticle(const QString &code);

    bool isSaved() const { return m_saved; }
    TRemoteDataSet *memberData() const { return m_member; }
    TRemoteDataSet *movementData() const { return m_movement; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool readMember();
    bool readArticles();
    bool newMovement();
    void showPage();
    QVariant memberValue(const QString &field) const;

    std::unique_ptr<Ui::FrmBaseVIPDHRecord> ui;
    TRemoteDataSet *m_member;
    TRemoteDataSet *m_movement;
    member::FieldBinder *m_memberView;
    member::FieldBinder *m_entry;
    DataPacket m_articles;
    bool m_shown = false;
    bool m_allowed = false;
    bool m_saved = false;
};
