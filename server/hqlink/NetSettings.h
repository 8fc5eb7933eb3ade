#pragma once

#include <QString>

// Values under "SOFTWARE\Ravel\Net" of the registry stand-in: the address-service accounts and
// the link's values. The passwords among them ("ServerFBPWD", "LSPWD", "FDPWD") are sealed at
// rest (common/Secrets.h); a clear value left by an earlier installation is still read.
namespace netsettings {

inline constexpr char Key[] = "SOFTWARE\\Ravel\\Net";
// "1" clears the link's held-off flag, so that the console shows and runs the link.
inline constexpr char LinkOnValue[] = "HeadquartersLink";

bool isSealed(const QString &name);
QString read(const QString &registryPath, const QString &name, QString *error = nullptr);
bool write(const QString &registryPath, const QString &name, const QString &value, QString *error = nullptr);
bool linkOn(const QString &registryPath);

} // namespace netsettings
