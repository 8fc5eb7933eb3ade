#pragma once

#include "UBaseVIPMovement.h"

#include "common/DataPacket.h"

#include <memory>

namespace Ui {
class FrmBaseVIPDHRecord;
}

// Points redeemed for a gift article or for stored value. Never more points than the card has
// available; stored value only onto a stored-value card. The movement and the member's points used,
// points available and balance are one batch, the member row found by the values this window read.
class TFrmBaseVIPDHRecord : public TFrmBaseVIPMovement
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 3003;

    explicit TFrmBaseVIPDHRecord(QWidget *parent = nullptr);
    ~TFrmBaseVIPDHRecord() override;

    bool Save() override;
    // The gift whose G_ID is `code` becomes the chosen one; false when no article has it.
    bool chooseArticle(const QString &code);

protected:
    void beforeFirstRead() override;
    void memberRead() override;
    void fillMovement() override;
    void movementStarted() override;

private:
    bool readArticles();
    void showPage();

    std::unique_ptr<Ui::FrmBaseVIPDHRecord> ui;
    DataPacket m_articles;
};
