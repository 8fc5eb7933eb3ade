#include "UPlaceholder.h"
#include "ui_UPlaceholder.h"

TFrmPlaceholder::TFrmPlaceholder(int code, const QString &windowName, QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmPlaceholder>())
    , m_windowName(windowName)
{
    ui->setupUi(this);
    setTag(code);
    ui->lblFunction->setText(QString::number(code) + QStringLiteral("  ") + windowName);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmPlaceholder::~TFrmPlaceholder() = default;
