/*
 * Delivers events inside a try block, so an exception from a handler is reported with the time
 * from clock.
 */
#include "CounterApplication.h"

#include "UnhandledError.h"

#include <exception>

CounterApplication::CounterApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool CounterApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        client::ShowUnhandledError(QString::fromLocal8Bit(e.what()), clock());
    } catch (...) {
        client::ShowUnhandledError(QStringLiteral("unknown error"), clock());
    }
    // Reached only after an exception: the event counts as not handled.
    return false;
}
