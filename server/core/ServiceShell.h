#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The service shell: a systemd unit stands for the Windows service "SocketServer".
namespace service {

enum class Install { None, Install, Uninstall };

// A switch "INSTALL" or "UNINSTALL" introduced by '-', '/' or '\', in any case.
Install IsInstalling(const QStringList &arguments);

// Service mode: asked for with --service (the unit's command line says so), or started by the
// system manager itself (INVOCATION_ID set and parent process 1).
bool ShouldRunAsService(const QStringList &arguments);

struct UnitSettings
{
    QString unitDir;         // empty: QM_UNIT_DIR, else the system's or the user's unit folder
    QString executable;      // QMServer's absolute path
    QString programFolder;
};

inline constexpr char UnitName[] = "SocketServer.service";

// The folder units are written to: `requested`, else QM_UNIT_DIR, else /etc/systemd/system for
// root and the user's systemd folder for anyone else.
QString unitFolder(const QString &requested = {});
// The unit's text: runs `executable --service --home programFolder` and carries the registry
// stand-in and key file paths of the environment that installed it.
QString unitText(const UnitSettings &settings);
// Writes the unit and enables it (the link in the target's .wants folder); the system manager
// is told to reload when the unit folder is one it reads.
bool installService(const UnitSettings &settings, QString *message);
bool uninstallService(const UnitSettings &settings, QString *message);

// SIGTERM, SIGINT and SIGHUP become one queued call of `onSignal` on the main thread.
void watchTermination(QObject *context, std::function<void(int signal)> onSignal);

} // namespace service
