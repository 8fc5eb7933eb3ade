#pragma once

#include "common/IniFile.h"

#include "CounterOptions.h"
#include "RecordRoutines.h"

#include <QString>
#include <QVariantList>

#include <functional>

class DataGrid;
class QWidget;
class TDM;

// The counter's session: who is logged in, this station's open shift, branch and branch filter,
// points rules, counter options and company data; and the shared routines for local settings,
// coded messages and user preferences. One instance, `golPub`, for the program's life.
class TVodAdoPublic
{
public:
    explicit TVodAdoPublic(const QString &appDir = {});
    ~TVodAdoPublic();
    TVodAdoPublic(const TVodAdoPublic &) = delete;
    TVodAdoPublic &operator=(const TVodAdoPublic &) = delete;

    QString CompanyName;
    QString CompanyAddr;
    QString CompanyTel;
    QString CompanyFax;
    // Print variables that nothing fills.
    QString CompanyPostCode;
    QString CompanyFMan;
    QString CompanyCardNo;
    QString CompanyBank;
    QString CompanyBankNo;
    QString CompanyBankAddr;
    QString CompanyRemark;
    int U_Right = 0;
    int UserAut_ID = 0;
    // This station's open shift and who opened it; -1 when none, or not known (before the first
    // load, after a failed one): nothing is booked to a shift that was not read.
    int BCAut_ID = -1;
    int BCuAut_ID = -1;
    int RecordMoney = 0;
    int CHRecordType = 0;
    int ResumeVIPType = 0;
    int ResumeVIPRecord = 0;
    int VIPRecord = 0;
    int VIPAddRecord = 0;
    QString U_ID;
    QString U_Name;
    QString AppDir;              // program folder, no trailing separator
    bool CaptureMode = false;
    bool isSys = false;
    QString CompanyName1;        // this station's own company record
    QString CompanyAddr1;
    QString CompanyTel1;
    QString CompanyFax1;
    QString BranchFilter;        // empty: every branch
    QString F_ID;                // this station's branch; empty when the server does not know it
    int comSKType = 0;
    int comBOXType = 0;
    int comCustBoxType = 0;
    int comPort = 0;
    int RecordType = 0;
    QString edtVIP;
    QString edtFile;
    bool bGathReturn = false;
    bool bGathEmp = false;
    bool bPOS = false;
    bool bPOSPrint = false;
    bool bCloseCalc = false;     // leaving the program runs the member settlement

    // The data module the loaders read through (the global DM unless set).
    void setDataModule(TDM *dm) { m_dm = dm; }
    TDM *dataModule() const;
    bool hasOwnDataModule() const { return m_dm != nullptr; }
    // This station's identity for its shift; getNetMac() unless a test sets another.
    std::function<QString()> netMac;

    // Loaders. A server or local error stops the loader: false with the reason, the fields read so
    // far keep their new values and the rest their old ones; the branch and its filter change only
    // together, and a shift that could not be read is none.
    bool LoadAccountInfo(QString *error = nullptr);
    bool LoadPosShift(QString *error = nullptr);
    bool LoadVipRule(QString *error = nullptr);
    void LoadVipOptions();
    // The counter options of VIPOPT.ini, the one place they are read and written (LoadVipOptions
    // and the options window). Saving an unchanged set writes nothing.
    client::CounterOptions ReadVipOptions() const;
    bool SaveVipOptions(const client::CounterOptions &options, QString *error = nullptr) const;

    // Local INI files (names relative to AppDir). A missing key reads as its own name and is
    // written back so the shop can fill it in; a key present with an empty value reads as empty.
    QString ReadIniText(const QString &file, const QString &section, const QString &key) const;
    QString ReadLanguageText(const QString &section, const QString &key) const;
    bool WriteIniText(const QString &file, const QString &section, const QString &key, const QString &value) const;
    bool AddIniTextIfMissing(const QString &file, const QString &section, const QString &key,
                             const QString &value) const;
    bool UpdateIniText(const QString &file, const QString &section, const QString &key, const QString &value) const;

    // The coded message `code` from language.ini: a question (true for Yes) or an information box (false).
    bool ShowMsg(const QString &code, bool confirm) const;

    // User-interface preferences kept in the registry stand-in.
    QString ReadUserSetting(const QString &name) const;
    bool WriteUserSetting(const QString &name, const QString &value) const;

    // A file of the program folder to read: its own, or the one the installation ships.
    QString filePath(const QString &file) const;
    // A file of the program folder to write (a shipped one is copied there first).
    QString writableFilePath(const QString &file) const;

    // Grid layouts of this station (dit_Grid of Report/dit.mdb, through the data module). A local
    // database error goes to the unhandled-error handler and gives false; the grid keeps what was
    // applied. The editor is modal; true when it saved (the caller reapplies the layout).
    bool LoadGridColumns(DataGrid *grid, const QString &layoutName) const;
    bool SaveGridColumns(const DataGrid *grid, const QString &layoutName) const;
    bool EditGridColumns(const QString &layoutName, QWidget *parent = nullptr) const;

    // The record routines (RecordRoutines) on this session: the station's series, the operator's
    // number, today, the server through the data module, message 1041. A failing read goes to the
    // unhandled-error handler and gives false.
    RecordRoutines Records() const;
    bool NewBillNo(const QString &series, const QString &table, const QString &field, QString *number) const;
    bool ValueExists(const RecordRoutines::ValueCheck &check, bool *exists) const;
    bool NextFreeCode(const QString &code, const QString &table, const QString &field, QString *next) const;
    bool MaxKid(qint64 *maxKid) const;
    static bool IsNumeric(const QString &text);
    bool CanOpenForWrite(const QString &path) const;

    // The caption and text files as read: a window's captions read the same file once per caption.
    IniFileCache &iniFiles() const { return m_iniFiles; }

private:
    TDM *m_dm = nullptr;
    mutable IniFileCache m_iniFiles;
};

extern TVodAdoPublic *golPub;
