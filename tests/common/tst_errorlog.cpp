/*
 * Drives appendErrorLog() on a log in a fresh temporary folder and reads the result back through
 * IniFile. An entry goes to the section of the program part that reports it, with its local time
 * to the second as key and the message as value. The cases are a key already taken, line breaks
 * and overlong text in a message, a full section, several threads writing at once and a path that
 * cannot be written.
 */
#include "common/ErrorLog.h"
#include "common/IniFile.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class TestErrorLog : public QObject
{
    Q_OBJECT
private slots:
    void entriesByTime_data()
    {
        QTest::addColumn<int>("secondGap");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("lastValue");
        QTest::newRow("same second keeps both") << 0 << QStringList{"2026-12-17 10:00:00", "2026-12-17 10:00:00 #2"} << "second";
        QTest::newRow("next second adds") << 1 << QStringList{"2026-12-17 10:00:00", "2026-12-17 10:00:01"} << "second";
    }
    void entriesByTime()
    {
        QFETCH(int, secondGap);
        QFETCH(QStringList, keys);
        QFETCH(QString, lastValue);
        QTemporaryDir dir;
        const QString path = dir.filePath("errorlog.ini");
        const QDateTime t(QDate(2026, 12, 17), QTime(10, 0, 0, 100));
        QVERIFY(appendErrorLog(path, "FDServer", "first", t));
        // The first entry is at 10:00:00.100. A gap of 0 puts the second at 10:00:00.600, the same
        // key once the milliseconds are gone, so it gets the suffix #2; a gap of 1 puts it at
        // 10:00:01.600.
        QVERIFY(appendErrorLog(path, "FDServer", "second", t.addMSecs(1000 * secondGap + 500)));
        const IniFile ini(path);
        QCOMPARE(ini.sections(), QStringList{"FDServer"});
        QCOMPARE(ini.keys("FDServer"), keys);
        QCOMPARE(ini.value("FDServer", keys.last()), lastValue);
    }

    void sectionsAreKeptApartAndMessagesStayOneLine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("errorlog.ini");
        const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5));
        // A line break kept in the value would make the rest of the message a line of its own in
        // the file.
        QVERIFY(appendErrorLog(path, "FDServer", "Duplicate key\nin table P_VIP", t));
        // The same second in another section is no clash and gets no suffix.
        QVERIFY(appendErrorLog(path, "PSetALog", QString::fromUtf8("连接中断 = 000000"), t));
        const IniFile ini(path);
        QCOMPARE(ini.value("FDServer", "2026-01-02 03:04:05"), QString("Duplicate key in table P_VIP"));
        QCOMPARE(ini.value("PSetALog", "2026-01-02 03:04:05"), QString::fromUtf8("连接中断 = 000000"));
        QCOMPARE(ini.keys("FDServer").size(), 1);
    }

    void timeIsWrittenAsLocalTime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("errorlog.ini");
        const QDateTime local(QDate(2026, 6, 1), QTime(12, 30, 0));
        // The same moment is passed in UTC. Where local time differs from UTC, a key written
        // without conversion would show another hour.
        QVERIFY(appendErrorLog(path, "S", "m", local.toUTC()));
        QVERIFY(IniFile(path).contains("S", "2026-06-01 12:30:00"));
    }

    void concurrentWritersKeepEveryEntry()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("errorlog.ini");
        const QDateTime base(QDate(2026, 3, 1), QTime(0, 0));
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            threads.append(QThread::create([=] {
                // With i below 25 and 100 seconds between threads, no two entries share a key, so
                // 100 keys at the end mean that no write was lost.
                for (int i = 0; i < 25; ++i)
                    appendErrorLog(path, "FDServer", QString("t%1 i%2").arg(t).arg(i), base.addSecs(t * 100 + i));
            }));
            threads.last()->start();
        }
        for (QThread *t : threads) {
            // A QThread must have finished before it is deleted, and the log is read only after
            // the last writer is done.
            QVERIFY(t->wait());
            delete t;
        }
        QCOMPARE(IniFile(path).keys("FDServer").size(), 100);
    }

    void aFullLogDropsItsOldestEntriesAndLongMessagesAreCut()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("errorlog.ini");
        // A log already at its bound, as a busy year leaves it.
        IniFile full;
        full.setPath(path);
        const QDateTime base(QDate(2026, 1, 1), QTime(0, 0));
        for (int i = 0; i < errorlog::MaxEntries; ++i)
            full.setValue("FDServer", base.addSecs(i).toString("yyyy-MM-dd HH:mm:ss"), QString("old %1").arg(i));
        // Older than the rest but in another section: the bound counts per section, so this entry
        // must stay.
        full.setValue("PSetALog", "2020-01-01 00:00:00", "other part");
        QVERIFY(full.save());

        // This is entry MaxEntries + 1, so "old 0" has to go and "old 1" becomes the first key.
        QVERIFY(appendErrorLog(path, "FDServer", QString(50000, QLatin1Char('x')), base.addDays(1)));
        const IniFile ini(path);
        const QStringList keys = ini.keys("FDServer");
        QCOMPARE(keys.size(), errorlog::MaxEntries);
        QCOMPARE(ini.value("FDServer", keys.first()), QString("old 1"));
        // The 40 characters leave room for a short mark after the cut text.
        QVERIFY(ini.value("FDServer", keys.last()).size() < errorlog::MaxMessageLength + 40);
        QCOMPARE(ini.value("PSetALog", "2020-01-01 00:00:00"), QString("other part"));
    }

    void unwritableLogReportsFailure()
    {
        QTemporaryDir dir;
        // A folder under the log's name makes writing fail even for root, which permissions would
        // not.
        QVERIFY(QDir(dir.path()).mkdir("errorlog.ini"));
        // Must be announced before the call. The test also fails if the warning does not come, so
        // a lost entry is both reported and returned as false.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("lost log entry"));
        QVERIFY(!appendErrorLog(dir.filePath("errorlog.ini"), "S", "m"));
    }
};

QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
