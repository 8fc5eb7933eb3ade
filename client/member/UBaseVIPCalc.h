#pragma once

#include "client/core/UBase.h"

#include <QDate>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The member settlement: expired and used-up cards stopped, the upgrade rules applied, the member
// keys of early stored-value movements repaired, referral points credited. Each referral credit is
// stored with its record row in one batch behind a claim on the referred member, so neither a rerun
// nor a second station settling at the same time credits twice. Run by "Ok", or by itself when
// the window carries the property "AutoRun" (the settlement on leaving the program).
class TFrmBaseVIPCalc : public TFrmBase
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 2007;
    // Referral credits sent in one batch.
    static constexpr int CreditsPerBatch = 500;

    explicit TFrmBaseVIPCalc(QWidget *parent = nullptr);
    ~TFrmBaseVIPCalc() override;

    bool AutoRun = false;
    std::function<QDate()> today = [] { return QDate::currentDate(); };

    // The whole run; false when a step failed (shown), the steps before it stay done.
    bool RunSettlement();
    // What the last run did, for the window and the log.
    QString summary() const { return m_summary; }
    // What the last run told the operator it changed (empty: nothing).
    QStringList changes() const { return m_changes; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void stepShown(const QString &text, int maximum);
    bool fail(const QString &error);

    QLabel *m_step;
    QLabel *m_detail;
    QLabel *m_done;
    QProgressBar *m_gauge;
    QPushButton *m_ok;
    QString m_summary;
    QStringList m_changes;
    bool m_shown = false;
    bool m_running = false;
};
