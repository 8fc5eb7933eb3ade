#pragma once

#include "OperatorRights.h"

#include "client/core/UBase.h"

#include <memory>

class TRemoteDataSet;
namespace Ui { class TFrmRight; }

// "操作员管理": the operators and their function and report rights. What may be changed follows
// operatorrights (the server holds every writer to the same rules). New operators get their
// password from a system operator through the server, to be changed at their first login.
class TFrmRight : public TFrmBase
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 1004;

    explicit TFrmRight(QWidget *parent = nullptr);
    ~TFrmRight() override;

    TRemoteDataSet *operators() const { return m_operators; }
    TRemoteDataSet *functionRights() const { return m_functions; }
    TRemoteDataSet *reportRights() const { return m_reports; }

    void NewOperator();
    void EditOperator();
    bool DeleteOperator();
    bool SaveOperator();
    bool SaveRights();
    bool SaveFunctionList();
    bool RebuildRights();
    bool CompleteRights();
    void ToggleFunctionList();

    // The boxes of the page "New" (tests type into them).
    void setEntry(const QString &number, const QString &name, const QString &password = {}, const QString &confirmation = {});

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    enum class Entry { None, New, Edit };
    void operatorChanged();
    void loadRights();
    void showEntry(Entry entry);
    bool currentIsSys() const;
    qint64 currentAutId() const;
    bool reopenOperators(const QString &select = {});
    bool editRight(TRemoteDataSet *rights, operatorrights::Kind kind, const QString &tagField, int row, const QString &field,
                   const QVariant &value);
    void showRefusal(int code, const QString &error);

    std::unique_ptr<Ui::TFrmRight> ui;
    TRemoteDataSet *m_operators;
    TRemoteDataSet *m_models;
    TRemoteDataSet *m_functions;
    TRemoteDataSet *m_reports;
    operatorrights::Granter m_granter;
    Entry m_entry = Entry::None;
    bool m_shown = false;
};
