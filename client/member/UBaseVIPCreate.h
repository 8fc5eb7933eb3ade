#pragma once

#include "BatchCards.h"

#include "client/core/UBase.h"

class DataGrid;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class MoneyEdit;
class QPushButton;
class QSpinBox;
namespace member { class BatchCardSearch; }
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

    // The window's actions. Generating looks for free numbers off the window's thread, with
    // progress and a stop; a press while it runs is ignored. Generating again, refreshing and
    // closing ask before unsaved cards are given up.
    bool GenerateCards();
    void DeleteRow();
    void Refresh();
    void Reopen();
    void EditColumns();
    // true when the window may close (stored, or nothing to store).
    bool Save();

    bool hasUnsavedCards() const;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void cardTypeChanged();
    bool mayDiscard();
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
    QPushButton *m_generate = nullptr;
    member::BatchCardSearch *m_search = nullptr;   // the run going on, if any
};
