/*
 * Shows a function's number, and its menu name once that is set, in a dialog that its button
 * closes.
 */
#include "UPlaceholder.h"
#include "ui_UPlaceholder.h"

TFrmPlaceholder::TFrmPlaceholder(int code, const QString &windowName, QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmPlaceholder>())
    , m_windowName(windowName)
    , m_code(code)
{
    ui->setupUi(this);
    setTag(code);
    ui->lblFunction->setText(QStringLiteral("功能号 %1").arg(code));
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmPlaceholder::~TFrmPlaceholder() = default;

void TFrmPlaceholder::setFunctionName(const QString &name)
{
    // An empty name keeps the constructor's text; code 12 with name "Stock" gives "12  Stock".
    if (!name.isEmpty())
        ui->lblFunction->setText(QStringLiteral("%1  %2").arg(m_code).arg(name));
}
