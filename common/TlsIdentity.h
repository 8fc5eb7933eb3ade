#pragma once

#include <QByteArray>
#include <QString>

// A server's TLS certificate and key, and the fingerprint its clients pin.
namespace tlsidentity {

// Makes a self-signed certificate (EC P-256, valid for 100 years: clients trust it by its
// fingerprint, never by a date or a name) with its key, both PEM, the key readable by the owner
// only. Neither file is overwritten: false when either exists.
bool makeSelfSigned(const QString &certificateFile, const QString &keyFile, const QString &commonName,
                    QString *error);
// The certificate and key files to use: those already in the two names when both are given (they
// must exist), else QMServer.crt and QMServer.key in `folder`, made there on first use.
bool ensure(const QString &folder, QString *certificateFile, QString *keyFile, QString *error);

// SHA-256 over the DER form of a PEM or DER certificate, upper-case hex without separators;
// empty when it is no certificate.
QByteArray fingerprint(const QByteArray &certificate);
QByteArray fingerprintOfFile(const QString &certificateFile);
// "AB:CD:...", for people to compare.
QString grouped(const QByteArray &fingerprint);
// A pin as people may type or store it (any case, with or without colons) in the form above.
QByteArray normalized(const QString &text);

inline constexpr char CertificateFileName[] = "QMServer.crt";
inline constexpr char KeyFileName[] = "QMServer.key";

} // namespace tlsidentity
