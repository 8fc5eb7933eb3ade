/*
 * Exercises Registry, which keeps registry keys as sections and their values as entries of an INI
 * file. init() hands each test function and each data row a fresh path, so they start without a
 * file and don't see each other's writes. Content gets there either as raw text through
 * writeFile() or through Registry's own write calls, and is then read back, in one test through a
 * second Registry and an IniFile on the same path. Throughout, key and value names match in any
 * case, and a leading backslash makes no difference.
 */
#include "common/IniFile.h"
#include "common/Registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestRegistry : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;
    // QTest uses one object for the whole run, so the number keeps rising and no path comes up
    // twice.
    int m_count = 0;

    // A failed QVERIFY marks the test as failed but returns only from this helper; the caller
    // carries on. The file is closed on return, so the bytes are there before a Registry reads
    // them.
    void writeFile(const QByteArray &bytes)
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    void init() { m_path = m_dir.filePath(QString("reg-%1.ini").arg(++m_count)); }

    void defaultPathFollowsEnvironment()
    {
        // qgetenv() gives an empty array for an unset variable, and in that case the variable
        // simply stays unset at the end.
        const QByteArray saved = qgetenv("QM_REGISTRY");
        qputenv("QM_REGISTRY", m_path.toUtf8());
        QCOMPARE(Registry::defaultPath(), m_path);
        QCOMPARE(Registry().path(), m_path);
        qunsetenv("QM_REGISTRY");
        // Only the file name is checked, since the directory depends on the machine and the user.
        QVERIFY(Registry::defaultPath().endsWith("/registry.ini"));
        if (!saved.isEmpty())
            qputenv("QM_REGISTRY", saved);
    }

    void subKeys_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expected");
        const QByteArray tree = "[SOFTWARE\\Borland\\Socket Server\\211]\nPort=211\n"
                                "[SOFTWARE\\Ravel\\Net]\nA=1\n"
                                "[SOFTWARE\\Borland\\Socket Server\\212]\n"
                                "[software\\borland\\socket server\\211\\Deeper]\n"
                                "[SOFTWARE\\Borland\\Socket ServerX]\n";
        // 212 counts although its section is empty. The lower-case section under 211 adds no
        // second 211, and Deeper is not listed because it lies one level further down.
        QTest::newRow("direct subkeys in file order")
            << tree << "SOFTWARE\\Borland\\Socket Server" << QStringList{"211", "212"};
        QTest::newRow("leading backslash and other case")
            << tree << "\\software\\BORLAND\\socket server\\" << QStringList{"211", "212"};
        // There is no [SOFTWARE] section at all. Borland occurs in several paths but is returned
        // once, at the place where it first appears.
        QTest::newRow("implied by a deeper section")
            << tree << "SOFTWARE" << QStringList{"Borland", "Ravel"};
        QTest::newRow("sibling with a longer name is no subkey")
            << tree << "SOFTWARE\\Borland" << QStringList{"Socket Server", "Socket ServerX"};
        QTest::newRow("root") << tree << "" << QStringList{"SOFTWARE"};
        QTest::newRow("leaf") << tree << "SOFTWARE\\Ravel\\Net" << QStringList{};
        QTest::newRow("missing key") << tree << "SOFTWARE\\Nothing" << QStringList{};
        // The empty bytes make subKeys() skip writeFile(), so the file doesn't exist; the result
        // is an empty list.
        QTest::newRow("missing file") << QByteArray() << "SOFTWARE" << QStringList{};
    }
    void subKeys()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        if (!file.isEmpty())
            writeFile(file);
        QCOMPARE(Registry(m_path).subKeys(key), expected);
    }

    void readInteger_data()
    {
        QTest::addColumn<QString>("stored");   // null: value absent
        QTest::addColumn<int>("expected");
        QTest::newRow("number") << "211" << 211;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("blanks") << " 42 " << 42;
        QTest::newRow("zero") << "0" << 0;
        // A null string means nothing is written, while "" stores an empty value. Both end in 77,
        // the fallback passed by readInteger().
        QTest::newRow("missing") << QString() << 77;
        QTest::newRow("empty") << "" << 77;
        QTest::newRow("text") << "abc" << 77;
        QTest::newRow("trailing text") << "12abc" << 77;
        QTest::newRow("fraction") << "1.5" << 77;
        // Only decimal numbers are taken: 0x10 gives the fallback, neither 16 nor 0.
        QTest::newRow("hex") << "0x10" << 77;
        // Above the int limit of 2147483647 the fallback is returned, with no wrapping or
        // clamping.
        QTest::newRow("beyond int") << "99999999999" << 77;
    }
    void readInteger()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        Registry reg(m_path);
        if (!stored.isNull())
            QVERIFY(reg.writeString("SOFTWARE\\Ravel\\Net", "Value", stored));
        QCOMPARE(reg.readInteger("SOFTWARE\\Ravel\\Net", "Value", 77), expected);
    }

    void readBool_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << "1" << false << true;
        QTest::newRow("0") << "0" << true << false;
        QTest::newRow("true") << "true" << false << true;
        QTest::newRow("FALSE") << "FALSE" << true << false;
        QTest::newRow("missing, default true") << QString() << true << true;
        QTest::newRow("missing, default false") << QString() << false << false;
        QTest::newRow("empty") << "" << true << true;
        // The default is false here so that reading 2 as true would show.
        QTest::newRow("other number") << "2" << false << false;
        QTest::newRow("other text") << "yes" << true << true;
    }
    void readBool()
    {
        QFETCH(QString, stored);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        Registry reg(m_path);
        if (!stored.isNull())
            QVERIFY(reg.writeString("SOFTWARE\\Microsoft\\qz", "Flag", stored));
        // Written without the leading backslash and read with it, so both spellings have to reach
        // the same key.
        QCOMPARE(reg.readBool("\\SOFTWARE\\Microsoft\\qz", "Flag", defaultValue), expected);
    }

    void writesReachTheFileAtOnce()
    {
        Registry writer(m_path);
        // Created before anything is written, so the reads below show that an open Registry sees
        // later changes by another one, with no flush or close by the writer.
        Registry reader(m_path);
        QVERIFY(writer.writeInteger("\\SOFTWARE\\Ravel\\Net", "Port", 211));
        QVERIFY(writer.writeBool("SOFTWARE\\Ravel\\Net", "Auto", true));
        QVERIFY(writer.writeString("SOFTWARE\\Ravel\\Net", "Name", QString::fromUtf8("洗衣店")));
        QCOMPARE(reader.readInteger("SOFTWARE\\Ravel\\Net", "port"), 211);
        QVERIFY(reader.readBool("software\\ravel\\net", "AUTO"));
        QCOMPARE(reader.readString("SOFTWARE\\Ravel\\Net", "Name"), QString::fromUtf8("洗衣店"));
        // Names come back in the order they were written and with their original case, although
        // lookups ignore case.
        QCOMPARE(reader.valueNames("SOFTWARE\\Ravel\\Net"), QStringList({"Port", "Auto", "Name"}));
        QCOMPARE(reader.readString("SOFTWARE\\Ravel\\Net", "Missing", "dflt"), QString("dflt"));
        // One section per key, named without the leading backslash.
        const IniFile ini(m_path);
        QCOMPARE(ini.sections(), QStringList{"SOFTWARE\\Ravel\\Net"});
        QCOMPARE(ini.value("SOFTWARE\\Ravel\\Net", "Auto"), QString("1"));

        // Deleting as "auto" removes "Auto". The second deletion finds nothing and returns false,
        // so the result tells whether a value was there.
        QVERIFY(writer.deleteValue("SOFTWARE\\Ravel\\Net", "auto"));
        QVERIFY(!reader.valueExists("SOFTWARE\\Ravel\\Net", "Auto"));
        QVERIFY(!writer.deleteValue("SOFTWARE\\Ravel\\Net", "Auto"));
    }

    void keysAreCreatedAndDeletedWithTheirSubkeys()
    {
        // The subkey A\B\C stands before its parent, so deletion can't rely on file order. A\BC
        // shares the first letters of A\B without being below it.
        writeFile("[A\\B\\C]\nx=1\n[A\\B]\ny=2\n[A\\BC]\nz=3\n[A]\nw=4\n");
        Registry reg(m_path);
        QVERIFY(reg.keyExists("A\\B"));
        QVERIFY(reg.keyExists("a\\b\\c"));
        QVERIFY(!reg.keyExists("A\\X"));
        // Takes [A\B] and [A\B\C] and leaves [A\BC] and [A], whose values are read below.
        QVERIFY(reg.deleteKey("\\A\\B"));
        QVERIFY(!reg.keyExists("A\\B\\C"));
        QVERIFY(!reg.keyExists("A\\B"));
        QCOMPARE(reg.readString("A\\BC", "z"), QString("3"));
        QCOMPARE(reg.readString("A", "w"), QString("4"));
        // Deleting a key that is gone is a failure and leaves a message in errorString().
        QVERIFY(!reg.deleteKey("A\\B"));
        QVERIFY(!reg.errorString().isEmpty());

        // A key can exist without values, and creating it makes its parents exist too:
        // SOFTWARE\New was never created by name.
        QVERIFY(reg.createKey("SOFTWARE\\New\\Key"));
        QVERIFY(reg.keyExists("SOFTWARE\\New"));
        QCOMPARE(reg.subKeys("SOFTWARE\\New"), QStringList{"Key"});
        QVERIFY(reg.valueNames("SOFTWARE\\New\\Key").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
