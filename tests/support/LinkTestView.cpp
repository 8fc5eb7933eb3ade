/*
 * Records what the link reports so that a test can check it afterwards, and answers its enrolment
 * and certificate questions from fields set beforehand. With echo on, log lines, messages and
 * certificate questions are also printed, flushed at once.
 */
#include "LinkTestView.h"

#include "server/hqlink/HeadquartersLink.h"

#include <cstdio>

void LinkTestView::log(const QString &line)
{
    lines << line;
    if (echo) {
        std::printf("log: %s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
}

void LinkTestView::message(const QString &text)
{
    messages << text;
    if (echo) {
        std::printf("message: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
}

bool LinkTestView::enrol(HeadquartersLink &link, const QString &guid)
{
    ++enrolAsked;
    // Only both fields empty counts as closing the window; a number without a password still goes
    // to RegisterBranch.
    if (enrolNumber.isEmpty() && enrolPassword.isEmpty())
        return false;
    const QString refusal = link.RegisterBranch(enrolNumber, enrolPassword, guid);
    if (!refusal.isEmpty()) {
        enrolMessages << refusal;
        return false;
    }
    enrolledGuid = guid;
    return true;
}

bool LinkTestView::trustCertificate(const QString &question)
{
    trustQuestions << question;
    // Runs before trustAnswer is read, so the callback can still change the answer.
    if (whileAsked)
        whileAsked();
    if (echo) {
        std::printf("trust: %s\n", question.toUtf8().constData());
        std::fflush(stdout);
    }
    return trustAnswer;
}
