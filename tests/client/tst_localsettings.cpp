/*
 * Checks how TVodAdoPublic reads and writes the INI files in the folder it is given: captions,
 * coded messages, counter options and user preferences. Each test makes a temporary folder, writes
 * the files it needs, calls one or two methods and then looks at both the result and the file. The
 * second look matters because some reads add a missing key to the file while others must leave it
 * untouched. The installation folder set through shipped is shared by the whole process, so a test
 * that sets it has to clear it again.
 */
#include "support/ClientFolder.h"

#include "common/ShippedFiles.h"
#include "support/ScriptedPrompts.h"

#include "client/core/SavePlan.h"
#include "client/core/UVodAdoPublic.h"
#include "common/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

// The INI reading rule, coded messages, counter options and preferences of the session.
class TestLocalSettings : public QObject
{
    Q_OBJECT

private:
    static QByteArray bytes(const QString &path)
    {
        // A file that cannot be opened reads as empty bytes, the same as an empty file.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString &path, const QByteArray &content)
    {
        // Opened without text mode, so the bytes on disk are exactly those given, and the later
        // byte comparisons hold on every platform.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

private slots:
    void readIniTextFollowsTheRule_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("fileGainsKey");
        // A missing key returns its own name and is also added to the file, so that someone can
        // fill in the text there.
        QTest::newRow("missing key reads as its name") << QByteArray("[S]\nother=x\n") << "Label1" << "Label1" << true;
        QTest::newRow("missing section too") << QByteArray() << "Label1" << "Label1" << true;
        // An empty value is a deliberate blank and must not be replaced by the key's name.
        QTest::newRow("empty value reads empty") << QByteArray("[S]\nLabel1=\n") << "Label1" << "" << false;
        QTest::newRow("value read") << QByteArray("[S]\nLabel1=会员卡号\n") << "Label1" << "会员卡号" << false;
        // Section and key are matched without regard to case; otherwise a second Label1 would be
        // added beside label1.
        QTest::newRow("key in other case") << QByteArray("[s]\nlabel1=卡号\n") << "Label1" << "卡号" << false;
        QTest::newRow("key holding its own name") << QByteArray("[S]\nLabel1=Label1\n") << "Label1" << "Label1" << false;
    }
    void readIniTextFollowsTheRule()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(bool, fileGainsKey);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.ini"));
        // Empty content means that the file is not created at all, so that row also covers a
        // missing file.
        if (!content.isEmpty())
            write(path, content);
        TVodAdoPublic pub(dir.path());
        QCOMPARE(pub.ReadIniText(QStringLiteral("a.ini"), QStringLiteral("S"), key), expected);
        const IniFile after(path);
        QVERIFY(after.contains(QStringLiteral("S"), key));
        if (fileGainsKey)
            QCOMPARE(after.value(QStringLiteral("S"), key), key);
        else
            QCOMPARE(bytes(path), content);
    }

    // After an upgrade the program folder's copy of a caption file is older than the installation's:
    // texts of windows added since come from the installation, an operator's own edits stay.
    void anOlderCopyTakesLaterTextsFromTheInstallation_data()
    {
        QTest::addColumn<QByteArray>("copy");
        QTest::addColumn<QString>("expected");
        QTest::newRow("copy lacks the key") << QByteArray("[S]\nother=x\n") << "操作员管理";
        // A value equal to the key counts as a text nobody has filled in yet, because that is what
        // an earlier read of a missing key leaves behind.
        QTest::newRow("copy holds the key's own name") << QByteArray("[S]\nLabel1=Label1\n") << "操作员管理";
        QTest::newRow("copy holds an edited text") << QByteArray("[S]\nLabel1=操作员\n") << "操作员";
    }
    void anOlderCopyTakesLaterTextsFromTheInstallation()
    {
        QFETCH(QByteArray, copy);
        QFETCH(QString, expected);
        QTemporaryDir install;
        QTemporaryDir home;
        write(install.filePath(QStringLiteral("a.ini")), QByteArray("[S]\nLabel1=操作员管理\n"));
        write(home.filePath(QStringLiteral("a.ini")), copy);
        shipped::setInstallFolder(install.path());
        TVodAdoPublic pub(home.path());
        const QString text = pub.ReadIniText(QStringLiteral("a.ini"), QStringLiteral("S"), QStringLiteral("Label1"));
        // Cleared before the comparisons: a failing QCOMPARE returns at once, and the folder would
        // then stay in force for the tests that follow.
        shipped::setInstallFolder({});
        QCOMPARE(text, expected);
        // The installation's text is passed through without being copied, so a later installation
        // can still change it.
        QCOMPARE(bytes(home.filePath(QStringLiteral("a.ini"))), copy);
    }

