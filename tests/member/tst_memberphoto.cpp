/*
 * Checks how photo files of member cards are named, guarded, written and removed, without a server
 * or a display. The naming and ownership tests are tables of inputs run against a small made-up
 * set of cards, while the file tests work on real files in a temporary folder that disappears
 * afterwards. Two rules run through all of them: a name taken from data must not lead outside the
 * photo folder, and a photo that another card refers to must be neither overwritten nor deleted.
 */
#include "FakeCards.h"

#include "client/member/MemberPhoto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace member;

namespace {

// Covers three situations: card 1 has a photo under its own number, card 4 one under an older
// number, and card 5 none. Every call builds a new set, so a test may change its copy freely.
FakeCards shop()
{
    FakeCards f;
    f.cards = {
        {1, QStringLiteral("A0001"), {}, {}, {}, QStringLiteral("A0001.bmp")},
        // Renamed from A0007: its photo still carries the old number.
        {4, QStringLiteral("A0004"), {}, {}, {}, QStringLiteral("A0007.bmp")},
        {5, QStringLiteral("A0005"), {}, {}, {}, {}},
    };
    return f;
}

// The data tables hold plain numbers, so a negative one stands for a card not saved yet and
// becomes an empty optional.
std::optional<qint64> keyOf(qint64 key)
{
    return key < 0 ? std::nullopt : std::optional<qint64>(key);
}

// A file that can't be opened reads as empty. The tests compare with non-empty content, so a
// missing file still fails them.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Comparing the number of bytes makes a short write count as failure. The folder must exist
// already, since opening a file doesn't create it.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

class TestMemberPhoto : public QObject
{
    Q_OBJECT
private slots:
    void photoNameFromNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("fileName");   // empty: refused
        QTest::newRow("plain") << "A0001" << "A0001.bmp";
        QTest::newRow("chinese") << QString::fromUtf8("会员8") << QString::fromUtf8("会员8.bmp");
        QTest::newRow("spaces are names too") << "A 1" << "A 1.bmp";
        // 46 digits and the four characters of .bmp make 50, the longest name accepted; one digit
        // more gives 51 and is refused.
        QTest::newRow("fits VIPImage exactly") << QString(46, u'7') << QString(46, u'7') + ".bmp";
        QTest::newRow("too long for VIPImage") << QString(47, u'7') << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("parent") << ".." << QString();
        // A dot alone would give a name starting with two dots, so it is refused like the parent
        // folder.
        QTest::newRow("dot makes ..bmp") << "." << QString();
        QTest::newRow("climbs") << "../../home/x" << QString();
        QTest::newRow("slash") << "a/b" << QString();
        QTest::newRow("absolute") << "/etc/passwd" << QString();
        QTest::newRow("backslash") << "..\\x" << QString();
        // Control characters are refused wherever they stand in the number, including the delete
        // character and the C1 range above ASCII.
        QTest::newRow("tab") << "A\t1" << QString();
        QTest::newRow("newline") << "A1\n" << QString();
        QTest::newRow("delete char") << "A1\x7f" << QString();
        QTest::newRow("C1 control") << QStringLiteral(u"A1\u0085") << QString();
        // Built from a QChar because a plain string literal would end at the zero and arrive as an
        // empty number, which is a different case.
        QTest::newRow("nul") << QString(QChar(0)) + "A" << QString();
    }
    void photoNameFromNumber()
    {
        QFETCH(QString, number);
        QFETCH(QString, fileName);
        QCOMPARE(MemberPhoto::fileNameFor(number), fileName);
    }

