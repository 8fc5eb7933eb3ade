#pragma once

#include <QApplication>
#include <QDateTime>

#include <functional>

// The counter's application object: an exception that escapes a window's event handler is the
// unhandled error of the whole program (shown, logged in errorlog.ini, fatal for "000000") instead
// of ending it on the spot.
class CounterApplication : public QApplication
{
    Q_OBJECT
public:
    CounterApplication(int &argc, char **argv);

    // The time the error log is stamped with.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    bool notify(QObject *receiver, QEvent *event) override;
};
