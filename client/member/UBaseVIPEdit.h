#pragma once

#include "client/core/UBase.h"

#include <QPixmap>

#include <memory>
#include <optional>

class TRemoteDataSet;
namespace member {
class FieldBinder;
}
namespace Ui {
class FrmBaseVIPEdit;
}

// The member card editor: a new card (and after each save the next one, continuous entry), a
// stored card, or a card only shown (`ViewOnly`: nothing typed can be stored). Password, card
// code and photo have their own actions; top-up, points, redemption and history open their
// windows for a stored card.
class TFrmBaseVIPEdit : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseVIPEdit(QWidget *parent = nullptr);
    ~TFrmBaseVIPEdit() override;

    qint64 MemberKey = -1;   // Aut_ID of the card; -1 opens a new card
    bool ViewOnly = false;

    // The actions of the window's buttons.
    bool Save();
    void SetPassword();
    void BindCardCode();
    void PhotoFromFile();
    void PhotoFromCamera();
    void ClearPhoto();
    void ViewPhoto();
    void TopUp();
    void Points();
    void Redemption();
    void History();

    TRemoteDataSet *dataSet() const { return m_card; }
    bool hasPendingChanges() const;
    QPixmap photo() const { return m_photo; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openMemberWindowWithRight(const QString &windowName, int code);
    bool readRow();
    void afterRead();
    void setDefaults();
    void applyPageRule();
    void showRow();
    void showPhoto();
    std::optional<qint64> ownKey() const;
    QString number() const;
    QString photoFolder() const;
    bool isStored() const { return ownKey().has_value(); }
    bool setField(const QString &field, const QVariant &value);
    bool postEdit();
    void dropTypedChanges();
    // The number checks; when a store follows (`storing`), the discount is settled and, for a new
    // stored-value card with a balance, the shift checked. A failure is shown.
    bool checkBeforeStore(bool storing);
    // An empty discount box keeps the card's discount (1 when it has none); outside 0 to 1 is refused.
    bool settleDiscount();
    // Stores the row (with the first movement of a new stored-value card) in one batch; shows a failure.
    bool storeRow();
    // After 2060 from the save itself: the session learns this station has no shift now.
    void reloadShift();
    void learnKeyOfNewCard();
    void continuousEntry();
    bool mayTakePhoto();
    void stored(bool wasNew);

    std::unique_ptr<Ui::FrmBaseVIPEdit> ui;
    TRemoteDataSet *m_card;
    member::FieldBinder *m_binder;
    QPixmap m_photo;
    bool m_shown = false;
};
