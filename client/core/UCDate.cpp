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
    if (page.open(QIODevice::ReadOnly))
        ui->WebBrowser1->setHtml(client::webArchiveHtml(page.readAll()));
    else
        qWarning().noquote() << "calendar page:" << page.fileName() << page.errorString();
}

TFrmCDate::~TFrmCDate() = default;

QString TFrmCDate::pageText() const
{
    return ui->WebBrowser1->toPlainText();
}
