/*
 * Checks that text can be sealed with a key kept in a file, opened again, and stored in a registry
 * INI file without ever standing there in clear. The key path is one setting for the whole
 * process, so init() moves it to a new place before each test and each data row. Tests may
 * therefore delete the key or put a folder in its place and leave it so. The usual path is
 * protect, then some change to key or value, then unprotect, with the error text and the output
 * checked after a refusal. The last two tests also change environment variables, which outlive a
 * test and have to be put back.
 */
#include "common/Registry.h"
#include "common/Secrets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <sys/stat.h>

class TestSecrets : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Raised by each freshKeyPath(), it also numbers the registry INI files, so two tests never
    // share a key or a registry.
    int m_keyCount = 0;

    // Every test starts without a key: a new path in a folder that does not exist yet.
    QString freshKeyPath()
    {
        // The count goes up before use: the first call gives machine1/keys/secret.key, the second
        // machine2/keys/secret.key. Neither folder is created here, so the first protect has to
        // make the folders as well as the key.
        const QString path = m_dir.filePath(QStringLiteral("machine%1/keys/secret.key").arg(++m_keyCount));
        secrets::setKeyFilePath(path);
        return path;
    }

private slots:
    void init() { freshKeyPath(); }
    // An empty path drops the override, so the setting no longer points into m_dir, which is
    // deleted with this object.
    void cleanupTestCase() { secrets::setKeyFilePath({}); }

    void protectedValueOpensToTheSameText_data()
    {
        QTest::addColumn<QString>("clear");
        QTest::newRow("ascii") << "Secret12";
        QTest::newRow("chinese") << QString::fromUtf8("总部密码");
        QTest::newRow("blanks and symbols") << " a=b;[c] ";
        QTest::newRow("line break") << "one\ntwo";
        // The clear text is itself the mark. protect must seal it like other text, and unprotect
        // must take off one layer only.
        QTest::newRow("looks like a marked value") << "enc1:";
        // Long enough to show an encoder that wraps its output: a line feed is 0x0a and fails the
        // printable check in the test.
        QTest::newRow("long") << QString(5000, QLatin1Char('z'));
    }
    void protectedValueOpensToTheSameText()
    {
        QFETCH(QString, clear);
        QString error;
        const QString stored = secrets::protect(clear, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(secrets::isProtected(stored));
        // The first five characters are the mark "enc1:". They are skipped because the row whose
        // clear text is "enc1:" would otherwise be found in the mark itself.
        QVERIFY(!stored.mid(5).contains(clear));
        // One line of printable text, so it can stand as an INI value.
        for (const QChar c : stored)
            QVERIFY(c.unicode() > 0x20 && c.unicode() < 0x7f);
        QString opened;
        QVERIFY2(secrets::unprotect(stored, &opened, &error), qPrintable(error));
        QCOMPARE(opened, clear);
    }

    void twoProtectsOfOneTextDiffer()
    {
        const QString a = secrets::protect(QStringLiteral("same"));
        const QString b = secrets::protect(QStringLiteral("same"));
        // Equal passwords must not be recognisable by equal stored values. The emptiness check is
        // needed because a failed first call returns an empty string, which would also differ from
        // a good second one.
        QVERIFY(!a.isEmpty() && a != b);
    }

    void emptyTextStaysEmptyWithoutMakingAKey()
    {
        const QString path = secrets::keyFilePath();
        // Starts out filled, so the check below proves that a successful call clears the error and
        // does not merely leave it alone.
        QString error = QStringLiteral("stale");
        QCOMPARE(secrets::protect(QString(), &error), QString());
        QVERIFY(error.isEmpty());
        QString opened = QStringLiteral("stale");
        QVERIFY(secrets::unprotect(QString(), &opened));
        QCOMPARE(opened, QString());
        QVERIFY(!QFile::exists(path));
    }

    void clearLegacyValueReadsAsItStands_data()
    {
        QTest::addColumn<QString>("legacy");
        QTest::newRow("ascii") << "oldpass";
        QTest::newRow("chinese") << QString::fromUtf8("旧密码");
        // Looks marked, but only the exact mark counts; a near miss is an ordinary old password
        // and comes back whole, prefix included.
        QTest::newRow("other prefix") << "enc2:abc";
    }
    void clearLegacyValueReadsAsItStands()
    {
        QFETCH(QString, legacy);
        QVERIFY(!secrets::isProtected(legacy));
        QString opened;
        QVERIFY(secrets::unprotect(legacy, &opened));
        QCOMPARE(opened, legacy);
        // Reading needs no key, so none is made.
        QVERIFY(!QFile::exists(secrets::keyFilePath()));
    }

    void keyFileIsMadeOnFirstUsePrivateAndKept()
    {
        const QString path = secrets::keyFilePath();
        const QString stored = secrets::protect(QStringLiteral("pw"));
        QVERIFY(!stored.isEmpty());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits that stat also reports and leaves the permissions:
        // read and write for the owner, nothing for group or others.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(st.st_size, off_t(32));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray key = file.readAll();
        // Later protects use the same key, and no temporary file is left beside it.
        QVERIFY(!secrets::protect(QStringLiteral("again")).isEmpty());
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), key);
        // Hidden files are listed too, so a leftover temporary file with a leading dot would be
        // counted. The one entry expected is the key itself.
        QCOMPARE(QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden).size(), 1);
        QString opened;
        QVERIFY(secrets::unprotect(stored, &opened));
        QCOMPARE(opened, QStringLiteral("pw"));
    }

    void threadsRacingForTheFirstKeyShareOne()
    {
        // launch::async forces real threads, all starting while no key exists. If two of them kept
        // different keys, only one key would end up in the file and values sealed with the other
        // could not be opened. Futures from std::async wait in their destructor, so a failing
        // check cannot leave a thread running.
        std::vector<std::future<QString>> runs;
        for (int i = 0; i < 8; ++i)
            runs.push_back(std::async(std::launch::async, [i] { return secrets::protect(QString::number(i)); }));
        for (int i = 0; i < int(runs.size()); ++i) {
            const QString stored = runs[i].get();
            QString opened, error;
            QVERIFY2(secrets::unprotect(stored, &opened, &error), qPrintable(error));
            // Also catches a protect that failed: its empty result opens without error as empty
            // text, which is no number.
            QCOMPARE(opened, QString::number(i));
        }
    }

    void missingKeyGivesAClearErrorAndMakesNone()
    {
        const QString path = secrets::keyFilePath();
        const QString stored = secrets::protect(QStringLiteral("pw"));
        // The value is sound and only its key is gone. A key made now could not open it, so
        // reading must name the missing path and create nothing.
        QVERIFY(QFile::remove(path));
        QString opened = QStringLiteral("stale"), error;
        QVERIFY(!secrets::unprotect(stored, &opened, &error));
        QVERIFY(opened.isEmpty());
        QVERIFY2(error.contains(path) && error.contains(QStringLiteral("missing")), qPrintable(error));
        QVERIFY(!QFile::exists(path));
    }

    void valueSealedWithAnotherKeyIsRefused()
    {
        const QString stored = secrets::protect(QStringLiteral("pw"));
        freshKeyPath();
        // Makes the second key exist. Without this the refusal below would come from a missing
        // key, not from a wrong one.
        QVERIFY(!secrets::protect(QStringLiteral("other")).isEmpty());
        QString opened, error;
        QVERIFY(!secrets::unprotect(stored, &opened, &error));
        QVERIFY(opened.isEmpty());
        QVERIFY(!error.isEmpty());
    }

    void unusableKeyFileGivesAClearError_data()
    {
        QTest::addColumn<QByteArray>("content");   // empty: a folder stands where the file should
        QTest::newRow("folder") << QByteArray();
        // One byte less and, in the next row, one byte more than the 32 a key file holds, so both
        // sides of the length check are met.
        QTest::newRow("short") << QByteArray(31, 'k');
        QTest::newRow("long") << QByteArray(33, 'k');
    }
    void unusableKeyFileGivesAClearError()
    {
        QFETCH(QByteArray, content);
        // Sealed while the key is still good, so the later refusal to open it can only come from
        // the key file.
        const QString stored = secrets::protect(QStringLiteral("pw"));
        const QString path = secrets::keyFilePath();
        QVERIFY(QFile::remove(path));
        if (content.isEmpty()) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // The file object ends with this block, which flushes and closes it before protect
            // looks at the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QString error;
        QCOMPARE(secrets::protect(QStringLiteral("new"), &error), QString());
        QVERIFY2(error.contains(path), qPrintable(error));
        QString opened;
        // Emptied so that the path found below was put there by unprotect and not left over from
        // protect.
        error.clear();
        QVERIFY(!secrets::unprotect(stored, &opened, &error));
        QVERIFY2(error.contains(path), qPrintable(error));
        // The damaged file is left for the administrator, never replaced by a new key.
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        }
    }

    void damagedValueIsRefused_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("prefix only") << 0;
        QTest::newRow("not base64") << 1;
        QTest::newRow("truncated") << 2;
        QTest::newRow("one character changed") << 3;
        QTest::newRow("shorter than a nonce") << 4;
    }
    void damagedValueIsRefused()
    {
        QFETCH(int, damage);
        QString stored = secrets::protect(QStringLiteral("a longer password"));
        switch (damage) {
        case 0: stored = QStringLiteral("enc1:"); break;
        // Index 8 lies behind the five-character mark, inside the encoded part. A lenient base64
        // decoder skips such characters and would still open the value.
        case 1: stored.insert(8, QStringLiteral("*!")); break;
        case 2: stored.chop(8); break;
        // Swaps A for B and anything else for A, so the character always changes. Index 10 is the
        // sixth encoded character, where all six bits count; in the last one some bits can be
        // padding.
        case 3: stored[10] = stored[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A'); break;
        // Twenty bytes encode to 28 characters of valid base64, so decoding succeeds and the
        // length has to be what is refused.
        case 4: stored = QStringLiteral("enc1:") + QString::fromLatin1(QByteArray(20, 'n').toBase64()); break;
        }
        QString opened = QStringLiteral("stale"), error;
        QVERIFY(!secrets::unprotect(stored, &opened, &error));
        QVERIFY(opened.isEmpty());
        QVERIFY(!error.isEmpty());
    }

    void registryPasswordsAreKeptProtected()
    {
        const QString net = QStringLiteral("SOFTWARE\\Ravel\\Net");
        Registry registry(m_dir.filePath(QStringLiteral("registry%1.ini").arg(m_keyCount)));
        // Opens the file anew on each call, to see what is on disk and not what the Registry
        // object would answer.
        auto fileText = [&registry] {
            QFile file(registry.path());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // An earlier installation left this in clear.
        QVERIFY(registry.writeString(net, QStringLiteral("QMFBPWD"), QStringLiteral("oldpass")));
        QString error;
        QCOMPARE(secrets::readRegistryValue(registry, net, QStringLiteral("QMFBPWD"), &error), QStringLiteral("oldpass"));
        QVERIFY(error.isEmpty());
        // Its next write protects it.
        QVERIFY2(secrets::writeRegistryValue(registry, net, QStringLiteral("QMFBPWD"), QStringLiteral("oldpass"), &error),
                 qPrintable(error));
        const QString chinese = QString::fromUtf8("总部密码");
        QVERIFY(secrets::writeRegistryValue(registry, net, QStringLiteral("LSPWD"), chinese));
        const QByteArray text = fileText();
        QVERIFY(!text.contains("oldpass"));
        QVERIFY(!text.contains(chinese.toUtf8()));
        // Read straight from the registry, without unprotect, to see the stored form.
        QVERIFY(secrets::isProtected(registry.readString(net, QStringLiteral("QMFBPWD"))));
        QCOMPARE(secrets::readRegistryValue(registry, net, QStringLiteral("QMFBPWD")), QStringLiteral("oldpass"));
        QCOMPARE(secrets::readRegistryValue(registry, net, QStringLiteral("LSPWD")), chinese);
        // An empty password clears the value; an absent one reads as empty without complaint.
        QVERIFY(secrets::writeRegistryValue(registry, net, QStringLiteral("LSPWD"), QString()));
        // The default "absent" tells a value stored as empty from one that is not there: an empty
        // result means the name still exists.
        QCOMPARE(registry.readString(net, QStringLiteral("LSPWD"), QStringLiteral("absent")), QString());
        QCOMPARE(secrets::readRegistryValue(registry, net, QStringLiteral("FDPWD"), &error), QString());
        QVERIFY(error.isEmpty());
    }

    void registryPasswordIsNeverWrittenInClear()
    {
        const QString net = QStringLiteral("SOFTWARE\\Ravel\\Net");
        Registry registry(m_dir.filePath(QStringLiteral("registry%1.ini").arg(m_keyCount)));
        QVERIFY(secrets::writeRegistryValue(registry, net, QStringLiteral("FDPWD"), QStringLiteral("first")));
        // The stored form of "first". The failed write must leave exactly this, neither the new
        // text in clear nor an emptied value.
        const QString before = registry.readString(net, QStringLiteral("FDPWD"));
        QVERIFY(QFile::remove(secrets::keyFilePath()));
        QVERIFY(QDir().mkpath(secrets::keyFilePath()));   // a key that cannot be had
        QString error;
        QVERIFY(!secrets::writeRegistryValue(registry, net, QStringLiteral("FDPWD"), QStringLiteral("second"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(registry.readString(net, QStringLiteral("FDPWD")), before);
        // Nor can the old one be read now: empty, with the reason.
        QCOMPARE(secrets::readRegistryValue(registry, net, QStringLiteral("FDPWD"), &error), QString());
        QVERIFY(error.contains(secrets::keyFilePath()));
    }

    void keyLivesBesideTheRegistryByDefault()
    {
        const QByteArray savedRegistry = qgetenv("QM_REGISTRY");
        // A path in this variable would be used in place of the default, as the next test shows,
        // so it has to go before the default can be seen.
        qunsetenv("QM_SECRET_KEY");
        qputenv("QM_REGISTRY", QFile::encodeName(m_dir.filePath(QStringLiteral("station/registry.ini"))));
        secrets::setKeyFilePath({});
        QCOMPARE(secrets::keyFilePath(), m_dir.filePath(QStringLiteral("station/secret.key")));
        qputenv("QM_REGISTRY", savedRegistry);
        // Sets an explicit path again, so the setting no longer depends on the environment.
        freshKeyPath();
    }

    void keyPathComesFromTheEnvironmentUnlessSet()
    {
        const QString fromEnv = m_dir.filePath(QStringLiteral("env/secret.key"));
        qputenv("QM_SECRET_KEY", QFile::encodeName(fromEnv));
        secrets::setKeyFilePath({});
        QCOMPARE(secrets::keyFilePath(), fromEnv);
        QVERIFY(!secrets::protect(QStringLiteral("pw")).isEmpty());
        QVERIFY(QFile::exists(fromEnv));
        // The variable is still set here, so the comparison below shows that an explicit path wins
        // over it.
        const QString set = freshKeyPath();
        QCOMPARE(secrets::keyFilePath(), set);
        qunsetenv("QM_SECRET_KEY");
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
