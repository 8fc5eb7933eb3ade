/*
 * Fills one static session from golPub and returns a reference to it, so a later call also updates
 * what earlier holders of the reference see.
 */
#include "CounterPrintSession.h"

#include "Captions.h"
#include "Prompts.h"
#include "UVodAdoPublic.h"

#include <QDialog>

const PrintTemplateSession &counterPrintSession()
{
    static PrintTemplateSession session;
    // Without golPub the session is returned as last filled, or blank if it never was.
    if (!golPub)
        return session;
    const TVodAdoPublic &pub = *golPub;
    session.programFolder = pub.AppDir;
    PrintCompany company;
    company.name = pub.CompanyName;
    company.addr = pub.CompanyAddr;
    company.tel = pub.CompanyTel;
    company.fax = pub.CompanyFax;
    company.name1 = pub.CompanyName1;
    company.addr1 = pub.CompanyAddr1;
    company.tel1 = pub.CompanyTel1;
    company.fax1 = pub.CompanyFax1;
    session.variables = printCompanyVariables(company);
    // The callbacks test golPub when they run instead of capturing it, since it may have changed
    // since the session was filled.
    session.applyCaptions = [](QWidget *window) {
        if (golPub)
            client::ApplyLanguage(window, *golPub);
    };
    session.showMessage = [](int code) {
        // Pads the code to four digits: 7 is shown as message "0007".
        if (golPub)
            golPub->ShowMsg(QStringLiteral("%1").arg(code, 4, 10, QLatin1Char('0')), false);
    };
    session.showError = [](QWidget *parent, const QString &text) { Prompts::information(text, parent); };
    session.exec = [](QDialog *dialog) { return Prompts::run(dialog); };
    return session;
}
