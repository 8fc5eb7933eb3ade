/*
 * Centres a wait window on its owner and paints it before the caller goes on.
 */
#include "TFrmProcess.h"
#include "ui_TFrmProcess.h"

#include <QCoreApplication>

TFrmProcess::TFrmProcess(QWidget *owner)
    : QDialog(owner, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog)
    , ui(std::make_unique<Ui::TFrmProcess>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(320, 80);
}

TFrmProcess::~TFrmProcess() = default;

void TFrmProcess::showNow()
{
    if (QWidget *owner = parentWidget())
        move(owner->mapToGlobal(owner->rect().center()) - rect().center());
    show();
    raise();
    // User input is held back, so no click can start another action in the middle of the caller's
    // work.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
