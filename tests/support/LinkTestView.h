#pragma once

#include "server/hqlink/LinkHost.h"

#include <QStringList>

#include <functional>

// The link's view in tests and in the link runner: it keeps what the link showed, and answers
// the enrolment window with a script.
class LinkTestView : public LinkView
{
public:
    void log(const QString &line) override;
    void clearLog() override { lines.clear(); }
    int logLineCount() const override { return int(lines.size()); }
    void setGauge(int value, int maximum) override { gauge = value; gaugeMax = maximum; }
    void stepGauge() override { ++gauge; }
    void message(const QString &text) override;
    void setGroupCaption(const QString &text) override { caption = text; }
    void setAccountStatus(const QString &text) override { status = text; }
    QString accountStatus() const override { return status; }
    bool enrol(HeadquartersLink &link, const QString &guid) override;
    bool trustCertificate(const QString &question) override;
    bool timer22On() const override { return timer22; }
    void setTimer22(bool on) override { timer22 = on; }
    void setTimer11(bool on) override { timer11 = on; }

    // Typed into the enrolment window; without them the window is closed unregistered.
    QString enrolNumber;
    QString enrolPassword;
    QStringList enrolMessages;   // what the window showed
    QString enrolledGuid;
    int enrolAsked = 0;
    bool trustAnswer = true;        // the answer to the certificate question
    QStringList trustQuestions;     // the questions asked
    std::function<void()> whileAsked;   // what happens while the question is on the screen

    bool echo = false;           // also print every line (the runner)
    QStringList lines;
    QStringList messages;
    QString caption;
    QString status;
    int gauge = 0;
    int gaugeMax = 100;
    bool timer22 = false;
    bool timer11 = false;
};
