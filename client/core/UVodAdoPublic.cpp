/*
 * Fills the session from the server, the station's local database and the options file, and
 * handles local INI texts, coded messages and user preferences. LoadAccountInfo is the loader that
 * runs the others: both company records and the branch first, then points rule, shift and options,
 * stopping at the first failed query. INI access reads through filePath but writes through
 * writableFilePath, so the two may be different files. ShowMsg takes its texts from the same INI
 * lookup, which falls back to the key itself.
 */
#include "UVodAdoPublic.h"
#include "common/ShippedFiles.h"

#include "ClientValues.h"
#include "ProgramFolder.h"
#include "Prompts.h"
#include "SavePlan.h"
#include "UDM.h"

#include "common/IniFile.h"
#include "common/NetMac.h"
#include "common/Registry.h"

#include <QDebug>
#include <QFileInfo>

TVodAdoPublic *golPub = nullptr;

namespace {
const QString UserKey = QStringLiteral("SOFTWARE\\Microsoft\\qz");
const QString BranchCategory = QStringLiteral("分店资料");
const QString NoSuchText = QStringLiteral("没有对应ID值");

// A missing column or row gives an empty text, so the loaders can read row 0 without testing for
// an empty result first.
QString fieldText(const DataPacket &packet, int row, const QString &field)
{
    const int col = packet.indexOf(field);
    if (col < 0 || row < 0 || row >= packet.rows.size())
        return {};
    return client::asText(packet.rows.at(row).value(col));
}

// The same bounds as fieldText, but the raw value is handed on for conversion; a missing column or
// row gives an invalid QVariant.
QVariant fieldValue(const DataPacket &packet, int row, const QString &field)
{
    const int col = packet.indexOf(field);
    if (col < 0 || row < 0 || row >= packet.rows.size())
        return {};
    return packet.rows.at(row).value(col);
}
}

TVodAdoPublic::TVodAdoPublic(const QString &appDir)
    : AppDir(appDir)
{
    netMac = [] { return getNetMac(); };
    // Only the first instance becomes the global session; a later one leaves golPub alone, also
    // when it is destroyed.
    if (!golPub)
        golPub = this;
}

TVodAdoPublic::~TVodAdoPublic()
{
    if (golPub == this)
        golPub = nullptr;
}

TDM *TVodAdoPublic::dataModule() const
{
    // A module set for this session goes before the global one. Both can be null, so the callers
    // test the result.
    return m_dm ? m_dm : DM;
}

QString TVodAdoPublic::filePath(const QString &file) const
{
    return shipped::readPath(AppDir, file);
}

QString TVodAdoPublic::writableFilePath(const QString &file) const
{
    return shipped::writePath(AppDir, file);
}

bool TVodAdoPublic::LoadAccountInfo(QString *error)
{
    TDM *dm = dataModule();
    if (!dm) {
        if (error)
            *error = QStringLiteral("no data module");
        return false;
    }
    DataPacket server;
    if (!dm->Query(QStringLiteral("select * from B_AccountInf order by Aut_ID"), {}, &server, error))
        return false;
    // An empty table is not an error: the query succeeded, and the company fields become empty.
    CompanyName = fieldText(server, 0, QStringLiteral("CompanyName"));
    CompanyAddr = fieldText(server, 0, QStringLiteral("CompanyAddr"));
    CompanyTel = fieldText(server, 0, QStringLiteral("CompanyTel"));
    CompanyFax = fieldText(server, 0, QStringLiteral("CompanyFax"));

    DataPacket local;
    // This reads the station's own database, not the server. Its first row also names the branch
    // that is looked up on the server below.
    if (!dm->DBDitCon.query(QStringLiteral("select * from B_AccountInf order by Aut_ID"), {}, &local, error))
        return false;
    CompanyName1 = fieldText(local, 0, QStringLiteral("CompanyName"));
    CompanyAddr1 = fieldText(local, 0, QStringLiteral("CompanyAddr"));
    CompanyTel1 = fieldText(local, 0, QStringLiteral("CompanyTel"));
    CompanyFax1 = fieldText(local, 0, QStringLiteral("CompanyFax"));
    const QString branch = fieldText(local, 0, QStringLiteral("F_ID"));

    // The branch and what it may see change only once the server has answered: a failed read
    // must not leave a restricted station seeing every branch.
    DataPacket branches;
    if (!dm->Query(QStringLiteral("select * from B_BaseType where BType=? and TName=? order by Aut_ID"),
                   {BranchCategory, branch}, &branches, error))
        return false;
    // Only a single match counts; no row or duplicates clear both fields. With local branch "B2"
    // and one row, F_ID becomes "B2", and BranchFilter is empty when isFD is true and "B2" when it
    // is false.
    if (branches.rows.size() == 1) {
        F_ID = branch;
        BranchFilter = client::asBool(fieldValue(branches, 0, QStringLiteral("isFD"))) ? QString() : branch;
    } else {
        F_ID.clear();
        BranchFilter.clear();
    }

    // The rule is read first, and its failure skips the shift, which then keeps its earlier
    // values, as do the options.
    if (!LoadVipRule(error) || !LoadPosShift(error))
        return false;
    LoadVipOptions();
    return true;
}

