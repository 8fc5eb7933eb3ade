#pragma once

#include "MemberSearch.h"

#include "client/core/UBase.h"

#include <memory>

class QTimer;
namespace Ui {
class FrmBaseVIPSearch;
}

// The member search: a member number or mobile number typed, or a card swiped (F5, or at once
// when members swipe cards). It accepts one card in use only; the caller reads `Accepted` and
// `MemberKey` (the card's Aut_ID) after it closed.
class TFrmBaseVIPSearch : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseVIPSearch(QWidget *parent = nullptr);
    ~TFrmBaseVIPSearch() override;

    bool Accepted = false;
    qint64 MemberKey = -1;

    // The card prompt, then the lookup by the swiped code.
    void swipe();
    // The lookup; false when the read failed (shown).
    bool FindMember(const QString &text, member::MemberSearch::Source source);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<Ui::FrmBaseVIPSearch> ui;
    QTimer *m_start;
};
