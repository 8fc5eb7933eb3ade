#pragma once

#include "client/core/UBase.h"

#include "common/DataPacket.h"

class ClientDataSet;
class DataGrid;
class MoneyEdit;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TRemoteDataSet;

// The same amount put on a list of stored-value cards, chosen by level and number range or one by
// one. The whole list is one save: every card gets the movement (in this station's open shift),
// the points and the balance a single top-up gives it, or, when one card refuses, no card gets
// anything and the window says which card it was.
class TFrmBaseVIPMoneyPL : public TFrmBase
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 3007;

    explicit TFrmBaseVIPMoneyPL(QWidget *parent = nullptr);
    ~TFrmBaseVIPMoneyPL() override;

    // The window's actions.
    bool SelectMembers();
    bool AddMember(qint64 key);       // a card found by the member search; only stored-value cards
    void AddOne();
    void DeleteMember();
    void Refresh();
    void EditColumns();
    void PrintList();
    void ExportList();
    bool Save();

    int cardCount() const { return int(m_cards.rows.size()); }
    bool isSaved() const { return m_saved; }
    QString resultText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    bool appendCards(const DataPacket &found);
    void showList(int currentRow = -1);
    bool readAgain();
    void lockAfterSave();

    DataPacket m_cards;
    ClientDataSet *m_list;
    TRemoteDataSet *m_movementFields;
    TRemoteDataSet *m_pointsFields;
    DataGrid *m_grid;
    QLineEdit *m_from;
    QLineEdit *m_to;
    QComboBox *m_level;
    MoneyEdit *m_amount;
    MoneyEdit *m_credited;
    QComboBox *m_remark;
    QComboBox *m_branch;
    QLineEdit *m_memo;
    QLabel *m_result;
    QWidget *m_selection;
    QList<QWidget *> m_listActions;
    QPushButton *m_ok = nullptr;
    bool m_shown = false;
    bool m_allowed = false;
    bool m_saved = false;
};