bool TVodAdoPublic::LoadPosShift(QString *error)
{
    TDM *dm = dataModule();
    DataPacket shifts;
    if (!dm || !dm->Query(QStringLiteral("select * from D_PosBC where NetMac=? and isJB=false order by Aut_ID"),
                          {netMac ? netMac() : QString()}, &shifts, error)) {
        // An earlier load may have left a shift here; it is dropped so that a failed read cannot
        // pass for an open shift.
        BCAut_ID = -1;
        BCuAut_ID = -1;
        return false;
    }
    // No open shift is a normal answer, so this returns true; the caller tells it from a failure
    // by the result, not by the -1.
    if (shifts.rows.isEmpty()) {
        BCAut_ID = -1;
        BCuAut_ID = -1;
        return true;
    }
    // With several open rows the lowest Aut_ID wins, through the query's order.
    BCAut_ID = client::wholeNumber(fieldValue(shifts, 0, QStringLiteral("Aut_ID")));
    // uAut_ID is kept as text; text that is no operator key still marks a shift opened by someone else.
    BCuAut_ID = client::wholeNumber(fieldValue(shifts, 0, QStringLiteral("uAut_ID")));
    return true;
}

bool TVodAdoPublic::LoadVipRule(QString *error)
{
    TDM *dm = dataModule();
    DataPacket rules;
    if (!dm || !dm->Query(QStringLiteral("select * from P_VIPRule order by Aut_ID"), {}, &rules, error))
        return false;
    // Reads from the first rule row by Aut_ID; further rows have no effect.
    auto whole = [&](const char *field) { return client::wholeNumber(fieldValue(rules, 0, QLatin1String(field))); };
    RecordMoney = whole("RecordMoney");
    CHRecordType = whole("CHRecordType");
    ResumeVIPType = whole("ResumeVIPType");
    ResumeVIPRecord = whole("ResumeVIPRecord");
    VIPRecord = whole("VIPRecord");
    VIPAddRecord = whole("VIPAddRecord");
    RecordType = whole("RecordType");
    // The points step divides; it is never 0.
    if (VIPRecord == 0)
        VIPRecord = 1;
    return true;
}

void TVodAdoPublic::LoadVipOptions()
{
    // Takes a fresh read of the file, so calling this after a save brings the session's fields up
    // to date.
    const client::CounterOptions o = ReadVipOptions();
    comSKType = o.comSKType;
    edtVIP = o.edtVIP;
    bGathReturn = o.bGathReturn;
    bGathEmp = o.bGathEmp;
    bPOS = o.bPOS;
    bPOSPrint = o.bPOSPrint;
    comBOXType = o.comBOXType;
    edtFile = o.edtFile;
    comCustBoxType = o.comCustBoxType;
    comPort = o.comPort;
    bCloseCalc = o.bCloseCalc;
}

client::CounterOptions TVodAdoPublic::ReadVipOptions() const
{
    return client::CounterOptions::read(filePath(client::CounterOptions::FileName));
}

bool TVodAdoPublic::SaveVipOptions(const client::CounterOptions &options, QString *error) const
{
    // Unchanged: not even the program folder's own copy of the shipped file is made.
    const QString path = filePath(client::CounterOptions::FileName);
    // The given set is compared in its stored form with what the file holds now, not with the
    // session's fields.
    if (client::CounterOptions::read(path, true) == options.asStored())
        return true;
    return options.write(writableFilePath(client::CounterOptions::FileName), error);
}

