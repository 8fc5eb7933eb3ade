#pragma once

#include "client/core/UBase.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <utility>

class QComboBox;
class QPushButton;
class TRemoteDataSet;
namespace client {
struct SavePlan;
}
namespace member {
class FieldBinder;
struct MemberMovement;
} // namespace member

// One card read by its key and one movement of it entered and stored: what the top-up, the points
// and the redemption windows share. The operator's right for the window's function is checked when
// it first shows, whoever opened it; without it nothing can be entered, and the window says why and
// goes. "Other member" searches a card and starts a new movement on it. A save that failed because
// the card changed elsewhere reads the card again and keeps what was typed.
class TFrmBaseVIPMovement : public TFrmBase
{
    Q_OBJECT
public:
    ~TFrmBaseVIPMovement() override;

    qint64 MemberKey = -1;

    virtual bool Save() = 0;
    void OtherMember();
    void LockInputs(bool lock);

    bool isSaved() const { return m_saved; }
    bool isAllowed() const { return m_allowed; }
    TRemoteDataSet *memberData() const { return m_member; }
    TRemoteDataSet *movementData() const { return m_movement; }

protected:
    // The movement field and the member field it copies, as read.
    using Copies = QList<std::pair<QString, QString>>;

    // What a window gives of its movement.
    struct Movement
    {
        QString table;              // P_VIPMoney, ...
        QString series;             // the numbering series of its PYID
        TRemoteDataSet *data = nullptr;
        QWidget *entryBox = nullptr;
        QWidget *firstInput = nullptr;  // the focus of a new movement
        QList<QWidget *> inputs;        // locked after a save and without the right
        // Beside the card's key and number, the member values the movement records as they were
        // before it; read again when a save found the card changed.
        Copies valuesBefore;
        // The card's key and number are read again with them too.
        bool renewCardOnRead = false;
        // Without it a card that was not found still gets an entry.
        bool needsMember = true;
        QPushButton *print = nullptr;   // only where a stored movement prints
    };
    // The parts every such form has, under the same names.
    struct Form
    {
        QWidget *memberBox = nullptr;
        QComboBox *remarks = nullptr;   // PRemark: the first entry is the default
        QComboBox *branches = nullptr;  // EFD: the first entry is the default
        QPushButton *ok = nullptr;
        QPushButton *other = nullptr;
        QPushButton *close = nullptr;
    };

    // The member dataset (TCD) is created here, before the window's own ones.
    TFrmBaseVIPMovement(int functionCode, QWidget *parent);
    // Called by the window once its form and datasets exist.
    template <class Ui>
    void setUpMovement(Ui *ui, const Movement &movement)
    {
        setUpMovement(Form{ui->gbMember, ui->cbPRemark, ui->cbEFD, ui->btnOk, ui->btnOther, ui->btnClose}, movement);
    }
    void setUpMovement(const Form &form, const Movement &movement);

    void showEvent(QShowEvent *event) override;

    bool readMember();
    bool newMovement();
    QVariant memberValue(const QString &field) const;

    // Before anything is checked: allowed, not saved, an entry to save, and amounts typed that parse.
    bool maySave();
    // The card as read and the movement as entered, dated now, numbered now unless a refused save
    // numbered it already. false (said) when no number could be taken.
    bool describeMovement(member::MemberMovement *m);
    // The plan sent; a failure is said and followed by afterFailedSave. `what` names it in the log.
    bool send(const client::SavePlan &plan, const char *what);
    virtual void afterFailedSave(int result);
    // What was stored, kept in the window without reading it again: the movement posted, the
    // member's new values.
    void keepStored(const QVariantMap &memberValues);

    // Hooks around reading and starting, for what one window does more.
    virtual void beforeFirstRead() {}
    virtual void memberRead() {}
    virtual void closeMovement() {}
    virtual void fillMovement() {}
    virtual void movementStarted() {}

    TRemoteDataSet *m_member;
    TRemoteDataSet *m_movement = nullptr;
    member::FieldBinder *m_memberView = nullptr;
    member::FieldBinder *m_entry = nullptr;
    bool m_allowed = false;
    bool m_saved = false;

private:
    void copyFromMember(const Copies &copies);
    bool movementOpen();

    const int m_functionCode;
    Form m_form;
    Movement m_kind;
    bool m_shown = false;
};
