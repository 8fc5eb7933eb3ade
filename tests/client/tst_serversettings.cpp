/*
 * Drives the connection settings dialog through its own widgets, found by object name, and checks
 * both what it shows and what reaches the settings store. A case fills the store first if it needs
 * old values, then builds TVodAdoPublic, TDM and the dialog in that order, because each is
 * constructed from the one before. Results are read back in two ways: through TDM, which gives the
 * usable value, and through a freshly opened IniFile, which gives the form that was written. Cases
 * that fail on purpose do so by pointing an environment variable at a path that cannot be created.
 */
#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"

#include "client/core/UBaseServerNameProt.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "common/IniFile.h"
#include "common/Registry.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QtTest>

namespace {
// Seeding and direct checks both use this key. It has to be the one the dialog reads and writes,
// or the stored values would not show up in it.
const QString NetKey = QStringLiteral("SOFTWARE\\Ravel\\Net");

// Both the object name and the widget type must match, since findChild returns null otherwise. In
// a debug build a renamed widget therefore stops the run at the assertion, before a null pointer
// is used.
template <class W>
W *child(QDialog *dialog, const char *name)
{
    auto *w = dialog->findChild<W *>(QLatin1String(name));
    Q_ASSERT(w);
    return w;
}

// A path under a plain file: nothing can be written there, whoever runs the test.
QString underAPlainFile(const ClientFolder &folder, const QString &name)
{
    // The blocker is an ordinary file used as if it were a directory, so the file system itself
    // refuses to create anything below it. Taking away write permission would not be enough,
    // because a superuser passes permission checks.
    QFile blocker(folder.file(QStringLiteral("blocker")));
    if (!blocker.exists() && blocker.open(QIODevice::WriteOnly))
        blocker.close();
    return folder.file(QStringLiteral("blocker/") + name);
}

// Stored settings of every mode, so that a dialog shows which ones it took.
void storeAllModes(Registry &reg)
{
    // Each mode has its own server, password and company names: QMone for One, QMtwo for Two and
    // plain QM for Three. The values all differ, so a field filled from the wrong mode is noticed.
    // QMNetType is left out on purpose, so that each case decides which mode is in force. The
    // passwords go in as clear text.
    const QList<QPair<const char *, const char *>> values = {
        {"QMFBClient", "07"}, {"QMFBPort", "2110"},
        {"QMoneFBServer", "127.0.0.1"}, {"QMoneFBPWD", "pw-one"}, {"QMoneFBCompany", "co-one"},
        {"QMtwoFBServer", "192.168.1.20"}, {"QMtwoFBPWD", "pw-two"}, {"QMtwoFBCompany", "co-two"},
        {"QMFBServer", "shop-account"}, {"QMFBPWD", "pw-three"}, {"QMFBCompany", "co-three"},
    };
    for (const auto &[name, value] : values)
        reg.writeString(NetKey, QLatin1String(name), QLatin1String(value));
}
}

