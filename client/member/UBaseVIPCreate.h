#pragma once

#include "BatchCards.h"

#include "client/core/UBase.h"

class DataGrid;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class MoneyEdit;
class QSpinBox;
class TRemoteDataSet;

// Batch creation of member cards: generates a run of consecutive free numbers with the same
// entries, shows them, and stores them with their initial balances in one go.
class TFrmBaseVIPCreate : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseVIPCreate(QWidget *parent = nullptr);
    ~TFrmBaseVIPCreate() override;

    member::BatchCardEntries entries() const;
    TRemoteDataSet *dataSet() const { return m_rows; }

    // The window's actions.
    bool GenerateCards();
    void DeleteRow();
    void Reopen();
    void EditColumns();
    // true when the window may close (stored, or nothing to store).
    bool Save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void cardTypeChanged();
    void fillLists();

    TRemoteDataSet *m_rows;
    DataGrid *m_grid;
    QComboBox *m_type;
    QComboBox *m_level;
    MoneyEdit *m_discount;
    MoneyEdit *m_balance;
    MoneyEdit *m_uses;
    QCheckBox *m_limited;
    QDateEdit *m_end;
    QLineEdit *m_prefix;
    QLineEdit *m_start;
    QSpinBox *m_count;
    QCheckBox *m_skip;
    QLineEdit *m_skip1;
    QLineEdit *m_skip2;
    bool m_opened = false;
};
