#pragma once

#include <QByteArray>
#include <QString>

class QSerialPort;
class TVodAdoPublic;

namespace counter {

// The counter's devices as VIPOPT.ini sets them up (loaded into the session).
struct DeviceSettings
{
    int drawerType = 0;        // comBOXType: 0 none, 1 LPT1, 2 LPT2, 3 an outside program
    QString drawerProgram;     // edtFile
    int displayType = 0;       // comCustBoxType: 0 none, 1 the generic LED pole display
    int displayPort = 0;       // comPort: 0..3 for Com1..Com4

    static DeviceSettings fromSession(const TVodAdoPublic &pub);
    QString displayPortName() const { return QStringLiteral("Com") + QString::number(displayPort + 1); }
};

// What the pole display and the drawer understand.
namespace DeviceBytes {
QByteArray displayReset();                      // ESC @
QByteArray displayClear();                      // FF
QByteArray displayValue(const QString &value);  // ESC Q A, the value, CR
QByteArray lamp(const QString &label);          // ESC s 1..4 for the four labels, empty for any other
QByteArray drawerKick();                        // ESC p 0 60 240
}

// The lamp labels of the pole display.
inline const QString PriceLabel = QStringLiteral("单价:");
inline const QString TotalLabel = QStringLiteral("合计:");
inline const QString ReceivedLabel = QStringLiteral("实收:");
inline const QString ChangeLabel = QStringLiteral("找赎:");

// The outcome of one device routine. A failure carries what the operator is told (a plain text or
// a coded message) and, for the log, why.
struct DeviceResult
{
    bool ok = true;
    QString text;     // plain message, or empty when `code` is set
    int code = 0;     // coded message of language.ini
    QString detail;

    static DeviceResult failed(const QString &text, const QString &detail);
    static DeviceResult failedCode(int code, const QString &detail);
};

// The device file a port name of the settings stands for: "Com1".."Com4" are /dev/ttyS0..3 and
// "LPT1"/"LPT2" /dev/lp0 and /dev/lp1, unless the environment names another device for that port
// (QM_COM1..QM_COM4, QM_LPT1, QM_LPT2: a USB serial adapter, or a test's pseudo-terminal).
QString devicePath(const QString &portName);

// The pole display and the cash drawer. Every routine returns at once whatever the device does:
// a device that is missing, busy or broken gives a failed result, never a wait.
class CounterDevices
{
public:
    explicit CounterDevices(DeviceSettings settings);

    const DeviceSettings &settings() const { return m_settings; }

    // Sets the display's port to 2400 baud 8N1 and resets the display; only with a display configured.
    DeviceResult InitCustomerDisplay(const QString &portName);
    // Shows `value` and lights the lamp `label` names; only for the generic LED display.
    DeviceResult ShowOnCustomerDisplay(const QString &label, const QString &value);
    // Kicks the drawer on its printer port or starts the program that opens it.
    DeviceResult OpenCashDrawer();

    // 2400 baud, 8 data bits, no parity, one stop bit, no flow control on an open port.
    static bool setUpDisplayPort(QSerialPort &port);

private:
    DeviceResult writeDisplay(const QString &portName, const QByteArray &bytes, bool configureOnly);
    DeviceResult kickDrawer(const QString &portName);
    DeviceResult startDrawerProgram();

    DeviceSettings m_settings;
};

// Tells the operator about a failed device; a success says nothing. Every failure is logged.
void reportDevice(const DeviceResult &result);

} // namespace counter