    void languageTextWithoutSectionOrKeyWritesNothing_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("no key") << "china" << "";
        QTest::newRow("no section") << "" << "1029";
    }
    void languageTextWithoutSectionOrKeyWritesNothing()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QTemporaryDir dir;
        TVodAdoPublic pub(dir.path());
        // With no section or no key there is nothing to look up, so a fixed text comes back and no
        // language.ini is made.
        QCOMPARE(pub.ReadLanguageText(section, key), QStringLiteral("没有对应ID值"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("language.ini"))));
    }

    void showMsgWithEmptyLanguageFileShowsTheCodeAndOffersIt()
    {
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral("language.ini")), {});
        TVodAdoPublic pub(dir.path());
        ScriptedPrompts prompts;
        // Without a question the result is false, whatever was shown.
        QCOMPARE(pub.ShowMsg(QStringLiteral("1029"), false), false);
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1029")});
        QCOMPARE(prompts.messages.first().kind, Prompts::Kind::Information);
        // The unknown code is written as 1029=1029, which leaves a line in the shop's file where
        // the text can be entered.
        QCOMPARE(IniFile(dir.filePath(QStringLiteral("language.ini"))).value(QStringLiteral("china"), QStringLiteral("1029")),
                 QStringLiteral("1029"));
    }

    // A save whose answer was lost says so in words; the shop's file gets no key for it.
    void aLostAnswerIsSaidInWordsAndNeverWrittenAsACode()
    {
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral("language.ini")), "[china]\n1029=保存成功！\n");
        TVodAdoPublic pub(dir.path());
        ScriptedPrompts prompts;
        // The outcome is passed as a number in text form, like any message code, and ShowMsg has
        // to recognise it before it looks in the file.
        QCOMPARE(pub.ShowMsg(QString::number(client::SaveOutcomeUnknown), false), false);
        QCOMPARE(prompts.texts(), QStringList{client::saveOutcomeUnknownText()});
        QFile file(dir.filePath(QStringLiteral("language.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file started with the key 1029 alone, so a "-2" in it could only have come from this
        // call.
        QVERIFY(!file.readAll().contains("-2"));
    }

    void showMsgAsksAndReturnsTheAnswer_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void showMsgAsksAndReturnsTheAnswer()
    {
        QFETCH(bool, yes);
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral("language.ini")), "[china]\n0007=确定要退出系统吗？\n");
        TVodAdoPublic pub(dir.path());
        ScriptedPrompts prompts;
        // The answer is scripted before the call, because ShowMsg returns only once the question
        // is answered.
        prompts.answer(yes);
        QCOMPARE(pub.ShowMsg(QStringLiteral("0007"), true), yes);
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.messages.first().kind, Prompts::Kind::Question);
        QCOMPARE(prompts.messages.first().text, QStringLiteral("确定要退出系统吗？"));
    }

    void addAndUpdateWriteOnlyWhenTheyShould_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("update");     // UpdateIniText, else AddIniTextIfMissing
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("written");
        QTest::newRow("add: absent") << QByteArray("[S]\n") << false << "v" << true;
        // Unlike a read, adding treats an empty value as missing and fills it.
        QTest::newRow("add: empty") << QByteArray("[S]\nk=\n") << false << "v" << true;
        QTest::newRow("add: present") << QByteArray("[S]\nk=old\n") << false << "v" << false;
        // An equal value is not written again, and the file keeps its bytes.
        QTest::newRow("update: same") << QByteArray("[S]\nk=v\n") << true << "v" << false;
        QTest::newRow("update: differs") << QByteArray("[S]\nk=old\n") << true << "v" << true;
        // An absent key and an empty value mean the same here, so no empty line is added.
        QTest::newRow("update: absent, empty value") << QByteArray("[S]\n") << true << "" << false;
    }
    void addAndUpdateWriteOnlyWhenTheyShould()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, update);
        QFETCH(QString, value);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.ini"));
        write(path, content);
        TVodAdoPublic pub(dir.path());
        const QString file = QStringLiteral("a.ini"), section = QStringLiteral("S"), key = QStringLiteral("k");
        // Both methods return true when there was nothing to write: false is left for a failure.
        QVERIFY(update ? pub.UpdateIniText(file, section, key, value) : pub.AddIniTextIfMissing(file, section, key, value));
        if (written)
            QCOMPARE(IniFile(path).value(section, key), value);
        else
            QCOMPARE(bytes(path), content);
    }

    // No file: every option its default, no key names anywhere, and nothing written.
    void freshOptionsFileGivesDefaults()
    {
        QTemporaryDir dir;
        TVodAdoPublic pub(dir.path());
        // The fields start with other values, so the defaults below must have been set by
        // LoadVipOptions and not just left from construction.
        pub.comSKType = 5;
        pub.bGathReturn = true;
        pub.edtVIP = QStringLiteral("left over");
        pub.bCloseCalc = true;
        pub.LoadVipOptions();
        QCOMPARE(pub.comSKType, 0);
        QCOMPARE(pub.comBOXType, 0);
        QCOMPARE(pub.comCustBoxType, 0);
        QCOMPARE(pub.comPort, 0);
        QVERIFY(!pub.bGathReturn && !pub.bGathEmp && !pub.bPOS && !pub.bPOSPrint && !pub.bCloseCalc);
        QCOMPARE(pub.edtVIP, QString());
        QCOMPARE(pub.edtFile, QString());
        // Reading options must not use the caption rule, which would create the file and fill it
        // with key names, edtVIP=edtVIP for instance.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("VIPOPT.ini"))));
    }

    void optionValuesAreReadAsTheirKind()
    {
        QTemporaryDir dir;
        // One value of each awkward kind: other spellings of true, a trailing blank, a number with
        // a letter before it, and an empty number.
        write(dir.filePath(QStringLiteral("VIPOPT.ini")),
              "[VIPSet]\ncomSKType=1\nedtVIP=A001\nbGathReturn=true\nbGathEmp=True\nbPOS=1\nbPOSPrint=true \n"
              "comBOXType=x3\nedtFile=/usr/bin/drawer\ncomCustBoxType=\ncomPort=2\nbCloseCalc=false\n");
        TVodAdoPublic pub(dir.path());
        pub.LoadVipOptions();
        QCOMPARE(pub.comSKType, 1);
        QCOMPARE(pub.edtVIP, QStringLiteral("A001"));
        QVERIFY(pub.bGathReturn);
        QVERIFY(!pub.bGathEmp);     // only the exact text "true"
        QVERIFY(!pub.bPOS);
        QVERIFY(pub.bPOSPrint);     // the reader trims blanks around values
        // x3 is not a number as a whole, so it gives the default 0 and not 3.
        QCOMPARE(pub.comBOXType, 0);
        QCOMPARE(pub.edtFile, QStringLiteral("/usr/bin/drawer"));
        QCOMPARE(pub.comCustBoxType, 0);
        QCOMPARE(pub.comPort, 2);
    }

    void shippedOptionsWork()
    {
        ClientFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray before = bytes(folder.file(QStringLiteral("VIPOPT.ini")));
        TVodAdoPublic pub(folder.path());
        pub.LoadVipOptions();
        // The folder's own file must not give a key name as a value either.
        QCOMPARE(pub.edtVIP, QString());
        QCOMPARE(pub.edtFile, QString());
        QCOMPARE(bytes(folder.file(QStringLiteral("VIPOPT.ini"))), before);
    }

    void preferencesLiveInTheRegistryStandIn()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        // A setting never stored reads as empty text, not as its name.
        QCOMPARE(pub.ReadUserSetting(QStringLiteral("ClientNavIndex")), QString());
        QVERIFY(pub.WriteUserSetting(QStringLiteral("ClientNavIndex"), QStringLiteral("1")));
        QCOMPARE(pub.ReadUserSetting(QStringLiteral("ClientNavIndex")), QStringLiteral("1"));
        // The value is also read straight from the file, which fixes where it is kept: the
        // registry path serves as the section name.
        QCOMPARE(IniFile(folder.registryPath()).value(QStringLiteral("SOFTWARE\\Microsoft\\qz"), QStringLiteral("ClientNavIndex")),
                 QStringLiteral("1"));
    }

    void everyMessageCodeHasAChineseText()
    {
        // The codes the counter's windows show.
        const QStringList codes = QStringLiteral(
            "0000 0002 0003 0004 0007 0008 0011 1029 1030 1031 1032 1034 1039 1040 1041 1069 "
            "2001 2002 2003 2004 2005 2006 2007 2008 2030 2031 2032 2033 2034 2035 2036 2037 2038 2039 2040 "
            "2041 2042 2043 2044 2045 2046 2047 2048 2049 2050 2051 2052 2053 2054 2055 2056 2057 2058 "
            "2060 2061 2062 2063 2064 2077 2078 2079 2080 2081 3001 3002 3003").split(QLatin1Char(' '));
        // QM_APP_DIR is put in when the test is built, so the file is read from that folder and
        // not from a temporary copy.
        const IniFile shipped(QStringLiteral(QM_APP_DIR "/language.ini"));
        const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        for (const QString &code : codes) {
            // Presence is checked first, so that the output tells a missing code from one whose
            // text is wrong.
            QVERIFY2(shipped.contains(QStringLiteral("china"), code), qPrintable(code));
            const QString text = shipped.value(QStringLiteral("china"), code);
            // A line such as 1029=1029, which ShowMsg itself may write, has no character in this
            // range and fails here.
            QVERIFY2(text.contains(chinese), qPrintable(code + QLatin1Char('=') + text));
        }
    }
};

QTEST_MAIN(TestLocalSettings)
#include "tst_localsettings.moc"
