/*
 * Loads a picture from the program folder if the file exists, and turns a configured address into
 * a link only when it passes the scheme and host checks.
 */
#include "UBG.h"
#include "ui_UBG.h"

#include "ProgramFolder.h"
#include "common/ShippedFiles.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPixmap>

TFrmBG::TFrmBG(const QString &programFolder, const QString &webAddress, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TFrmBG>())
{
    ui->setupUi(this);
    const QString picture = shipped::readPath(programFolder, QStringLiteral("main.jpg"));
    if (QFileInfo(picture).isFile())
        ui->Image1->setPixmap(QPixmap(picture));

    // fromUserInput completes an address typed without a scheme: a bare host name normally becomes
    // http and passes, while an ftp address keeps its scheme and leaves m_web empty.
    const QUrl url = QUrl::fromUserInput(webAddress.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!webAddress.trimmed().isEmpty() && url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        m_web = url;
        const QString shown = url.toString().toHtmlEscaped();
        ui->WebBrowser1->setHtml(QStringLiteral("<p><a href=\"%1\">%2</a></p>").arg(shown, shown));
    }
    // A click goes to the desktop only for the address accepted above.
    connect(ui->WebBrowser1, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) {
        if (link == m_web)
            QDesktopServices::openUrl(link);
    });
    ui->bsSkinPageControl1->setCurrentIndex(0);
}

TFrmBG::~TFrmBG() = default;

bool TFrmBG::hasPicture() const
{
    return !ui->Image1->pixmap().isNull();
}