    void storedNamesAreCheckedBeforeUse_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("usable");
        QTest::newRow("own photo") << "A0001.bmp" << true;
        QTest::newRow("climbs out") << "../../etc/passwd" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("windows separator") << "..\\..\\boot.ini" << false;
        QTest::newRow("subfolder") << "x/A0001.bmp" << false;
        QTest::newRow("empty") << "" << false;
    }
    void storedNamesAreCheckedBeforeUse()
    {
        QFETCH(QString, stored);
        QFETCH(bool, usable);
        // An unusable stored name shows as an empty path. The folder needn't exist, as the path is
        // only put together and compared as text.
        const QString path = MemberPhoto::pathIn(QStringLiteral("/app/VIPimage"), stored);
        QCOMPARE(!path.isEmpty(), usable);
        if (usable)
            QCOMPARE(QFileInfo(path).absolutePath(), QStringLiteral("/app/VIPimage"));
    }

    void photoMayNotOverwriteAnotherCardsPhoto_data()
    {
        // 0 means the photo may be written, 2031 that another card holds the name, 2030 that there
        // is no number, and -1 that the number can't name a file.
        QTest::addColumn<QString>("number");
        QTest::addColumn<qint64>("ownKey");
        QTest::addColumn<int>("result");
        QTest::newRow("unsaved card, another card's number") << "A0001" << qint64(-1) << 2031;
        // No card has the number A0007, but card 4 still refers to A0007.bmp. Comparing card
        // numbers alone would let this photo be overwritten.
        QTest::newRow("unsaved card, name another card's photo carries") << "A0007" << qint64(-1) << 2031;
        QTest::newRow("stored card, that other photo name") << "A0007" << qint64(5) << 2031;
        // The card's own key is left out of the search for holders, so it may replace its own
        // photo.
        QTest::newRow("stored card, its own photo") << "A0001" << qint64(1) << 0;
        QTest::newRow("stored card, own number without a photo") << "A0005" << qint64(5) << 0;
        QTest::newRow("unsaved card, free number") << "A0009" << qint64(-1) << 0;
        QTest::newRow("no number") << "" << qint64(-1) << 2030;
        QTest::newRow("number naming no file") << "../A" << qint64(-1) << -1;
    }
    void photoMayNotOverwriteAnotherCardsPhoto()
    {
        QFETCH(QString, number);
        QFETCH(qint64, ownKey);
        QFETCH(int, result);
        FakeCards f = shop();
        QString error;
        QCOMPARE(MemberPhoto::checkMayWrite(number, keyOf(ownKey), f.holders(), &error), result);
        // Only -1 comes with an error text; the numbered results leave it empty, as the number
        // itself says which message applies.
        QCOMPARE(error.isEmpty(), result != -1);
    }

    void onlyAnUnreferencedPhotoIsDeleted_data()
    {
        QTest::addColumn<QString>("imageAsRead");
        QTest::addColumn<QString>("number");
        QTest::addColumn<qint64>("ownKey");
        QTest::addColumn<QString>("toDelete");
        // Card 1 no longer refers to its photo when the check runs, and nobody else does, so the
        // file may go.
        QTest::newRow("cleared own photo") << "A0001.bmp" << "A0001" << qint64(1) << "A0001.bmp";
        QTest::newRow("name another card refers to") << "A0007.bmp" << "A0005" << qint64(5) << "";
        // With no photo name read, the name is derived from the number: A0005 gives A0005.bmp,
        // even though no card refers to such a file.
        QTest::newRow("no photo read: the number's file") << "" << "A0005" << qint64(5) << "A0005.bmp";
        QTest::newRow("number's file is another card's photo") << "" << "A0007" << qint64(5) << "";
        // An unusable stored name ends in deleting nothing; it doesn't fall back to the number's
        // file A0005.bmp.
        QTest::newRow("stored name climbing out") << "../../x.bmp" << "A0005" << qint64(5) << "";
        QTest::newRow("number naming no file") << "" << "../x" << qint64(5) << "";
    }
    void onlyAnUnreferencedPhotoIsDeleted()
    {
        QFETCH(QString, imageAsRead);
        QFETCH(QString, number);
        QFETCH(qint64, ownKey);
        QFETCH(QString, toDelete);
        FakeCards f = shop();
        // The card is stored without its photo by now.
        for (FakeCard &c : f.cards)
            if (c.autId == ownKey)
                c.image.clear();
        // The error pointer may be null, and a refusal shows as an empty name.
        QCOMPARE(MemberPhoto::fileToDelete(imageAsRead, number, keyOf(ownKey), f.holders(), nullptr), toDelete);
    }

    void filesStayInsideTheirFolder()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The folder is not created here, so the first accepted write below has to make it.
        const QString folder = root.filePath(QStringLiteral("VIPimage"));
        // Lies right beside the photo folder, exactly where ../outside.bmp would lead from inside
        // it.
        const QString outside = root.filePath(QStringLiteral("outside.bmp"));
        QVERIFY(writeText(outside, "precious"));
        QString error;

        // A name from data can neither write nor delete next to the folder.
        QVERIFY(!MemberPhoto::writeFile(folder, QStringLiteral("../outside.bmp"), "x", &error));
        QVERIFY(!MemberPhoto::removeFile(folder, QStringLiteral("../outside.bmp"), &error));
        QCOMPARE(readAll(outside), QByteArray("precious"));

        QVERIFY2(MemberPhoto::writeFile(folder, QStringLiteral("A1.bmp"), "first", &error), qPrintable(error));
        // Writing the same name again replaces the content instead of failing or appending.
        QVERIFY2(MemberPhoto::writeFile(folder, QStringLiteral("A1.bmp"), "second", &error), qPrintable(error));
        QCOMPARE(readAll(QDir(folder).filePath(QStringLiteral("A1.bmp"))), QByteArray("second"));
        // Hidden files are listed too, so a temporary file left behind by a write would show up
        // here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("A1.bmp")});

        QVERIFY(MemberPhoto::removeFile(folder, QStringLiteral("A1.bmp"), &error));
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("A1.bmp"))));
        // Removing a photo that no longer exists counts as success, since the wanted state is
        // already reached.
        QVERIFY(MemberPhoto::removeFile(folder, QStringLiteral("A1.bmp"), &error));   // gone already
    }

    void linkAtThePhotoNameIsReplacedNotFollowed()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("VIPimage"));
        QVERIFY(QDir().mkpath(folder));
        const QString outside = root.filePath(QStringLiteral("outside.bmp"));
        QVERIFY(writeText(outside, "precious"));
        const QString link = QDir(folder).filePath(QStringLiteral("A2.bmp"));
        // The link carries the photo's name but points to a file outside. Its name passes every
        // check on text, so only the way the file is written or removed can protect the target.
        QVERIFY(QFile::link(outside, link));
        QString error;

        QVERIFY2(MemberPhoto::writeFile(folder, QStringLiteral("A2.bmp"), "photo", &error), qPrintable(error));
        // The link must have become an ordinary file. Opening it for writing would have followed
        // it and overwritten the outside file.
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readAll(link), QByteArray("photo"));
        QCOMPARE(readAll(outside), QByteArray("precious"));

        const QString link3 = QDir(folder).filePath(QStringLiteral("A3.bmp"));
        QVERIFY(QFile::link(outside, link3));
        // Removing takes away the link itself and leaves its target alone.
        QVERIFY(MemberPhoto::removeFile(folder, QStringLiteral("A3.bmp"), &error));
        QVERIFY(!QFileInfo(link3).isSymLink());
        QCOMPARE(readAll(outside), QByteArray("precious"));
    }

    void photoFromFileIsCopied()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("VIPimage"));
        const QString source = root.filePath(QStringLiteral("picked.bmp"));
        QVERIFY(writeText(source, "BMpicture"));
        QString error;
        QVERIFY2(MemberPhoto::copyFile(folder, QStringLiteral("A4.bmp"), source, &error), qPrintable(error));
        QCOMPARE(readAll(QDir(folder).filePath(QStringLiteral("A4.bmp"))), QByteArray("BMpicture"));
        QVERIFY(QFile::exists(source));
        // A missing source must fail without leaving an empty or partial A5.bmp in the folder.
        QVERIFY(!MemberPhoto::copyFile(folder, QStringLiteral("A5.bmp"), root.filePath(QStringLiteral("missing.bmp")), &error));
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("A5.bmp"))));
    }
};

// This main creates no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestMemberPhoto)
#include "tst_memberphoto.moc"
