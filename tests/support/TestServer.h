#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

class ServerConnection;

// A real QMServer on loopback over a temporary program folder, for tests.
//
// prepare() makes the folder: a fresh shop database made by qminit (operator "00" with
// adminPassword()), a registry stand-in (QM_REGISTRY) whose port settings say port 0, and a key
// file (QM_SECRET_KEY). start() prepares when needed, runs build/app/QMServer --print-port and
// learns the port the system gave it. Between prepare() and start() a test may change the
// database or the registry file. stop() ends the server as the service manager does (SIGTERM).
class TestServer
{
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    bool prepare(QString *error = nullptr);
    // A program that starts the server for the next start(), with its arguments before the
    // server's path (e.g. prlimit and the limits it sets).
    void setLauncher(const QStringList &launcher) { m_launcher = launcher; }
    bool start(QString *error = nullptr);
    // true when the server ended by itself with exit code 0.
    bool stop(QString *error = nullptr);
    bool isRunning() const;

    quint16 port() const { return m_port; }
    QString programFolder() const;
    QString databasePath() const;
    QString registryPath() const;
    QString secretKeyPath() const;
    QString adminUser() const { return QStringLiteral("00"); }
    QString adminPassword() const { return m_adminPassword; }

    // The environment programs of this test run with (QM_REGISTRY, QM_SECRET_KEY, QM_HOME).
    QProcessEnvironment environment() const;
    // Puts the same variables into this test process, for code under test that reads them.
    void useEnvironmentHere() const;
    // Everything the server wrote to stderr so far (all its runs in this folder).
    QString serverErrors();
    QProcess &process() { return m_process; }

    // Holds the server still, as an overloaded machine or a hung program would: its host's TCP
    // still answers, the program itself nothing. Returns once every thread of it has stopped.
    bool freeze(QString *error = nullptr);
    // Lets a frozen server go on.
    void thaw();
    // Kills a server at once, frozen or not: no answer, no goodbye, as a crash or a pulled plug.
    void crash();

    // Connects (and logs operator "00" in unless `login` is false).
    bool connect(ServerConnection &connection, bool login = true, QString *error = nullptr) const;

    // The shop database straight, beside the server: the first value of a statement's first row
    // (invalid when there is none), and a statement run (false, with a warning, when it fails).
    QVariant shopScalar(const QString &sql, const QVariantList &params = {}) const;
    bool shopExec(const QString &sql, const QVariantList &params = {}) const;

    static QString appDir();   // the built program folder
    static QString serverPath();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_adminPassword;
    QStringList m_launcher;
    quint16 m_port = 0;
    bool m_prepared = false;
};
