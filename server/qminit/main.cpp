// qminit: makes the shop database of a program folder, as initdb makes a cluster.
//
// Copies template/QMTemplate (the program folder's, else the one beside qminit) to
// Data/DEZire.db and sets the password of the system operator "00", read from
// --admin-password-file (its first line) or asked twice on the terminal. It never replaces an
// existing database: the copy is made under a temporary name and linked into place only where
// no database exists.

#include "common/Password.h"
#include "common/SqliteDb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

void say(const QString &text)
{
    fprintf(stderr, "qminit: %s\n", qPrintable(text));
}

int fail(const QString &text)
{
    say(text);
    return 1;
}

QString programFolder(const QCommandLineParser &args)
{
    if (args.isSet(QStringLiteral("home")))
        return QDir(args.value(QStringLiteral("home"))).absolutePath();
    const QString env = qEnvironmentVariable("QM_HOME");
    if (!env.isEmpty())
        return QDir(env).absolutePath();
    return QCoreApplication::applicationDirPath();
}

// One line typed on the terminal without echo; nullopt when input ended.
std::optional<QString> askHidden(const char *prompt)
{
    // Echo goes off before the prompt shows, so nothing typed after it is ever echoed.
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    fputs(prompt, stderr);
    fflush(stderr);
    QByteArray line;
    int c;
    bool ended = true;
    while ((c = fgetc(stdin)) != EOF) {
        if (c == '\n') {
            ended = false;
            break;
        }
        line.append(char(c));
    }
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
    if (ended && line.isEmpty())
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

std::optional<QString> passwordFromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray line = file.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

void removeDatabaseFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

bool anyDatabaseFile(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QFileInfo info(path + QLatin1String(suffix));
        if (info.exists() || info.isSymLink())
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qminit"));

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral(
        "Makes Data/DEZire.db of a program folder from template/QMTemplate (the folder's own, else the one "
        "beside qminit) and sets the password of the system operator 00. An existing database is never touched."));
    args.addHelpOption();
    args.addOption({QStringLiteral("home"), QStringLiteral("The program folder (default: QM_HOME, else the folder of qminit)."),
                    QStringLiteral("DIR")});
    args.addOption({QStringLiteral("admin-password-file"),
                    QStringLiteral("Read operator 00's password from the first line of FILE instead of asking."),
                    QStringLiteral("FILE")});
    args.process(app);
    if (!args.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument %1 (see --help)").arg(args.positionalArguments().first()));

    const QString home = programFolder(args);
    if (!QFileInfo(home).isDir())
        return fail(QStringLiteral("the program folder %1 does not exist").arg(home));
    // The program folder's own template, else the one shipped beside qminit (a folder that
    // holds only data).
    const QString ownTemplate = QDir(home).filePath(QStringLiteral("template/QMTemplate"));
    const QString shippedTemplate = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("template/QMTemplate"));
    const QString templatePath = QFileInfo(ownTemplate).isFile() ? ownTemplate : shippedTemplate;
    if (!QFileInfo(templatePath).isFile())
        return fail(QStringLiteral("the database template is missing: neither %1 nor %2 exists").arg(ownTemplate, shippedTemplate));
    const QString dataDir = QDir(home).filePath(QStringLiteral("Data"));
    const QString target = QDir(dataDir).filePath(QStringLiteral("DEZire.db"));
    if (anyDatabaseFile(target))
        return fail(QStringLiteral("%1 already exists; qminit never replaces a database").arg(target));

    // The password first, so that nothing is written for a wrong one.
    QString password;
    if (args.isSet(QStringLiteral("admin-password-file"))) {
        QString error;
        const auto read = passwordFromFile(args.value(QStringLiteral("admin-password-file")), &error);
        if (!read)
            return fail(error);
        password = *read;
    } else if (isatty(STDIN_FILENO)) {
        const auto first = askHidden("Password for the system operator 00: ");
        if (!first)
            return fail(QStringLiteral("no password given"));
        if (first->isEmpty())
            return fail(QStringLiteral("the password of operator 00 must not be empty"));
        const auto second = askHidden("The same password again: ");
        if (!second || *second != *first)
            return fail(QStringLiteral("the two passwords differ; nothing was made"));
        password = *first;
    } else {
        return fail(QStringLiteral("no password: give --admin-password-file FILE, or run qminit on a terminal"));
    }
    if (password.isEmpty())
        return fail(QStringLiteral("the password of operator 00 must not be empty"));

    if (!QDir().mkpath(dataDir) || !QFileInfo(dataDir).isDir())
        return fail(QStringLiteral("cannot make the folder %1").arg(dataDir));
    // The shop's data, with the operators' and members' password hashes: the server's account only.
    if (!QFile::setPermissions(dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail(QStringLiteral("cannot make the folder %1 private to its owner").arg(dataDir));
    const QString work = QDir(dataDir).filePath(QStringLiteral(".DEZire.db.qminit-%1").arg(QCoreApplication::applicationPid()));
    removeDatabaseFiles(work);
    QFile source(templatePath);
    if (!source.copy(work)) {
        removeDatabaseFiles(work);
        return fail(QStringLiteral("cannot write %1: %2").arg(work, source.errorString()));
    }
    QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner);

    {
        const QString hash = password::make(password);
        if (hash.isEmpty()) {
            removeDatabaseFiles(work);
            return fail(QStringLiteral("the password could not be hashed (out of memory?)"));
        }
        SqliteDb db;
        QString error;
        qint64 changed = 0;
        if (!db.open(work, SqliteDb::OpenMode::ReadWrite, &error)
            || !db.exec(QStringLiteral("update B_User set U_PWD = ? where U_ID = '00' and isSys = true"), {hash},
                        &changed, &error)) {
            db.close();
            removeDatabaseFiles(work);
            return fail(QStringLiteral("cannot set the password: %1").arg(error));
        }
        if (changed != 1) {
            db.close();
            removeDatabaseFiles(work);
            return fail(QStringLiteral("the template has %1 system operators 00, not one").arg(changed));
        }
    }   // closing folds the journal back into the file

    // A hard link puts the file in place only if no database appeared meanwhile.
    const QByteArray from = QFile::encodeName(work);
    const QByteArray to = QFile::encodeName(target);
    if (::link(from.constData(), to.constData()) != 0) {
        const int why = errno;
        if (why == EEXIST || !QFile::rename(work, target)) {
            removeDatabaseFiles(work);
            if (why == EEXIST)
                return fail(QStringLiteral("%1 already exists; qminit never replaces a database").arg(target));
            return fail(QStringLiteral("cannot make %1: %2").arg(target, QString::fromLocal8Bit(strerror(why))));
        }
    } else {
        removeDatabaseFiles(work);
    }
    say(QStringLiteral("made %1; the system operator 00 logs in with the password given").arg(target));
    return 0;
}
