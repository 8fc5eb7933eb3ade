/*
 * Drives a serial customer display and a cash drawer, the drawer either by bytes written to a
 * printer port or by starting a program. The settings choose which device, if any, is used.
 * devicePath turns a port name into a device file, the DeviceBytes functions build the commands,
 * and writeDisplay and kickDrawer open, write and close within one call, so no port stays open in
 * between. Outcomes come back as a DeviceResult, which reportDevice logs and shows; a device that
 * is not configured counts as success.
 */
#include "CounterDevices.h"

#include "client/core/Prompts.h"
#include "client/core/UVodAdoPublic.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>

#include <cerrno>
#include <initializer_list>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace counter {
namespace {

constexpr char Esc = 0x1b;
constexpr int DeviceCannotOpen = 1041;
// A few bytes at 2400 baud leave in well under a second; a port that takes longer is broken.
constexpr int WriteTimeoutMs = 2000;

const QString PortOpenFailed = QStringLiteral("无法打开串口");
const QString PortSetupFailed = QStringLiteral("初始串口失败！");

QByteArray bytes(std::initializer_list<char> list)
{
    // The size comes from the list, so a zero byte inside a command is kept and does not end it.
    return QByteArray(list.begin(), qsizetype(list.size()));
}

QString systemError()
{
    // Reads errno, so it has to run before another call can change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

DeviceSettings DeviceSettings::fromSession(const TVodAdoPublic &pub)
{
    DeviceSettings s;
    s.drawerType = pub.comBOXType;
    s.drawerProgram = pub.edtFile;
    s.displayType = pub.comCustBoxType;
    s.displayPort = pub.comPort;
    return s;
}

namespace DeviceBytes {

QByteArray displayReset()
{
    return bytes({Esc, '@'});
}

QByteArray displayClear()
{
    return QByteArray(1, '\x0c');
}

QByteArray displayValue(const QString &value)
{
    // The display shows digits, point and sign; anything else has no glyph on it.
    return bytes({Esc, 'Q', 'A'}) + value.toLatin1() + '\r';
}

QByteArray lamp(const QString &label)
{
    // The position in this array is the lamp number less one, so the order matters: TotalLabel at
    // index 1 gives ESC s 2.
    const QString labels[] = {PriceLabel, TotalLabel, ReceivedLabel, ChangeLabel};
    for (int i = 0; i < 4; ++i)
        if (label == labels[i])
            return bytes({Esc, 's', char('1' + i)});
    // Empty bytes add nothing when ShowOnCustomerDisplay joins the commands, so the value is still
    // sent, without a lamp.
    return {};
}

QByteArray drawerKick()
{
    // Pulse on pin 2: 60 x 2 ms on, 240 x 2 ms off.
    return bytes({Esc, 'p', '\0', '\x3c', '\xf0'});
}

} // namespace DeviceBytes

DeviceResult DeviceResult::failed(const QString &text, const QString &detail)
{
    DeviceResult r;
    r.ok = false;
    r.text = text;
    r.detail = detail;
    return r;
}

DeviceResult DeviceResult::failedCode(int code, const QString &detail)
{
    DeviceResult r;
    r.ok = false;
    r.code = code;
    r.detail = detail;
    return r;
}

QString devicePath(const QString &portName)
{
    const QString upper = portName.trimmed().toUpper();
    // The name is upper-cased first, so Com1 looks up QM_COM1. An override wins over the numbering
    // below and works for a name of any form.
    const QByteArray override = qgetenv(("QM_" + upper).toLatin1().constData());
    if (!override.isEmpty())
        return QFile::decodeName(override);
    bool ok = false;
    if (upper.startsWith(QLatin1String("COM"))) {
        // Port names count from 1 and device files from 0: COM3 becomes /dev/ttyS2. COM0 or COMX
        // gives an empty path, which the callers report as a failure.
        const int n = upper.mid(3).toInt(&ok);
        if (ok && n >= 1)
            return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    } else if (upper.startsWith(QLatin1String("LPT"))) {
        const int n = upper.mid(3).toInt(&ok);
        if (ok && n >= 1)
            return QStringLiteral("/dev/lp%1").arg(n - 1);
    }
    return {};
}

CounterDevices::CounterDevices(DeviceSettings settings)
    : m_settings(std::move(settings))
{
}

DeviceResult CounterDevices::InitCustomerDisplay(const QString &portName)
{
    // Any type but 0 resets the display here, while ShowOnCustomerDisplay works for type 1 alone.
    if (m_settings.displayType == 0)
        return {};
    return writeDisplay(portName, DeviceBytes::displayReset(), true);
}

DeviceResult CounterDevices::ShowOnCustomerDisplay(const QString &label, const QString &value)
{
    if (m_settings.displayType != 1)
        return {};
    // Sent as one write, with the reset and clear first so that nothing of the previous value
    // remains.
    const QByteArray bytes = DeviceBytes::displayReset() + DeviceBytes::displayClear()
                           + DeviceBytes::displayValue(value) + DeviceBytes::lamp(label);
    return writeDisplay(m_settings.displayPortName(), bytes, false);
}

bool CounterDevices::setUpDisplayPort(QSerialPort &port)
{
    return port.setBaudRate(2400) && port.setDataBits(QSerialPort::Data8) && port.setParity(QSerialPort::NoParity)
        && port.setStopBits(QSerialPort::OneStop) && port.setFlowControl(QSerialPort::NoFlowControl);
}

DeviceResult CounterDevices::writeDisplay(const QString &portName, const QByteArray &bytes, bool setUp)
{
    const QString path = devicePath(portName);
    if (path.isEmpty())
        return DeviceResult::failed(PortOpenFailed, QStringLiteral("no device for port %1").arg(portName));
    QSerialPort port;
    port.setPortName(path);
    if (!port.open(setUp ? QIODevice::ReadWrite : QIODevice::WriteOnly))
        return DeviceResult::failed(PortOpenFailed, QStringLiteral("%1: %2").arg(path, port.errorString()));
    if (!setUpDisplayPort(port)) {
        // Read before close(), which can reset the port's error text.
        const QString why = port.errorString();
        port.close();
        if (setUp)
            return DeviceResult::failed(PortSetupFailed, QStringLiteral("%1: %2").arg(path, why));
        return DeviceResult::failedCode(DeviceCannotOpen, QStringLiteral("%1: %2").arg(path, why));
    }
    // All three must hold: the port accepted every byte, the wait saw data leave, and nothing is
    // left in the buffer.
    const bool written = port.write(bytes) == bytes.size() && port.waitForBytesWritten(WriteTimeoutMs)
                      && port.bytesToWrite() == 0;
    const QString why = port.errorString();
    if (setUp && written)
        port.setBreakEnabled(false);
    // Closing puts the port's earlier speed back: what is still on its way must leave at 2400 first.
    if (written)
        ::tcdrain(port.handle());
    port.close();
    if (!written)
        return DeviceResult::failedCode(DeviceCannotOpen, QStringLiteral("writing to %1: %2").arg(path, why));
    return {};
}

DeviceResult CounterDevices::OpenCashDrawer()
{
    switch (m_settings.drawerType) {
    case 1:
        return kickDrawer(QStringLiteral("LPT1"));
    case 2:
        return kickDrawer(QStringLiteral("LPT2"));
    case 3:
        return startDrawerProgram();
    default:
        return {};
    }
}

DeviceResult CounterDevices::kickDrawer(const QString &portName)
{
    const QString path = devicePath(portName);
    // Never created, never truncated; a printer port that is busy answers at once instead of waiting.
    const int fd = path.isEmpty()
        ? -1
        : ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return DeviceResult::failedCode(DeviceCannotOpen,
                                        QStringLiteral("%1 (%2): %3").arg(portName, path, systemError()));
    const QByteArray kick = DeviceBytes::drawerKick();
    qsizetype done = 0;
    while (done < kick.size()) {
        // A write may take only part: after 2 of the 5 bytes the next one starts at offset 2 with
        // 3 left. An interrupting signal only repeats the try; any other failure ends the loop.
        const ssize_t n = ::write(fd, kick.constData() + done, size_t(kick.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // Taken before close(), which may set errno itself.
    const QString why = done < kick.size() ? systemError() : QString();
    // A device may report a write error only at close, so a failed close counts as a failed kick.
    const bool closed = ::close(fd) == 0;
    if (done < kick.size() || !closed)
        return DeviceResult::failedCode(DeviceCannotOpen, QStringLiteral("writing to %1 (%2): %3")
                                                              .arg(portName, path, closed ? why : systemError()));
    return {};
}

DeviceResult CounterDevices::startDrawerProgram()
{
    const QString program = m_settings.drawerProgram.trimmed();
    // Only a program the shop installed, started as itself: the setting is never handed to a shell.
    const QFileInfo info(program);
    // A relative path is refused, so the current directory cannot decide which program runs.
    if (program.isEmpty() || !info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return DeviceResult::failedCode(DeviceCannotOpen,
                                        QStringLiteral("drawer program \"%1\" is no executable file").arg(program));
    // Success means only that the program started; its exit code is not seen.
    if (!QProcess::startDetached(info.absoluteFilePath(), {}))
        return DeviceResult::failedCode(DeviceCannotOpen, QStringLiteral("cannot start %1").arg(program));
    return {};
}

void reportDevice(const DeviceResult &result)
{
    if (result.ok)
        return;
    qWarning().noquote() << "counter device:" << result.detail;
    // Without golPub a coded failure falls to the other branch and shows the bare number, such as
    // 1041.
    if (result.code != 0 && golPub)
        golPub->ShowMsg(QString::number(result.code), false);
    else
        Prompts::information(result.text.isEmpty() ? QString::number(result.code) : result.text);
}

} // namespace counter
