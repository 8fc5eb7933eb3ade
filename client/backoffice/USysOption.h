#pragma once

#include "client/core/CounterOptions.h"
#include "client/core/UBase.h"

#include <memory>

namespace Ui { class TFrmSysOption; }
class ClientDataSet;
class DataGrid;
class TRemoteDataSet;

// "系统参数": the shop's company data on the server, this station's own company data and branch,
// its bill-number rules and its counter options. What is saved on the last three pages lives on
// this station only. The station's branch is chosen from the branches the station may see. The
// main window reloads the session when the window closes.
class TFrmSysOption : public TFrmBase
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 1003;

    explicit TFrmSysOption(QWidget *parent = nullptr);
    ~TFrmSysOption() override;

    // sptOK: counter options, bill-number rules, station data, then the server's company data;
    // a failing step ends the save there. Shows 1029, or 1030 when the server refused the company data.
    bool Save();
    // Ctrl+F2: the rules' table names shown and their titles editable, until the window closes.
    void UnlockBillRules();

    // The counter options as the controls hold them (the hidden bPOS as read).
    client::CounterOptions shownOptions() const;
    QWidget *control(const QString &name) const;
    DataGrid *billRules() const;
    ClientDataSet *billRuleRows() const { return m_billRules; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void readServerCompany();
    void readBillRules();
    void readStation();
    void showOptions(const client::CounterOptions &options);
    void chooseDrawerProgram();
    void setBillRuleColumns();
    bool saveBillRules();
    bool saveStation();
    bool saveServerCompany(bool *refused);

    std::unique_ptr<Ui::TFrmSysOption> ui;
    TRemoteDataSet *m_company;
    ClientDataSet *m_billRules;
    client::CounterOptions m_options;   // as last read from the file
    qint64 m_stationRow = -1;           // Aut_ID of the station's record; -1 when it has none
    QString m_stationBranch;            // F_ID as read
    bool m_unlocked = false;
    bool m_shown = false;
};
