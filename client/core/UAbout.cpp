/*
 * Shows the title, text and picture of the first DBOEM row, read once in the constructor; a failed
 * query or an empty table leaves the form as it was designed. The base class installs each form as
 * an event filter on the application, and the override here uses that to close the window before
 * the focused control gets the key.
 */
#include "UAbout.h"
#include "ui_UAbout.h"

#include "ClientValues.h"
#include "ProgramFolder.h"
#include "UnhandledError.h"

#include "common/SqliteDb.h"

#include <QKeyEvent>
#include <QPixmap>
#include <QShowEvent>

client::TFrmAbout::TFrmAbout(SqliteDb &oem, QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmCounterAbout>())
{
    ui->setupUi(this);
    setKeyPreview(false);
    DataPacket row;
    QString error;
    if (!oem.query(QStringLiteral("select * from DBOEM"), {}, &row, &error)) {
        client::ShowUnhandledError(error);
        return;
    }
    if (row.rows.isEmpty())
        return;
    auto value = [&row](const char *field) {
        const int col = row.indexOf(QLatin1String(field));
        return col < 0 ? QVariant() : row.rows.first().value(col);
    };
    m_title = client::asText(value("Title"));
    ui->lblTitle1->setText(m_title);
    ui->lblTitle2->setText(m_title);
    ui->memAbout->setPlainText(client::asText(value("About")));
    QPixmap picture;
    if (picture.loadFromData(value("AboutImg").toByteArray()))
        ui->Image1->setPixmap(picture);
}

client::TFrmAbout::~TFrmAbout() = default;

void client::TFrmAbout::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // Spontaneous shows, such as restoring a minimised window, are left out so that they do not
    // append the suffix again.
    if (!event->spontaneous())
        setWindowTitle(windowTitle() + QStringLiteral("--") + client::appTitle());
}

bool client::TFrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // The filter hears the whole application, so a key pressed in another window goes on to
        // the base class.
        if (widget && (widget == this || isAncestorOf(widget))) {
            accept();
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, event);
}
