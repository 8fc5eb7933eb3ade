#include "UCDate.h"
#include "ui_UCDate.h"

#include "ProgramFolder.h"
#include "WebArchive.h"

#include <QDebug>
#include <QFile>

TFrmCDate::TFrmCDate(const QString &programFolder, QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmCDate>())
{
    ui->setupUi(this);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    QFile page(client::pathIn(programFolder, QStringLiteral("calendar.mht")));
    if (page.open(QIODevice::ReadOnly)) {
        ui->WebBrowser1->setHtml(client::webArchiveHtml(page.readAll()));
    } else {
        qWarning().noquote() << "calendar page:" << page.fileName() << page.errorString();
        // Without its page the window says so instead of standing empty.
        ui->WebBrowser1->setHtml(QStringLiteral("<p style=\"font-size:14pt\">万年历页面还没有安装。</p>"
                                                "<p>程序文件夹中没有找到万年历页面文件 calendar.mht。</p>"));
    }
}

TFrmCDate::~TFrmCDate() = default;

QString TFrmCDate::pageText() const
{
    return ui->WebBrowser1->toPlainText();
}
