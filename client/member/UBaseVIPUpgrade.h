#pragma once

#include "client/core/UBase.h"

class DataGrid;
class MoneyEdit;
class QButtonGroup;
class QComboBox;
class QTabWidget;
class QWidget;
class TRemoteDataSet;
namespace member {
class FieldBinder;
}

// The upgrade rules the settlement applies, and the one row of points rules the session loads.
// A save of the rules tests every rule, not only the one shown; the points rules table gets its
// row when it has none.
class TFrmBaseVIPUpgrade : public TFrmBase
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 2006;

    explicit TFrmBaseVIPUpgrade(QWidget *parent = nullptr);
    ~TFrmBaseVIPUpgrade() override;

    void showRulesPage(bool rules);
    bool NewRule();
    bool DeleteRule();
    void Refresh();
    void PrintList();
    void ExportList();
    void EditColumns();
    // Saves the page shown.
    bool Save();

    TRemoteDataSet *rules() const { return m_rules; }
    TRemoteDataSet *pointsRules() const { return m_points; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    bool saveRules();
    bool savePointsRules();
    bool readPointsRules();
    void showPointsRules();
    void pointsEdited();
    void fillPickLists();

    TRemoteDataSet *m_rules;
    TRemoteDataSet *m_points;
    member::FieldBinder *m_ruleEntry;
    DataGrid *m_grid;
    QTabWidget *m_pages;
    QWidget *m_ruleActions;
    QComboBox *m_type;
    QComboBox *m_level;
    MoneyEdit *m_recordMoney;
    MoneyEdit *m_perMember;
    MoneyEdit *m_step;
    MoneyEdit *m_perStep;
    QButtonGroup *m_chRecordType;
    QButtonGroup *m_resumeType;
    bool m_loadingPoints = false;
    bool m_shown = false;
};
