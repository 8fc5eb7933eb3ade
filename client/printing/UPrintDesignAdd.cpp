/*
 * Asks for a new template's name and starting format and only reports the answers; it creates no
 * file itself. The caller may preset both fields, shows the dialog, then reads Accepted, name()
 * and blankFormat(). The OK button runs confirm(), which stays in the dialog with a message until
 * each check on the name passes.
 */
#include "UPrintDesignAdd.h"

#include "PrintTemplateStore.h"
#include "ui_UPrintDesignAdd.h"

#include <QFileInfo>

TFrmPrintDesignAdd::TFrmPrintDesignAdd(const PrintTemplateSession &session, const QString &folder, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFrmPrintDesignAdd>()), m_session(session), m_folder(folder)
{
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &TFrmPrintDesignAdd::confirm);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmPrintDesignAdd::~TFrmPrintDesignAdd() = default;

QString TFrmPrintDesignAdd::name() const { return ui->edtName->text(); }
bool TFrmPrintDesignAdd::blankFormat() const { return ui->rbBlank->isChecked(); }
void TFrmPrintDesignAdd::setName(const QString &name) { ui->edtName->setText(name); }

void TFrmPrintDesignAdd::setBlankFormat(bool blank)
{
    (blank ? ui->rbBlank : ui->rbSelected)->setChecked(true);
}

void TFrmPrintDesignAdd::showEvent(QShowEvent *event)
{
    m_session.captions(this);
    // Cleared on each showing, so a dialog shown again and then closed does not still report the
    // earlier OK.
    Accepted = false;
    QDialog::showEvent(event);
}

void TFrmPrintDesignAdd::confirm()
{
    const QString typed = name();
    if (typed.isEmpty()) {
        m_session.message(1069);
        return;
    }
    QString why;
    if (!PrintTemplateStore::isValidName(typed, &why)) {
        m_session.error(this, why);
        return;
    }
    // Adding never overwrites a template that is already there.
    if (QFileInfo::exists(PrintTemplateStore::filePath(m_folder, typed))
        || PrintTemplateStore::list(m_folder).contains(typed)) {
        m_session.error(this, QStringLiteral("打印格式 \"%1\" 已存在").arg(typed));
        return;
    }
    // Set before accept(), so it is already true when the dialog's finishing signals go out.
    Accepted = true;
    accept();
}
