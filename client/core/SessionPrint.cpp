/*
 * Takes the program folder and company values at the call, while the caption and message hooks
 * keep a reference to pub and read it whenever they run.
 */
#include "SessionPrint.h"

#include "Captions.h"
#include "Prompts.h"
#include "UVodAdoPublic.h"

#include <QDialog>

namespace client {

PrintTemplateSession sessionPrint(const TVodAdoPublic &pub)
{
    PrintTemplateSession session;
    session.programFolder = pub.AppDir;
    session.variables = printCompanyVariables({pub.CompanyName, pub.CompanyAddr, pub.CompanyTel, pub.CompanyFax,
                                               pub.CompanyName1, pub.CompanyAddr1, pub.CompanyTel1, pub.CompanyFax1});
    session.applyCaptions = [&pub](QWidget *window) { ApplyLanguage(window, pub); };
    // Codes are padded to four digits, so 7 is looked up as "0007" and 1041 stays as it is.
    session.showMessage = [&pub](int code) {
        pub.ShowMsg(QStringLiteral("%1").arg(code, 4, 10, QLatin1Char('0')), false);
    };
    session.showError = [](QWidget *parent, const QString &text) {
        Prompts::information(text, parent, QStringLiteral("打印设置"));
    };
    session.exec = [](QDialog *dialog) { return Prompts::run(dialog); };
    return session;
}

} // namespace client
