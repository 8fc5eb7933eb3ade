#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"

#include "client/core/CounterApplication.h"
#include "client/core/OperatorText.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "common/IniFile.h"

#include <QWidget>
#include <QtTest>

#include <stdexcept>

namespace {

// A window whose event handler fails the way a bug would.
class Faulty : public QWidget
{
public:
    QString failWith;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error(failWith.toStdString());
        return QWidget::event(e);
    }
};

void fail(Faulty &window)
{
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&window, &event);
}

CounterApplication *counterApp()
{
    return static_cast<CounterApplication *>(QCoreApplication::instance());
}

} // namespace

// Errors that escape every window reach the application's handler: shown, logged under the
// clock's time in errorlog.ini, and fatal when their text holds "000000".
class TestUnhandledError : public QObject
{
    Q_OBJECT

private slots:
    void escapedErrorsAreShownAndLogged_data()
    {
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QList<int>>("seconds");        // the clock at each error, seconds after the start
        QTest::addColumn<QStringList>("logged");        // "HH:MM:SS=text", in file order
        QTest::newRow("one") << QStringList{"no such column: X"} << QList<int>{0}
                             << QStringList{"10:00:00=no such column: X"};
        QTest::newRow("same second: both kept")
            << QStringList{"first", "second"} << QList<int>{0, 0} << QStringList{"10:00:00=first", "10:00:00 #2=second"};
        QTest::newRow("next second: both kept")
            << QStringList{"first", "second"} << QList<int>{0, 1} << QStringList{"10:00:00=first", "10:00:01=second"};
        QTest::newRow("a line break stays one entry")
            << QStringList{"line one\nline two"} << QList<int>{59} << QStringList{"10:00:59=line one line two"};
    }
    void escapedErrorsAreShownAndLogged()
    {
        QFETCH(QStringList, errors);
        QFETCH(QList<int>, seconds);
        QFETCH(QStringList, logged);
        ClientFolder folder(ClientFolder::CodesAsTexts);
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        ScriptedPrompts prompts;
        const QDateTime start(QDate(2026, 12, 17), QTime(10, 0, 0));
        QDateTime now = start;
        counterApp()->clock = [&now] { return now; };
        Faulty window;
        for (int i = 0; i < errors.size(); ++i) {
            now = start.addSecs(seconds.at(i));
            window.failWith = errors.at(i);
            fail(window);
        }
        // The box says a known reason in Chinese; the log keeps it as it came.
        QStringList shown;
        for (const QString &e : std::as_const(errors))
            shown << client::operatorText(e);
        QCOMPARE(prompts.texts(), shown);
        QVERIFY(!dm.Terminated());

        const IniFile log(folder.file(QStringLiteral("errorlog.ini")));
        QStringList entries;
        for (const QString &key : log.keys(QStringLiteral("PSetALog"))) {
            QVERIFY(key.startsWith(QStringLiteral("2026-12-17 ")));
            entries << key.mid(11) + QLatin1Char('=') + log.value(QStringLiteral("PSetALog"), key);
        }
        QCOMPARE(entries, logged);
    }

    // The reasons the counter's own connection gives are said in Chinese however they are written:
    // the data module says "not connected to the server" when a reload follows a lost answer.
    void theConnectionsReasonsAreSaidInChinese_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("the data module's") << "not connected to the server";
        QTest::newRow("the connection's") << "Not connected to the server";
    }
    void theConnectionsReasonsAreSaidInChinese()
    {
        QFETCH(QString, reason);
        QCOMPARE(client::operatorText(reason), QStringLiteral("没有连接服务器"));
    }

    void aFatalTextEndsTheProgram()
    {
        ClientFolder folder(ClientFolder::CodesAsTexts);
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        ScriptedPrompts prompts;
        counterApp()->clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
        Faulty window;
        window.failWith = QStringLiteral("Access violation at address 00000000");
        fail(window);
        QCOMPARE(prompts.texts(), QStringList({window.failWith, "0004"}));
        QVERIFY(dm.Terminated());
        QCOMPARE(IniFile(folder.file(QStringLiteral("errorlog.ini"))).value(QStringLiteral("PSetALog"),
                                                                          QStringLiteral("2026-01-02 03:04:05")),
                 window.failWith);
    }
};

int main(int argc, char *argv[])
{
    CounterApplication app(argc, argv);
    TestUnhandledError test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_unhandlederror.moc"
