/*
 * Tests password::make() and password::verify() as a pair: a made value has to verify for exactly
 * the text it was made from, and damaged or edited values have to be refused. Many of the damaged
 * rows are cut or edited from one fresh value, whose cost parameters stand in its text as m, t and
 * p. The last two tests give verify() a costlier hash built directly with libsodium, and then call
 * it from six threads at once.
 */
#include "common/Password.h"

#include <QTest>

#include <sodium.h>

#include <future>

class TestPassword : public QObject
{
    Q_OBJECT
private slots:
    void madeValueVerifiesOnlyTheSamePassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("verifies");
        const QString chinese = QString::fromUtf8("会员密码六六六");
        // 303 characters in all. The row that is one character short differs only at the very end,
        // so a password silently cut anywhere below 303 would let the wrong one verify.
        const QString longOne = QString(300, QLatin1Char('x')) + QStringLiteral("end");
        QTest::newRow("ascii") << "Secret12" << "Secret12" << true;
        QTest::newRow("chinese") << chinese << chinese << true;
        QTest::newRow("long") << longOne << longOne << true;
        QTest::newRow("blanks inside") << " a b " << " a b " << true;
        // An empty password is a value like others: make() still returns a non-empty string for
        // it, and only empty input verifies.
        QTest::newRow("empty password") << "" << "" << true;
        QTest::newRow("other case") << "Secret12" << "secret12" << false;
        QTest::newRow("trailing space") << "Secret12" << "Secret12 " << false;
        QTest::newRow("prefix") << "Secret12" << "Secret1" << false;
        QTest::newRow("longer") << "Secret12" << "Secret123" << false;
        QTest::newRow("empty typed") << "Secret12" << "" << false;
        // chopped(1) drops one whole character, which is three bytes in UTF-8.
        QTest::newRow("chinese one character short") << chinese << chinese.chopped(1) << false;
        QTest::newRow("long one character short") << longOne << longOne.chopped(1) << false;
        QTest::newRow("typed for empty password") << "" << " " << false;
        // Full-width letters look alike but are other characters.
        QTest::newRow("full-width") << "AB" << QString::fromUtf8("ＡＢ") << false;
    }
    void madeValueVerifiesOnlyTheSamePassword()
    {
        QFETCH(QString, password);
        QFETCH(QString, typed);
        QFETCH(bool, verifies);
        const QString stored = password::make(password);
        QVERIFY(!stored.isEmpty());
        QCOMPARE(password::verify(stored, typed), verifies);
    }

    void madeValueFitsATextColumnAndIsPrintable()
    {
        const QString stored = password::make(QString::fromUtf8("密码"));
        QVERIFY(stored.size() <= 128);
        // Allows 0x21 to 0x7e, so blanks and control characters are ruled out as well as non-ASCII
        // text.
        for (const QChar c : stored)
            QVERIFY2(c.unicode() > 0x20 && c.unicode() < 0x7f, qPrintable(stored));
        QVERIFY(!stored.contains(QString::fromUtf8("密码")));
    }

    void twoMakesOfOnePasswordDiffer()
    {
        const QString a = password::make(QStringLiteral("same"));
        const QString b = password::make(QStringLiteral("same"));
        // Equal passwords give different stored values, so stored strings can't be compared with
        // each other; a check has to go through verify().
        QVERIFY(a != b);
        QVERIFY(password::verify(a, QStringLiteral("same")));
        QVERIFY(password::verify(b, QStringLiteral("same")));
    }

    void damagedStoredValueNeverVerifies_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        const QString good = password::make(QStringLiteral("pw"));
        // replace() leaves a string unchanged when it doesn't find the text. Without this check, a
        // different cost format would turn those rows into the intact value, which does verify.
        QVERIFY(good.contains(QStringLiteral("$m=65536,t=2,p=1$")));   // the cost rows below edit these
        QTest::newRow("empty") << QString() << "";
        QTest::newRow("empty against typed") << QString() << "pw";
        // The stored text equals the typed text here, so falling back to a plain comparison would
        // wrongly accept it.
        QTest::newRow("clear text as stored") << "pw" << "pw";
        QTest::newRow("garbage") << "$$$%%%" << "pw";
        QTest::newRow("scheme only") << "$argon2id$" << "pw";
        QTest::newRow("truncated") << good.left(good.size() - 5) << "pw";
        QTest::newRow("half") << good.left(good.size() / 2) << "pw";
        // Puts B where the last character is already A, and A otherwise, so the row differs from
        // the good value whatever the salt produced.
        QTest::newRow("hash altered") << good.left(good.size() - 1)
                + (good.endsWith(QLatin1Char('A')) ? QLatin1Char('B') : QLatin1Char('A')) << "pw";
        QTest::newRow("trailing blank") << good + QLatin1Char(' ') << "pw";
        QTest::newRow("non-Latin text") << QString::fromUtf8("密码") << QString::fromUtf8("密码");
        // Replaces the character at index 20 and keeps the length. Code that reads the value as a
        // C string would see only the first 20 characters.
        QTest::newRow("embedded NUL") << good.left(20) + QChar(0) + good.mid(21) << "pw";
        QTest::newRow("very long") << good + QString(2000, QLatin1Char('A')) << "pw";
        // A planted value must not make a login take minutes or gigabytes.
        QTest::newRow("huge memory cost") << QString(good).replace(QStringLiteral("m=65536"), QStringLiteral("m=4194304"))
                                          << "pw";
        QTest::newRow("huge time cost") << QString(good).replace(QStringLiteral("t=2,"), QStringLiteral("t=100000,"))
                                        << "pw";
        // Argon2 counts m in KiB: 1048576 is 1 GiB, against the 64 MiB of m=65536. QString(good)
        // makes a copy because replace() edits in place, and later rows need the original.
        QTest::newRow("a gibibyte of memory") << QString(good).replace(QStringLiteral("m=65536"), QStringLiteral("m=1048576"))
                                              << "pw";
        QTest::newRow("twice the memory make() uses")
            << QString(good).replace(QStringLiteral("m=65536"), QStringLiteral("m=131072")) << "pw";
        // The hash part still belongs to t=2, so the edited value couldn't match even if the ten
        // passes were run.
        QTest::newRow("ten passes") << QString(good).replace(QStringLiteral("t=2,"), QStringLiteral("t=10,")) << "pw";
        QTest::newRow("zero time cost") << QString(good).replace(QStringLiteral("t=2,"), QStringLiteral("t=0,"))
                                        << "pw";
    }
    void damagedStoredValueNeverVerifies()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QVERIFY(!password::verify(stored, typed));
    }

    // Calls libsodium directly to get a cost that differs from the one make() uses. sodium_init()
    // has to come first; it returns 1 when the library is already set up, hence the check for >=
    // 0.
    void aHashWithTwiceThePassesStillVerifies()
    {
        // What a later, slower make() might write is still taken; more memory is not.
        QVERIFY(sodium_init() >= 0);
        // crypto_pwhash_STRBYTES includes the closing NUL, which is why fromLatin1() can find the
        // end by itself.
        char out[crypto_pwhash_STRBYTES];
        // The interactive limit is 2 passes, so this hash has t=4 with the same 64 MiB as make().
        // The 2 after "pw" is the password's length in bytes.
        QCOMPARE(crypto_pwhash_str(out, "pw", 2, 2 * crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE), 0);
        QVERIFY(password::verify(QString::fromLatin1(out), QStringLiteral("pw")));
        QVERIFY(!password::verify(QString::fromLatin1(out), QStringLiteral("pW")));
    }

    void verifiesFromManyThreadsAtOnce()
    {
        const QString stored = password::make(QStringLiteral("threads"));
        // launch::async forces real threads; the default policy could run the calls one after
        // another inside get(). Each lambda copies stored and i, because i changes while the
        // threads run.
        std::vector<std::future<bool>> runs;
        for (int i = 0; i < 6; ++i)
            runs.push_back(std::async(std::launch::async, [stored, i] {
                return password::verify(stored, i % 2 ? QStringLiteral("threads") : QStringLiteral("Threads"));
            }));
        // Odd runs typed the right password and even runs the wrong case, so state shared between
        // calls could show up as a wrong answer in either direction.
        for (int i = 0; i < int(runs.size()); ++i)
            QCOMPARE(runs[i].get(), i % 2 == 1);
    }
};

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
