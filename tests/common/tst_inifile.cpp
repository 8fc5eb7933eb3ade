/*
 * Exercises IniFile and IniFileCache on real files in temporary folders. A reader either calls
 * setPath() and load() or passes the path to the constructor; a writer either calls save() or
 * hands a callback to IniFile::edit(), which reads the file, runs the callback and writes only if
 * something changed. Input and output go through readAll() and writeAll() as plain bytes, so a
 * mistake in the parser cannot be cancelled out by the same mistake in the writer. Later tests
 * cover failed saves, parallel edits and the cache.
 */
#include "common/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so compare the result
// only with non-empty content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content, and a short write counts as failure. The file is closed on return,
// so the bytes are out of the buffer before IniFile reads them.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT
private slots:
    void readsValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");

        const QByteArray basic = "[china]\n1029=Saved\nEmpty=\n";
        QTest::newRow("plain") << basic << "china" << "1029" << true << "Saved";
        // readsValues() passes DEFAULT as the fallback, so this text stands for "not found", as
        // opposed to a value that is present but empty.
        QTest::newRow("missing key gives the default") << basic << "china" << "1030" << false << "DEFAULT";
        QTest::newRow("missing section gives the default") << basic << "other" << "1029" << false << "DEFAULT";
        QTest::newRow("empty value is present and empty") << basic << "china" << "Empty" << true << "";
        QTest::newRow("section and key ignore case") << basic << "CHINA" << "empty" << true << "";
        QTest::newRow("blanks around key and value")
            << QByteArray("[S]\n  name \t=  two words  \n") << "s" << "NAME" << true << "two words";
        QTest::newRow("split at the first equals sign")
            << QByteArray("[S]\nsql=a=b and c=d\n") << "S" << "sql" << true << "a=b and c=d";
        QTest::newRow("comment lines are no keys")
            << QByteArray("[S]\n;k=1\n#k=2\nk=3\n") << "S" << "k" << true << "3";
        // Keys ignore case, so k and K are one key and the first line wins.
        QTest::newRow("first of a doubled key counts") << QByteArray("[S]\nk=1\nK=2\n") << "S" << "k" << true << "1";
        // [S] and [s] are one section although [T] stands between them; b is found through either
        // heading.
        QTest::newRow("doubled section is merged") << QByteArray("[S]\na=1\n[T]\n[s]\nb=2\n") << "S" << "b" << true << "2";
        // An empty section name is no way to reach keys that stand above the first heading.
        QTest::newRow("keys before any section are unreachable") << QByteArray("k=1\n[S]\n") << "" << "k" << false << "DEFAULT";
        QTest::newRow("CRLF line ends") << QByteArray("[S]\r\nk=v\r\nj=w\r\n") << "S" << "k" << true << "v";
        QTest::newRow("no newline at the end") << QByteArray("[S]\nk=v") << "S" << "k" << true << "v";
        // Unless the mark is skipped, the first line does not begin with a bracket and the whole
        // section is lost.
        QTest::newRow("UTF-8 byte order mark") << QByteArray("\xEF\xBB\xBF[S]\nk=v\n") << "S" << "k" << true << "v";
        QTest::newRow("Chinese UTF-8") << QString::fromUtf8("[会员]\n卡号=会员卡号\n").toUtf8() << QString::fromUtf8("会员")
                                       << QString::fromUtf8("卡号") << true << QString::fromUtf8("会员卡号");
        // "[china]\n1029=保存成功" in GB18030: not valid UTF-8.
        QTest::newRow("GB18030 file") << QByteArray("[china]\n1029=\xB1\xA3\xB4\xE6\xB3\xC9\xB9\xA6\n") << "china" << "1029"
                                      << true << QString::fromUtf8("保存成功");
        // QString::trimmed() would drop U+3000, which Qt counts as a space. Here it is an indent
        // that belongs to the value.
        QTest::newRow("ideographic space is kept") << QString::fromUtf8("[S]\nk=\u3000缩进\n").toUtf8() << "S" << "k" << true
                                                   << QString::fromUtf8("\u3000缩进");
        // The name is what stands between the brackets, without its outer blanks; the rest of the
        // line is ignored.
        QTest::newRow("text after the section's bracket") << QByteArray("[ S ] ; note\nk=v\n") << "S" << "k" << true << "v";
    }
    void readsValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, present);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString path = dir.filePath("a.ini");
        QVERIFY(writeAll(path, file));
        IniFile ini;
        ini.setPath(path);
        QString error;
        QVERIFY2(ini.load(&error), qPrintable(error));
        // contains() is checked as well because value() alone cannot tell a missing key from one
        // whose value equals the default.
        QCOMPARE(ini.contains(section, key), present);
        QCOMPARE(ini.value(section, key, QStringLiteral("DEFAULT")), value);
    }

    void missingFileIsEmptyAndNotCreated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("none.ini");
        IniFile ini;
        ini.setPath(path);
        // A missing file is no error: it loads as an empty one.
        QVERIFY(ini.load());
        QVERIFY(ini.sections().isEmpty());
        // The callback only reads, so edit() succeeds without writing and must not leave an empty
        // file behind.
        QVERIFY(IniFile::edit(path, [](IniFile &i) { i.value("S", "k"); }));
        QVERIFY(!QFile::exists(path));
    }

    void orderIsKeptAndCommentsSurviveRewrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("order.ini");
        QVERIFY(writeAll(path, "; shop settings\n[Zeta]\nb=2\na=1\n; trailing note\n\n[Alpha]\nz=26\n"));
        QVERIFY(IniFile::edit(path, [](IniFile &ini) {
            ini.setValue("zeta", "A", "one");   // existing: stays in place, keeps its spelling
            ini.setValue("Zeta", "c", "3");     // new: after the last key, before the note
            ini.setValue("Middle", "m", "x");   // new section: at the end
        }));
        // The empty line before [Middle] is added with the new section; the one before [Alpha] was
        // in the file and stays where it was.
        QCOMPARE(readAll(path), QByteArray("; shop settings\n[Zeta]\nb=2\na=one\nc=3\n; trailing note\n\n"
                                           "[Alpha]\nz=26\n\n[Middle]\nm=x\n"));
        const IniFile ini(path);
        QCOMPARE(ini.sections(), QStringList({"Zeta", "Alpha", "Middle"}));
        QCOMPARE(ini.keys("ZETA"), QStringList({"b", "a", "c"}));
    }

    void removeKeyAndSection()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("rm.ini");
        QVERIFY(writeAll(path, "[A]\nk=1\nK=2\nj=3\n[B]\nx=1\n"));
        IniFile ini(path);
        QVERIFY(ini.removeKey("a", "k"));   // every spelling of the key goes
        // False means there was nothing left to remove, which shows that the first call took K=2
        // along with k=1.
        QVERIFY(!ini.removeKey("a", "k"));
        QVERIFY(!ini.contains("A", "k"));
        QCOMPARE(ini.keys("A"), QStringList{"j"});
        QVERIFY(ini.removeSection("b"));
        QVERIFY(!ini.hasSection("B"));
        QVERIFY(ini.save());
        QCOMPARE(readAll(path), QByteArray("[A]\nj=3\n"));
    }

    void valuesAreWrittenAsTheyAre()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("raw.ini");
        IniFile ini;
        ini.setPath(path);
        // A raw string, so \n here is a backslash and an n. The value is written without quotes or
        // escapes, and its semicolon does not start a comment.
        ini.setValue("S", "sql", R"(select * from T where a="x;y" and b='\n')");
        // A line break would end the value in the file, so it becomes a blank; CR and LF together
        // give one blank, not two.
        ini.setValue("S", "text", QString::fromUtf8("第一行\r\n第二行\n第三行"));
        // A null string still writes the line "empty=", and the key is present when the file is
        // read again.
        ini.setValue("S", "empty", QString());
        QVERIFY(ini.save());
        QCOMPARE(readAll(path), QString::fromUtf8("[S]\nsql=select * from T where a=\"x;y\" and b='\\n'\n"
                                                  "text=第一行 第二行 第三行\nempty=\n").toUtf8());
        const IniFile again(path);
        QCOMPARE(again.value("S", "sql"), QString(R"(select * from T where a="x;y" and b='\n')"));
        QVERIFY(again.contains("S", "empty"));
    }

    void gb18030FileIsRewrittenAsUtf8OnlyWhenChanged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("gb.ini");
        const QByteArray gb("[china]\n1029=\xB1\xA3\xB4\xE6\xB3\xC9\xB9\xA6\n");
        QVERIFY(writeAll(path, gb));
        // Setting a value to what it already is counts as no change, so the file keeps its GB18030
        // bytes.
        QVERIFY(IniFile::edit(path, [](IniFile &ini) { ini.setValue("china", "1029", ini.value("china", "1029")); }));
        QCOMPARE(readAll(path), gb);
        // A real change writes the whole file anew, so the old GB18030 text has to come out as
        // UTF-8 too, not just the added line.
        QVERIFY(IniFile::edit(path, [](IniFile &ini) { ini.setValue("china", "1030", QString::fromUtf8("失败")); }));
        QCOMPARE(readAll(path), QString::fromUtf8("[china]\n1029=保存成功\n1030=失败\n").toUtf8());
    }

    void failedSaveLeavesTheOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("unwritable folder") << "readonly";
        QTest::newRow("no room for the temporary name") << "longname";
    }
    void failedSaveLeavesTheOldFile()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QString path;
        if (how == "readonly") {
            // Permission bits do not stop root, so the save would succeed and the test would fail
            // for no reason.
            if (geteuid() == 0)
                QSKIP("root writes into read-only folders");
            // A subfolder is locked, so the temporary folder itself keeps its permissions.
            QVERIFY(QDir(dir.path()).mkdir("ro"));
            path = dir.filePath("ro/settings.ini");
        } else {
            // The file's own name fits, the temporary name beside it does not.
            path = dir.filePath(QString(250, QLatin1Char('n')) + ".ini");
        }
        const QByteArray old("[S]\nk=old\n");
        QVERIFY(writeAll(path, old));
        // Done after the old file is written. Read and execute rights still let the folder be
        // listed and the file be opened, but no new name can be created in it.
        if (how == "readonly")
            QVERIFY(QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::ExeOwner));

        QString error;
        QVERIFY(!IniFile::edit(path, [](IniFile &ini) { ini.setValue("S", "k", "new"); }, &error));
        QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));
        QCOMPARE(readAll(path), old);
        // Hidden files are counted too: a failed save must not leave its temporary file beside the
        // old one.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);

        // Without the write right the temporary folder could not be cleaned up, as the file inside
        // could not be removed.
        if (how == "readonly")
            QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void unreadableFileIsNotOverwritten()
    {
        // A file that could not be read must not be replaced by what little the edit added.
        QTemporaryDir dir;
        const QString path = dir.filePath("folder.ini");
        // A folder in place of the file exists but cannot be read as a file, even by root.
        QVERIFY(QDir(dir.path()).mkdir("folder.ini"));
        QString error;
        QVERIFY(!IniFile::edit(path, [](IniFile &ini) { ini.setValue("S", "k", "v"); }, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(path).isDir());
    }

    void concurrentEditorsLoseNothing()
    {
        QTemporaryDir dir;
        // Two spellings of one path must share the lock.
        const QString path = dir.filePath("shared.ini");
        // The path goes through sub, so that folder must exist for the system to resolve it. Odd
        // threads use the plain path, even ones this spelling.
        const QString other = dir.path() + "/./sub/../shared.ini";
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        constexpr int Threads = 8;
        constexpr int Edits = 40;
        QList<QThread *> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.append(QThread::create([=] {
                for (int i = 0; i < Edits; ++i)
                    IniFile::edit(t % 2 ? path : other, [&](IniFile &ini) {
                        // A section for each thread and a key for each edit, so a whole edit that
                        // is lost shows up as a missing key.
                        ini.setValue(QString("T%1").arg(t), QString("k%1").arg(i), QString::number(i));
                        // The count is read and written back in one edit. If two editors could
                        // read the same number, the total would end below 8 * 40 = 320.
                        ini.setValue("Count", "n", QString::number(ini.value("Count", "n", "0").toInt() + 1));
                    });
            }));
            threads.last()->start();
        }
        for (QThread *t : threads) {
            QVERIFY(t->wait());
            delete t;
        }
        const IniFile ini(path);
        QCOMPARE(ini.value("Count", "n"), QString::number(Threads * Edits));
        // The sections were written as T0 to T7 and are asked for as t0 to t7, which works because
        // names ignore case.
        for (int t = 0; t < Threads; ++t)
            QCOMPARE(ini.keys(QString("t%1").arg(t)).size(), Edits);
    }

    // Read once however often it is asked; a change on disk, by this process or another, is seen.
    void cacheReadsAFileOnceUntilItChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("language.cs"));
        IniFileCache cache;
        // Asking for a missing file counts as the first load, and that empty result must not hide
        // the file once it appears.
        QCOMPARE(cache.file(path).value(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("none")), QStringLiteral("none"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[S]\nk=1\n");
        // Closing flushes the text to disk; before that the cache could see an empty or partial
        // file.
        f.close();
        for (int i = 0; i < 144; ++i)
            QCOMPARE(cache.file(path).value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("1"));
        // One load for the missing file and one for the 144 questions after it was written.
        QCOMPARE(cache.loads(), 2);
        // A save renames a new file over it: another inode, even within the same clock tick.
        QVERIFY(IniFile::edit(path, [](IniFile &ini) { ini.setValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2")); }));
        QCOMPARE(cache.file(path).value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("2"));
        // Written in place to a longer text.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Writing in place keeps the inode, but the file grows from 8 to 12 bytes, so the change
        // can be seen even if the time stamp is the same.
        f.write("[S]\nk=three\n");
        f.close();
        QCOMPARE(cache.file(path).value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("three"));
        // The loads so far: the missing file, the first text, the renamed file and the text
        // written in place.
        QCOMPARE(cache.loads(), 4);
        // A removed file must drop the remembered text instead of serving it on.
        QVERIFY(QFile::remove(path));
        QVERIFY(!cache.file(path).contains(QStringLiteral("S"), QStringLiteral("k")));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