// The connection settings dialog: what it shows, what it refuses and what it stores.
class TestServerSettings : public QObject
{
    Q_OBJECT

private slots:
    void showingTakesTheStoredMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("enabled");    // of address, password, company: "1" or "0" each
        // Without a stored mode the first button is checked, but pw-one and co-one are not loaded
        // even though they are in the store. The address alone cannot tell this row from "One",
        // since both give 127.0.0.1.
        QTest::newRow("none") << "" << "RadioButton1" << "127.0.0.1" << "" << "" << "010";
        QTest::newRow("One") << "One" << "RadioButton1" << "127.0.0.1" << "pw-one" << "co-one" << "010";
        // A disabled field still shows its stored value: in mode Two only the address can be
        // edited, yet pw-two and co-two are visible.
        QTest::newRow("Two") << "Two" << "RadioButton2" << "192.168.1.20" << "pw-two" << "co-two" << "100";
        QTest::newRow("Three") << "Three" << "RadioButton3" << "shop-account" << "pw-three" << "co-three" << "111";
        // A mode name the dialog does not know gives the same result as no mode at all.
        QTest::newRow("unknown mode") << "Four" << "RadioButton1" << "127.0.0.1" << "" << "" << "010";
    }
    void showingTakesTheStoredMode()
    {
        QFETCH(QString, mode);
        QFETCH(QString, checked);
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, company);
        QFETCH(QString, enabled);
        ClientFolder folder;
        Registry reg(folder.registryPath());
        storeAllModes(reg);
        // For the empty mode the value stays absent, which is the state of a new installation, and
        // is not written as an empty string.
        if (!mode.isEmpty())
            reg.writeString(NetKey, QStringLiteral("QMNetType"), mode);
        // The store is complete before any client object exists, so it does not matter which of
        // them reads it first.
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        TFrmBaseServerNameProt dialog(&dm);
        dialog.show();
        // Station number and port have no name of their own per mode, so they are the same in
        // every row.
        QCOMPARE(child<QLineEdit>(&dialog, "Edit1")->text(), QStringLiteral("07"));
        QCOMPARE(child<QLineEdit>(&dialog, "SPort")->text(), QStringLiteral("2110"));
        QVERIFY(child<QRadioButton>(&dialog, qPrintable(checked))->isChecked());
        auto *ip = child<QLineEdit>(&dialog, "sIP");
        auto *pw = child<QLineEdit>(&dialog, "SName");
        auto *co = child<QLineEdit>(&dialog, "SCompany");
        QCOMPARE(ip->text(), address);
        QCOMPARE(pw->text(), password);
        QCOMPARE(co->text(), company);
        // Joins the three states into one text, so a failure shows all of them at once. In mode
        // Two the address gives 1 and the other two give 0, hence "100".
        QCOMPARE(QString("%1%2%3").arg(int(ip->isEnabled())).arg(int(pw->isEnabled())).arg(int(co->isEnabled())), enabled);
        QCOMPARE(pw->echoMode(), QLineEdit::Password);
        // Captions are the shipped Chinese ones.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("服务器信息填写"));
        QCOMPARE(child<QLabel>(&dialog, "lblPort")->text(), QStringLiteral("端口"));
    }

    // Nothing is stored here, so the port shown can only be the dialog's own default.
    void emptyPortFieldShowsTheDefault()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        TFrmBaseServerNameProt dialog(&dm);
        dialog.show();
        QCOMPARE(child<QLineEdit>(&dialog, "SPort")->text(), QStringLiteral("211"));
    }

    void choosingAModeSetsItsFields()
    {
        ClientFolder folder;
        Registry reg(folder.registryPath());
        storeAllModes(reg);
        // Starting in mode Three makes the first click below a real change of mode. All three
        // fields are also filled and enabled by then, so clearing and locking them can be
        // observed.
        reg.writeString(NetKey, QStringLiteral("QMNetType"), QStringLiteral("Three"));
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        TFrmBaseServerNameProt dialog(&dm);
        dialog.show();
        auto *ip = child<QLineEdit>(&dialog, "sIP");
        auto *pw = child<QLineEdit>(&dialog, "SName");
        auto *co = child<QLineEdit>(&dialog, "SCompany");
        child<QRadioButton>(&dialog, "RadioButton1")->click();
        QCOMPARE(ip->text(), QStringLiteral("127.0.0.1"));
        // Clicking mode One locks all three fields, whereas showing a stored mode One leaves the
        // password enabled ("010" in the table above).
        QVERIFY(!ip->isEnabled() && !pw->isEnabled() && !co->isEnabled());
        // The click also leaves password and company blank, although pw-one and co-one are stored.
        QVERIFY(pw->text().isEmpty() && co->text().isEmpty());
        child<QRadioButton>(&dialog, "RadioButton2")->click();
        QCOMPARE(ip->text(), QStringLiteral("192.168.1.20"));
        QVERIFY(ip->isEnabled() && !pw->isEnabled() && !co->isEnabled());
        child<QRadioButton>(&dialog, "RadioButton3")->click();
        // Mode Three must bring back its own stored values, even though the click on mode One
        // blanked these fields in between.
        QCOMPARE(ip->text(), QStringLiteral("shop-account"));
        QCOMPARE(pw->text(), QStringLiteral("pw-three"));
        QVERIFY(ip->isEnabled() && pw->isEnabled() && co->isEnabled());
    }

    void okRefusesTheFirstMissingField_data()
    {
        QTest::addColumn<QString>("mode");       // radio button to choose
        QTest::addColumn<QString>("cleared");    // field emptied before OK
        QTest::addColumn<QString>("typed");      // then typed into it
        QTest::addColumn<QString>("message");
        QTest::newRow("station") << "RadioButton2" << "Edit1" << "" << "请输入客户端编号";
        QTest::newRow("port") << "RadioButton2" << "SPort" << "" << "请输入端口";
        // The two port rows lie on either side of the accepted range: 99999 is above 65535 and 0
        // is below 1. Both are numbers, so they get the range message and not the one for a
        // missing port.
        QTest::newRow("port past the range") << "RadioButton2" << "SPort" << "99999" << "端口必须是 1 到 65535 之间的整数";
        QTest::newRow("port zero") << "RadioButton2" << "SPort" << "0" << "端口必须是 1 到 65535 之间的整数";
        QTest::newRow("address") << "RadioButton2" << "sIP" << "" << "请输入IP地址";
        // Password and company are required in mode Three only; the case for the local network
        // further down shows mode Two accepting them empty.
        QTest::newRow("password in mode Three") << "RadioButton3" << "SName" << "" << "请输入账户密码";
        QTest::newRow("company in mode Three") << "RadioButton3" << "SCompany" << "" << "请输入公司名称";
    }
    void okRefusesTheFirstMissingField()
    {
        QFETCH(QString, mode);
        QFETCH(QString, cleared);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        ClientFolder folder;
        Registry reg(folder.registryPath());
        storeAllModes(reg);
        // storeAllModes does not write QMNetType, so this is what reading an absent value gives.
        // The same reading after OK shows that the refused dialog did not store the chosen mode.
        const QByteArray before = IniFile(folder.registryPath()).value(NetKey, QStringLiteral("QMNetType")).toUtf8();
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        ScriptedPrompts prompts;
        TFrmBaseServerNameProt dialog(&dm);
        dialog.show();
        // The mode is chosen before the field is cleared, because choosing a mode refills the
        // address, password and company and would undo the clearing.
        child<QRadioButton>(&dialog, qPrintable(mode))->click();
        child<QLineEdit>(&dialog, qPrintable(cleared))->clear();
        // Key clicks pass through the field's input handling as an operator's typing would, while
        // setText would bypass a validator. An empty text sends no keys and leaves the field
        // cleared.
        QTest::keyClicks(child<QLineEdit>(&dialog, qPrintable(cleared)), typed);
        child<QPushButton>(&dialog, "btnOk")->click();
        // Comparing the whole list also proves that OK stopped at the first problem and raised a
        // single message.
        QCOMPARE(prompts.texts(), QStringList{message});
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.Accepted);
        QCOMPARE(IniFile(folder.registryPath()).value(NetKey, QStringLiteral("QMNetType")).toUtf8(), before);
    }

    void passwordAndCompanyMayBeEmptyOnTheLocalNetwork()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        ScriptedPrompts prompts;
        TFrmBaseServerNameProt dialog(&dm);
        dialog.show();
        child<QLineEdit>(&dialog, "Edit1")->setText(QStringLiteral("02"));
        child<QRadioButton>(&dialog, "RadioButton2")->click();
        child<QLineEdit>(&dialog, "sIP")->setText(QStringLiteral("10.0.0.5"));
        child<QPushButton>(&dialog, "btnOk")->click();
        QVERIFY(prompts.messages.isEmpty());
        QVERIFY(dialog.Accepted);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dm.ReadNetSetting(QStringLiteral("QMNetType")), QStringLiteral("Two"));
        QCOMPARE(dm.ReadNetSetting(QStringLiteral("QMtwoFBServer")), QStringLiteral("10.0.0.5"));
        // The port was not touched in this case, so the default shown in the field is stored like
        // a typed value.
        QCOMPARE(dm.ReadNetSetting(QStringLiteral("QMFBPort")), QStringLiteral("211"));
        QCOMPARE(dm.ReadNetSetting(QStringLiteral("QMFBClient")), QStringLiteral("02"));
    }

    void okStoresModeThreeWithItsPasswordSealed()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        ScriptedPrompts prompts;
        TFrmBaseServerNameProt dialog(&dm);
        dialog.show();
        child<QLineEdit>(&dialog, "Edit1")->setText(QStringLiteral("03"));
        child<QLineEdit>(&dialog, "SPort")->setText(QStringLiteral("2121"));
        child<QRadioButton>(&dialog, "RadioButton3")->click();
        child<QLineEdit>(&dialog, "sIP")->setText(QStringLiteral("shop-account"));
        // The password mixes Chinese and ASCII characters, so the round trip at the end also
        // covers text outside ASCII, and "pass" gives a plain fragment to look for in the sealed
        // form.
        child<QLineEdit>(&dialog, "SName")->setText(QStringLiteral("秘密-pass"));
        child<QLineEdit>(&dialog, "SCompany")->setText(QStringLiteral("本店"));
        child<QPushButton>(&dialog, "btnOk")->click();
        QVERIFY(dialog.Accepted);
        const IniFile stored(folder.registryPath());
        QCOMPARE(stored.value(NetKey, QStringLiteral("QMNetType")), QStringLiteral("Three"));
        QCOMPARE(stored.value(NetKey, QStringLiteral("QMFBServer")), QStringLiteral("shop-account"));
        QCOMPARE(stored.value(NetKey, QStringLiteral("QMFBCompany")), QStringLiteral("本店"));
        // IniFile returns the text as it was written, so the enc1: prefix is visible here; reading
        // through TDM at the end gives the clear password back.
        const QString sealed = stored.value(NetKey, QStringLiteral("QMFBPWD"));
        QVERIFY(sealed.startsWith(QStringLiteral("enc1:")));
        QVERIFY(!sealed.contains(QStringLiteral("pass")));
        // Searching the bytes of the whole file would also find a clear copy stored under some
        // other name, which the check of one value would miss.
        QFile raw(folder.registryPath());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains("秘密-pass"));
        QCOMPARE(dm.ReadNetSetting(QStringLiteral("QMFBPWD")), QStringLiteral("秘密-pass"));
    }

    void aClearPasswordOfAnEarlierInstallationIsStillRead()
    {
        ClientFolder folder;
        Registry reg(folder.registryPath());
        reg.writeString(NetKey, QStringLiteral("QMNetType"), QStringLiteral("Three"));
        // Written without the enc1: prefix, so it has to be taken as it stands and not unsealed.
        reg.writeString(NetKey, QStringLiteral("QMFBPWD"), QStringLiteral("old-clear"));
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        TFrmBaseServerNameProt dialog(&dm);
        dialog.show();
        QCOMPARE(child<QLineEdit>(&dialog, "SName")->text(), QStringLiteral("old-clear"));
    }

    void aFailedWriteIsReportedAndTheDialogStaysOpen()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        ScriptedPrompts prompts;
        TFrmBaseServerNameProt dialog(&dm);
        dialog.show();
        // The store is redirected only after the dialog has been shown, so loading works normally
        // and it is the write on OK that fails.
        qputenv("QM_REGISTRY", underAPlainFile(folder, QStringLiteral("registry.ini")).toUtf8());
        // Without a station number OK would stop at the missing field and not reach the write.
        child<QLineEdit>(&dialog, "Edit1")->setText(QStringLiteral("01"));
        child<QPushButton>(&dialog, "btnOk")->click();
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY(prompts.messages.first().text.startsWith(QStringLiteral("联机信息没有保存")));
        QVERIFY(!dialog.Accepted);
        QVERIFY(dialog.isVisible());
    }

    // The settings are one edit: when one of them cannot be stored (here the password, which
    // cannot be sealed without its key), the others keep their old values too.
    void settingsAreStoredWholeOrNotAtAll()
    {
        ClientFolder folder;
        Registry reg(folder.registryPath());
        storeAllModes(reg);
        reg.writeString(NetKey, QStringLiteral("QMNetType"), QStringLiteral("Two"));
        const QByteArray before = IniFile(folder.registryPath()).value(NetKey, QStringLiteral("QMFBClient")).toUtf8();
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        ScriptedPrompts prompts;
        TFrmBaseServerNameProt dialog(&dm);
        dialog.show();
        const QByteArray key = qgetenv("QM_SECRET_KEY");
        qputenv("QM_SECRET_KEY", underAPlainFile(folder, QStringLiteral("secret.key")).toUtf8());
        // A failing check returns from the function at once, so the key path is restored by a
        // guard; otherwise the following cases would run without a usable key.
        auto restore = qScopeGuard([&] { qputenv("QM_SECRET_KEY", key); });
        child<QLineEdit>(&dialog, "Edit1")->setText(QStringLiteral("09"));
        child<QLineEdit>(&dialog, "SPort")->setText(QStringLiteral("2199"));
        // Switching from Two to Three makes the password one of the values to be stored, and
        // sealing it is the step that fails.
        child<QRadioButton>(&dialog, "RadioButton3")->click();
        child<QLineEdit>(&dialog, "sIP")->setText(QStringLiteral("new-account"));
        child<QLineEdit>(&dialog, "SName")->setText(QStringLiteral("new-pass"));
        child<QLineEdit>(&dialog, "SCompany")->setText(QStringLiteral("新店"));
        child<QPushButton>(&dialog, "btnOk")->click();
        QVERIFY(!dialog.Accepted);
        QCOMPARE(prompts.messages.size(), 1);
        const IniFile stored(folder.registryPath());
        // Every value that was edited and needs no sealing is checked for its old content: mode
        // Two, the earlier station number, port 2110 and mode Three's account and company. A
        // single new value among them would mean a partial write.
        QCOMPARE(stored.value(NetKey, QStringLiteral("QMNetType")), QStringLiteral("Two"));
        QCOMPARE(stored.value(NetKey, QStringLiteral("QMFBClient")).toUtf8(), before);
        QCOMPARE(stored.value(NetKey, QStringLiteral("QMFBPort")), QStringLiteral("2110"));
        QCOMPARE(stored.value(NetKey, QStringLiteral("QMFBServer")), QStringLiteral("shop-account"));
        QCOMPARE(stored.value(NetKey, QStringLiteral("QMFBCompany")), QStringLiteral("co-three"));
    }

    void onlyOneSettingsDialogAtATime()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        ScriptedPrompts prompts;
        // Starts as true so that the check below also fails if the handler does not run at all.
        bool nestedOpened = true;
        // The handler runs in place of the operator while the first dialog is open, so the call
        // inside it is a second request made at the same time. It must return false without
        // opening anything.
        prompts.onDialog(QStringLiteral("FrmBaseServerNameProt"), [&](QDialog *) {
            nestedOpened = dm.ShowServerSettings();
            return int(QDialog::Rejected);
        });
        QVERIFY(!dm.ShowServerSettings());
        QVERIFY(!nestedOpened);
        QCOMPARE(prompts.dialogs.size(), 1);
        // The open mark has to be cleared once the dialog closes, even after a rejection, or the
        // settings could not be opened again.
        QVERIFY(!dm.settingsDialogOpen());
    }
};

// The moc output is included after the class because a Q_OBJECT class declared in a source file
// needs its generated code in that same file.
QTEST_MAIN(TestServerSettings)
#include "tst_serversettings.moc"