QString TVodAdoPublic::ReadIniText(const QString &file, const QString &section, const QString &key) const
{
    if (key.isEmpty())
        return {};
    const QString path = filePath(file);
    const IniFile ini = m_iniFiles.file(path);
    const bool here = ini.contains(section, key);
    // A value equal to its key counts as a placeholder, not as a text. With "1029" as key, "Saved"
    // is returned here, while "1029" sends the search on to the installation's file. An empty
    // value differs from the key and is returned as it is.
    if (here && ini.value(section, key) != key)
        return ini.value(section, key);
    // A program folder's copy from an older version lacks the texts of later windows, or holds
    // their keys as placeholders: the installation's file has them.
    const QString installed = shipped::pathIn(shipped::installFolder(), file);
    // filePath may already have picked the installation's file; looking there a second time could
    // find nothing new.
    if (QFileInfo(installed).absoluteFilePath() != QFileInfo(path).absoluteFilePath()) {
        const IniFile shippedFile = m_iniFiles.file(installed);
        if (shippedFile.contains(section, key))
            return shippedFile.value(section, key);
    }
    // The placeholder is already in the file, so there is nothing to write back.
    if (here)
        return key;
    QString why;
    const QString target = writableFilePath(file);
    // The key is tested again inside the edit, because the file being written may differ from the
    // one read above; a text it already holds is not overwritten. A failed write is only logged,
    // and the caller still gets the key.
    if (!IniFile::edit(target, [&](IniFile &f) {
            if (!f.contains(section, key))
                f.setValue(section, key, key);
        }, &why))
        qWarning().noquote() << "cannot add" << key << "to" << target << ":" << why;
    return key;
}

QString TVodAdoPublic::ReadLanguageText(const QString &section, const QString &key) const
{
    // Without a section or key there is nothing to write back, so a fixed text is returned before
    // the INI lookup can add an entry.
    if (section.isEmpty() || key.isEmpty())
        return NoSuchText;
    return ReadIniText(QStringLiteral("language.ini"), section, key);
}

bool TVodAdoPublic::WriteIniText(const QString &file, const QString &section, const QString &key,
                                 const QString &value) const
{
    QString why;
    const QString path = writableFilePath(file);
    if (IniFile::edit(path, [&](IniFile &f) { f.setValue(section, key, value); }, &why))
        return true;
    qWarning().noquote() << "cannot write" << key << "to" << path << ":" << why;
    return false;
}

bool TVodAdoPublic::AddIniTextIfMissing(const QString &file, const QString &section, const QString &key,
                                        const QString &value) const
{
    // An empty value counts as missing here and is replaced, whereas ReadIniText accepts it as the
    // text.
    if (!m_iniFiles.file(filePath(file)).value(section, key).isEmpty())
        return true;
    return WriteIniText(file, section, key, value);
}

bool TVodAdoPublic::UpdateIniText(const QString &file, const QString &section, const QString &key,
                                  const QString &value) const
{
    // Comparing first spares a write, and with it the program folder's own copy, when the value
    // already stands in the file that is read.
    if (m_iniFiles.file(filePath(file)).value(section, key) == value)
        return true;
    return WriteIniText(file, section, key, value);
}

bool TVodAdoPublic::ShowMsg(const QString &code, bool confirm) const
{
    // A save whose answer was lost has no code in the shop's file: it is said in words, and no
    // key of its own is written into the file.
    if (code == QString::number(client::SaveOutcomeUnknown)) {
        Prompts::information(client::saveOutcomeUnknownText());
        return false;
    }
    const QString text = ReadLanguageText(QStringLiteral("china"), code);
    // Only this branch gives a real answer. Without confirm the result is false whatever happened,
    // so callers must not take it for a refusal.
    if (confirm)
        return Prompts::question(text);
    Prompts::information(text);
    return false;
}

QString TVodAdoPublic::ReadUserSetting(const QString &name) const
{
    return Registry().readString(UserKey, name);
}

bool TVodAdoPublic::WriteUserSetting(const QString &name, const QString &value) const
{
    Registry reg;
    if (reg.writeString(UserKey, name, value))
        return true;
    // Losing a preference is logged and reported by the result, but no box is shown to the
    // operator.
    qWarning().noquote() << "cannot keep the preference" << name << ":" << reg.errorString();
    return false;
}
