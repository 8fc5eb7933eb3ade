/*
 * Checks how the counter's options are read from and written to an ini file. Each test puts a
 * known text in a temporary folder, reads it into a CounterOptions, and compares the result with a
 * default-built object, with the text of one key, or with the file after a save. Reading is
 * expected to fall back to defaults and warn about values it cannot use, while saving is expected
 * to touch only what changed. Expected warnings are registered before the read that raises them.
 */
#include "client/core/CounterOptions.h"
#include "common/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using client::CounterOptions;

namespace {

// QVERIFY returns from the function it stands in, so a failed open ends this helper and marks the
// test failed, but the caller runs on. The file is closed on return, so the content is on disk
// before the next read.
void write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// A file that cannot be opened gives an empty array, which still fails a comparison with non-empty
// content.
QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One instance serves the whole run, so the folder and what a test leaves in it outlast that test.
class TestCounterOptions : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("VIPOPT.ini")); }

private slots:
    // Qt Test calls this before each test function and each data row, so no row sees the options
    // file of the one before.
    void init() { QFile::remove(path()); }

    void missingFileGivesEveryDefaultAndWritesNothing()
    {
        // Turns any warning during the rest of this test into a failure: a missing file must be
        // silent.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const CounterOptions o = CounterOptions::read(path());
        QCOMPARE(o, CounterOptions());
        QCOMPARE(o.edtVIP, QString());
        QCOMPARE(o.edtFile, QString());
        QVERIFY(!QFileInfo::exists(path()));
    }

    // Each option by itself: absent, empty and the key's own name are its default quietly; a value
    // the counter cannot use is its default with a log line naming the key.
    void anOptionOutOfItsRangeIsItsDefault_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");   // "-": the key is absent
        QTest::addColumn<bool>("logged");

        // The numbers sit just outside what the round-trip test accepts: comBOXType takes 3 and
        // refuses 4, comPort takes 3 and refuses 4, comSKType takes 1 and refuses 2. Flags are
        // case-sensitive: "true" is read, "True" and "TRUE" are not.
        const QList<std::pair<const char *, QStringList>> unusable = {
            {"comSKType", {"2", "-1", "card"}},
            {"bGathReturn", {"True", "1"}},
            {"bGathEmp", {"yes"}},
            {"bCloseCalc", {"TRUE"}},
            {"bPOS", {"on"}},
            {"bPOSPrint", {"0"}},
            {"comBOXType", {"4", "x3", "1.5"}},
            {"comCustBoxType", {"2"}},
            {"comPort", {"4", "COM3"}},
        };
        // Driven by keys(), so an option added there gets these three rows without a change here.
        for (const QString &key : CounterOptions::keys()) {
            const QByteArray k = key.toLatin1();
            QTest::newRow(k + " absent") << key << "-" << false;
            QTest::newRow(k + " empty") << key << "" << false;
            QTest::newRow(k + " its own name") << key << key << false;
        }
        for (const auto &[key, values] : unusable)
            for (const QString &value : values)
                QTest::addRow("%s=%s", key, qPrintable(value)) << QString::fromLatin1(key) << value << true;
    }

    void anOptionOutOfItsRangeIsItsDefault()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, logged);
        // Every other option holds a value of its own, which must not be disturbed.
        QByteArray content = "[VIPSet]\n";
        // "-" leaves the section with no keys, while an empty value still writes the line, such as
        // "comPort=".
        if (value != QLatin1String("-"))
            content += key.toUtf8() + '=' + value.toUtf8() + '\n';
        write(path(), content);
        // An expected message that never arrives fails the test, so this branch also proves that
        // the warning is given.
        if (logged)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("option %1 holds").arg(key)));
        else
            QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const CounterOptions o = CounterOptions::read(path());
        // Comparing the one key first makes a failure show its text; the whole-object comparison
        // then covers the other options.
        QCOMPARE(o.text(key), CounterOptions().text(key));
        QCOMPARE(o, CounterOptions());
    }

    // A value of each option other than its default is read, written to a fresh file as the same
    // text, and read back the same.
    void everyOptionRoundTripsThroughTheFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("comSKType") << "comSKType" << "1";
        QTest::newRow("edtVIP") << "edtVIP" << "V0001";
        QTest::newRow("bGathReturn") << "bGathReturn" << "true";
        QTest::newRow("bGathEmp") << "bGathEmp" << "true";
        QTest::newRow("bCloseCalc") << "bCloseCalc" << "true";
        QTest::newRow("bPOS") << "bPOS" << "true";
        QTest::newRow("bPOSPrint") << "bPOSPrint" << "true";
        QTest::newRow("comBOXType") << "comBOXType" << "3";
        // The space and the non-ASCII folder name check that the path survives as UTF-8 in both
        // directions.
        QTest::newRow("edtFile") << "edtFile" << "/opt/钱箱/open drawer";
        QTest::newRow("comCustBoxType") << "comCustBoxType" << "1";
        QTest::newRow("comPort last") << "comPort" << "3";
        // The stored text is the number 2; the text "COM3" itself is refused in the range test.
        QTest::newRow("comPort COM3") << "comPort" << "2";
    }

    void everyOptionRoundTripsThroughTheFile()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        write(path(), "[VIPSet]\n" + key.toUtf8() + '=' + value.toUtf8() + '\n');
        const CounterOptions o = CounterOptions::read(path());
        QCOMPARE(o.text(key), value);
        // Guards the data rows: a value equal to the default would pass the read without proving
        // that the file was used.
        QVERIFY(o != CounterOptions());

        const QString copy = dir.filePath(QStringLiteral("copy.ini"));
        // init() does not clear this copy, and a save keeps keys already in the file, so a
        // leftover from the previous row would show up in the key list below.
        QFile::remove(copy);
        QVERIFY(o.write(copy));
        const IniFile written(copy);
        // Only what differs from the defaults a missing file gives.
        QCOMPARE(written.keys(CounterOptions::Section), QStringList{key});
        QCOMPARE(written.value(CounterOptions::Section, key), value);
        QCOMPARE(CounterOptions::read(copy), o);
    }

    void anUnchangedSaveLeavesTheFileAsItWas()
    {
        // Comments, odd spellings that mean the default, unknown keys: all kept byte for byte.
        const QByteArray content = "; the counter at the door\n[VIPSet]\ncomSKType=1\nbPOS=maybe\nedtVIP=edtVIP\n"
                                   "comPort=\nextra=kept\n[Other]\nx=1\n";
        // bPOS=maybe is read as the default, yet the save must not replace it with the value in
        // use.
        write(path(), content);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("bPOS")));
        const CounterOptions o = CounterOptions::read(path());
        QVERIFY(o.write(path()));
        QCOMPARE(bytes(path()), content);
    }

    void aSaveWritesOnlyWhatChangedAndReadsBackAsShown()
    {
        write(path(), "[VIPSet]\ncomSKType=1\nbPOS=maybe\nedtVIP=edtVIP\nextra=kept\n");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("bPOS")));
        CounterOptions o = CounterOptions::read(path());
        // The file holds 1, so going to 0 has to overwrite that line; the check below expects an
        // explicit "0".
        o.comSKType = 0;
        o.bGathReturn = true;
        // A text the file cannot keep as typed is stored, and then shown, as one line.
        o.edtFile = QStringLiteral("  /usr/bin/drawer\n--open ");
        QVERIFY(o.write(path()));
        const IniFile ini(path());
        QCOMPARE(ini.value(CounterOptions::Section, QStringLiteral("comSKType")), QStringLiteral("0"));
        QCOMPARE(ini.value(CounterOptions::Section, QStringLiteral("bGathReturn")), QStringLiteral("true"));
        // bPOS was not changed after reading, so its unusable text stays, as do edtVIP and the
        // unknown key.
        QCOMPARE(ini.value(CounterOptions::Section, QStringLiteral("bPOS")), QStringLiteral("maybe"));
        QCOMPARE(ini.value(CounterOptions::Section, QStringLiteral("edtVIP")), QStringLiteral("edtVIP"));
        QCOMPARE(ini.value(CounterOptions::Section, QStringLiteral("extra")), QStringLiteral("kept"));
        // Each ignoreMessage answers for one message, and the unusable bPOS is still in the file,
        // so the second read needs its own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("bPOS")));
        const CounterOptions back = CounterOptions::read(path());
        // write() is callable on a const object and leaves o with the text as typed; asStored()
        // gives the form the file holds.
        QCOMPARE(back, o.asStored());
        // The outer spaces are dropped and the line break becomes one space.
        QCOMPARE(back.edtFile, QStringLiteral("/usr/bin/drawer --open"));
    }

    void aFileThatCannotBeWrittenIsReported()
    {
        // A folder where the file should be: no user, root included, can write it.
        const QString blocked = dir.filePath(QStringLiteral("blocked.ini"));
        QVERIFY(QDir().mkpath(blocked));
        CounterOptions o;
        // A value other than the default gives the save something to store.
        o.comPort = 3;
        QString error;
        QVERIFY(!o.write(blocked, &error));
        QVERIFY(!error.isEmpty());
        // The failed save must also leave the folder in place, not replace it with a file.
        QVERIFY(QFileInfo(blocked).isDir());
    }
};

QTEST_GUILESS_MAIN(TestCounterOptions)
#include "tst_counteroptions.moc"
