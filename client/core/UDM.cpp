/*
 * Keeps the station's connection to the server: reads and writes its settings, connects with a
 * pinned certificate, logs in, and recovers or ends the program after a loss. TRemoteDataSet reads
 * through TDM::Query, pages on through a server cursor and sends its edits as one batch.
 * ConnectServer alternates between tryConnect and the settings dialog; a loss is noticed by signal
 * and handled later through that same dialog. Login leaves a token in m_token, which later
 * connects present to resume the login. m_generation rises with each close and successful connect,
 * so that a queued loss report from before can be recognised and dropped.
 */
#include "UDM.h"

#include "ProgramFolder.h"
#include "Prompts.h"
#include "UBaseServerNameProt.h"
#include "UnhandledError.h"
#include "UVodAdoPublic.h"
#include "common/ShippedFiles.h"

#include "client/grid/DataGrid.h"

#include "common/AddressLookup.h"
#include "common/Registry.h"
#include "common/Secrets.h"
#include "common/TlsIdentity.h"
#include "common/Wire.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

TDM *DM = nullptr;

const QString TDM::ServerClass = QStringLiteral("VozOvazer.FDServer");
const QString TDM::ServerClassId = QStringLiteral("{7CC981AB-6DEB-4D23-93CF-F507EB435E7C}");
const QString TDM::NetKey = QStringLiteral("SOFTWARE\\Ravel\\Net");

namespace {
// 32 byte pairs in two lines, so a message box need not wrap them.
QString fingerprintLines(const QByteArray &fingerprint)
{
    const QString all = tlsidentity::grouped(fingerprint);
    // 16 pairs with 15 separators take 47 characters; the separator at index 47 gives way to the
    // line break, and the second line starts at 48.
    return all.size() > 48 ? all.left(47) + QLatin1Char('\n') + all.mid(48) : all;
}

// Decides which settings pass through secrets instead of being plain strings. Case is ignored, as
// it is in Windows registry names.
bool isSealedSetting(const QString &name)
{
    return name.compare(QLatin1String("QMoneFBPWD"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("QMtwoFBPWD"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("QMFBPWD"), Qt::CaseInsensitive) == 0;
}
}

TRemoteDataSet::TRemoteDataSet(TDM *dm, const QString &provider, QObject *parent)
    : ClientDataSet(parent)
    , ProviderName(provider)
    , m_dm(dm)
{
}

bool TRemoteDataSet::Open(QString *error)
{
    return open(CommandText, Params, false, error);
}

bool TRemoteDataSet::OpenAtEnd(QString *error)
{
    // Without parameters of its own the reversed command gets Params, so its placeholders must
    // then match those of CommandText.
    return open(ReversedCommandText, ReversedParams.isEmpty() ? Params : ReversedParams, true, error);
}

void TRemoteDataSet::readFromEitherEnd(DataGrid *grid, std::function<void(const QString &)> failed)
{
    // The grid keeps this callback, which uses the data set, so the data set must live as long as
    // the grid may jump. False means no jump: the list is closed, it has no reversed command, or
    // the read failed; only a failed read reaches failed.
    grid->setSourceJump([this, failed](bool end) {
        if (!Active() || (end && ReversedCommandText.isEmpty()))
            return false;
        QString error;
        if (end ? OpenAtEnd(&error) : Open(&error))
            return true;
        if (failed)
            failed(error);
        return false;
    });
}

// Reads the first page and, if the server holds more rows, leaves a fetcher that reads the rest
// from the cursor on demand. Totals come with the page or are left pending for ReadTotals.
bool TRemoteDataSet::open(const QString &sql, const QVariantList &params, bool atEnd, QString *error)
{
    closeCursor();
    m_totalsPending = false;
    m_atEnd = false;
    const bool wantsTotals = WantCount || !WantSums.isEmpty() || atEnd;
    // Totals are put off only for a paged list. With PageSize 50 and atEnd set, the first query
    // asks for neither count nor sums, even if WantCount is on; with PageSize 0 they are asked for
    // at once.
    const bool later = (TotalsAfterRows || atEnd) && PageSize > 0 && wantsTotals;
    ServerConnection::OpenOptions options;
    options.pageSize = PageSize;
    options.count = later ? false : WantCount;
    options.sums = later ? QStringList() : WantSums;
    DataPacket packet;
    ServerConnection::Page page;
    // After a failed query the former rows stay in place, but their cursor is already closed and
    // they cannot be read further.
    if (!m_dm->Query(sql, params, options, &packet, &page, error, ProviderName))
        return false;
    Fetcher fetcher;
    if (page.cursor != 0) {
        m_cursor = page.cursor;
        // A cursor number means something only on the connection that gave it, so the two are kept
        // together.
        m_cursorConnection = m_dm->SocketCon->connectionNumber();
        fetcher = [this](QList<Row> *rows, bool *more, QString *why) {
            // After a reconnect the old cursor must not be used: isConnected alone would be true
            // again, and only the connection number tells the difference.
            if (!m_cursor || m_cursorConnection != m_dm->SocketCon->connectionNumber() || !m_dm->SocketCon->isConnected()) {
                m_cursor = 0;
                *why = QStringLiteral("the list was read on a connection that has ended");
                return false;
            }
            // fetch gets the cursor by address; a zero left in it means that the last rows have
            // been read.
            const bool ok = m_dm->SocketCon->fetch(&m_cursor, fields(), FetchSize, rows, why);
            if (!ok)
                m_cursor = 0;
            *more = m_cursor != 0;
            return ok;
        };
    }
    // Noted now, because the fetcher is moved away below and can no longer be tested.
    const bool partial = bool(fetcher);
    if (atEnd) {
        // Read backwards: the first row read is the last of the list.
        std::reverse(packet.rows.begin(), packet.rows.end());
        setData(packet, {}, std::move(fetcher));
        // Only a list that is still partial counts as opened at its end; ReadTotals then asks for
        // the count even without WantCount.
        m_atEnd = partial;
    } else {
        setData(packet, std::move(fetcher));
    }
    m_active = true;
    if (later && partial) {
        // Asked once a grid has shown the first page (readPendingTotals), or by whoever needs them.
        setSourceTotals(false, 0, {});
        m_totalsPending = true;
        return true;
    }
    QHash<QString, QVariant> sums;
    // Sums answer WantSums by position. If two were wanted and one came back, only the first is
    // entered.
    for (int i = 0; i < WantSums.size() && i < page.sums.size(); ++i)
        sums.insert(WantSums[i], page.sums[i]);
    setSourceTotals(page.hasCount, page.count, sums);
    return true;
}

// For callers that can do without the totals: a failure is logged and the rows stay usable.
void TRemoteDataSet::readPendingTotals()
{
    QString why;
    if (!ReadTotals(&why))
        qWarning().noquote() << "the totals of the list were not read:" << why;
}

// Fetches the totals that open put off; true as well when none are pending, so it can be called at
// any time.
bool TRemoteDataSet::ReadTotals(QString *error)
{
    if (!m_totalsPending)
        return true;
    // Cleared before the query, so a failure is not tried again until the list is reopened.
    m_totalsPending = false;
    // The same rows, one of them and the totals; the cursor of the others is let go at once.
    ServerConnection::OpenOptions options;
    options.pageSize = 1;
    // A list opened at its end numbers its rows by the count.
    options.count = WantCount || m_atEnd;
    options.sums = WantSums;
    DataPacket packet;
    ServerConnection::Page page;
    // Runs with Params and never with ReversedParams, even for a list opened at its end, because
    // it uses the forward command or its totals variant.
    if (!m_dm->Query(TotalsCommandText.isEmpty() ? CommandText : TotalsCommandText, Params, options, &packet, &page, error,
                     ProviderName))
        return false;
    if (page.cursor != 0 && m_dm->SocketCon->isConnected()) {
        QString ignored;
        m_dm->SocketCon->closeCursor(page.cursor, &ignored);
    }
    QHash<QString, QVariant> sums;
    for (int i = 0; i < WantSums.size() && i < page.sums.size(); ++i)
        sums.insert(WantSums[i], page.sums[i]);
    setSourceTotals(page.hasCount, page.count, sums);
    return true;
}

void TRemoteDataSet::Close()
{
    closeCursor();
    m_totalsPending = false;
    m_atEnd = false;
    clear();
    m_active = false;
}

// A list reopened or closed lets the server drop its snapshot at once.
void TRemoteDataSet::closeCursor()
{
    // The server is told only if the cursor belongs to the connection now open; one from an
    // earlier connection is just forgotten.
    if (m_cursor && m_cursorConnection == m_dm->SocketCon->connectionNumber() && m_dm->SocketCon->isConnected()) {
        QString ignored;
        m_dm->SocketCon->closeCursor(m_cursor, &ignored);
    }
    m_cursor = 0;
    m_cursorConnection = 0;
}

// Returns 0 when everything is stored or nothing had changed, -1 when the outcome is unknown or
// the failure brought no results, and otherwise the number of refused rows.
int TRemoteDataSet::ApplyUpdates(QString *error)
{
    m_outcomeUnknown = false;
    if (!hasChanges())
        return 0;
    // One batch: every change is stored or none is, so a refused row never leaves the others
    // stored behind a message that says nothing was.
    const QList<Change> changes = delta();
    ServerConnection::Batch batch;
    batch.apply(ProviderName, CommandText, fields(), changes);
    QList<QCborMap> results;
    QString why;
    if (m_dm->SocketCon->batch(batch, &results, &why)) {
        // The change log is merged only after the server has confirmed; until then the edits can
        // be sent again.
        mergeChangeLog();
        return 0;
    }
    if (error)
        *error = why;
    // The batch went out but no answer came, so it may or may not be stored. m_outcomeUnknown
    // separates this -1 from the one below.
    if (m_dm->SocketCon->answerLost()) {
        m_outcomeUnknown = true;
        return -1;
    }
    // Refused by the server: nothing was stored, every change stays pending.
    if (results.isEmpty())
        return -1;
    const qint64 refused = results.last().value(QStringLiteral("errors")).toInteger();
    // Kept between 1 and the number of changes, so a refusal never looks like the 0 of success:
    // with 3 changes, a reported 0 becomes 1 and a reported 7 becomes 3.
    return int(qBound<qint64>(1, refused, qMax<qint64>(1, changes.size())));
}

TDM::TDM(TVodAdoPublic *pub, QObject *parent)
    : QObject(parent)
    , m_pub(pub)
{
    setObjectName(QStringLiteral("DM"));
    // The first instance becomes the global one; a further TDM leaves it alone.
    if (!DM)
        DM = this;
    if (m_pub && !m_pub->hasOwnDataModule())
        m_pub->setDataModule(this);
    SocketCon = new ServerConnection(this);
    SocketCon->setObjectName(QStringLiteral("SocketCon"));
    CDS_Dit = new TRemoteDataSet(this, QStringLiteral("DPSQL"), this);
    CDS_Dit->setObjectName(QStringLiteral("CDS_Dit"));
    CDS_Dit->CommandText = QStringLiteral("select * from S_Dit order by Aut_ID");
    CDB_BaseType = new TRemoteDataSet(this, QStringLiteral("DPSQL"), this);
    CDB_BaseType->setObjectName(QStringLiteral("CDB_BaseType"));
    CDB_BaseType->CommandText = QStringLiteral("select * from B_BaseType");

    // A replaceable function: tryConnect calls whatever is set here and takes an empty result as
    // not found.
    addressLookup = [](const QString &company, const QString &account, const QString &password) {
        HttpAddressLookup lookup;
        QString why;
        const QString address = lookup.lookupAndWait({company, account, password}, &why);
        if (address.isEmpty())
            qWarning().noquote() << "the address service gave no address:" << why;
        return address;
    };

    // Seen at once, handled later: the handling opens dialogs and reconnects, which must not
    // happen inside the call of the connection that noticed the loss.
    connect(SocketCon, &ServerConnection::connectionLost, this, [this](const QString &reason) {
        // Closing on purpose is no loss, and while a connect is under way its caller deals with
        // the failure itself.
        if (m_closing || !m_lostHandlingOn)
            return;
        handleLossLater(m_generation, reason);
    });
}

void TDM::handleLossLater(quint64 generation, const QString &reason)
{
    // Nor over a message the operator is reading (what became of the save that noticed the loss):
    // the settings dialog follows once it is closed.
    const bool reading = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
    QTimer::singleShot(reading ? 200 : 0, this, [this, generation, reason] {
        // Something closed or reopened the connection since the report was queued, so it speaks of
        // a connection nobody uses any more.
        if (generation != m_generation)
            return;
        // A message may have opened between the queuing and now; the report then waits in steps of
        // 200 ms until it is closed.
        if (qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            handleLossLater(generation, reason);
            return;
        }
        onConnectionLost(reason);
    });
}

TDM::~TDM()
{
    // Switched off first, so that closing the socket cannot start the handling of a loss in an
    // object being destroyed.
    m_lostHandlingOn = false;
    closeSocket();
    if (m_pub && m_pub->dataModule() == this)
        m_pub->setDataModule(nullptr);
    if (DM == this)
        DM = nullptr;
}

// Gives an empty text for an unknown field, an empty table and a null value alike, so callers need
// no checks.
QString TDM::oemText(const QString &field) const
{
    const int col = QueryOEM.indexOf(field);
    if (col < 0 || QueryOEM.rows.isEmpty())
        return {};
    const QVariant v = QueryOEM.rows.first().value(col);
    return v.isNull() ? QString() : v.toString();
}

QString TDM::ReadNetSetting(const QString &name) const
{
    const Registry reg;
    if (!isSealedSetting(name))
        return reg.readString(NetKey, name);
    QString why;
    // A value that cannot be unsealed is logged by name only and does not stop the caller.
    const QString clear = secrets::readRegistryValue(reg, NetKey, name, &why);
    if (!why.isEmpty())
        qWarning().noquote() << "cannot read the stored" << name << ":" << why;
    return clear;
}

bool TDM::WriteNetSetting(const QString &name, const QString &value, QString *error) const
{
    Registry reg;
    if (isSealedSetting(name))
        return secrets::writeRegistryValue(reg, NetKey, name, value, error);
    if (reg.writeString(NetKey, name, value))
        return true;
    if (error)
        *error = reg.errorString();
    return false;
}

// Seals the passwords first and touches the registry only when all of them succeeded, so a sealing
// failure writes nothing.
bool TDM::WriteNetSettings(const QList<std::pair<QString, QString>> &values, QString *error) const
{
    QList<std::pair<QString, QString>> stored;
    for (const auto &[name, value] : values) {
        // An empty password is stored as it is: from protect, an empty result means failure, and
        // clearing a password would be refused.
        if (!isSealedSetting(name) || value.isEmpty()) {
            stored.append({name, value});
            continue;
        }
        const QString sealed = secrets::protect(value, error);
        if (sealed.isEmpty())
            return false;
        stored.append({name, sealed});
    }
    Registry reg;
    if (reg.writeStrings(NetKey, stored))
        return true;
    if (error)
        *error = reg.errorString();
    return false;
}

bool TDM::openOem(QString *error)
{
    // The old texts go before the file is opened, so a failure does not leave those of an earlier
    // connect behind.
    OEMCon.close();
    QueryOEM = {};
    if (!OEMCon.open(shipped::readPath(m_pub->AppDir, QStringLiteral("tmp/Temp.db")), SqliteDb::OpenMode::ReadOnly, error))
        return false;
    return OEMCon.query(QStringLiteral("select * from DBOEM"), {}, &QueryOEM, error);
}

// Tries until it is connected or the operator gives up. True means connected with the loss
// handling on; every false has already gone through Terminate, so callers need not end the program
// themselves.
bool TDM::ConnectServer()
{
    // Off for the whole loop, because the failures are told and handled here; it goes on again
    // only after success.
    m_lostHandlingOn = false;
    QString error;
    if (!openOem(&error)) {
        // Nobody can be logged in without the branding file: the start-up ends here.
        client::ShowUnhandledError(QStringLiteral("tmp/Temp.db: ") + error);
        Shutdown();
        return false;
    }
    for (;;) {
        // No mode has been chosen yet: there is nothing to try before the settings are stored, and
        // the loop then reads them again.
        if (ReadNetSetting(QStringLiteral("QMNetType")).isEmpty()) {
            if (!ShowServerSettings()) {
                Terminate();
                return false;
            }
            continue;
        }
        const Failure failure = tryConnect(&error);
        if (failure == Failure::None) {
            // Makes loss reports still queued from earlier attempts stale before new ones are
            // accepted.
            ++m_generation;
            m_lostHandlingOn = true;
            emit afterConnect();
            return true;
        }
        qWarning().noquote() << "cannot connect to" << m_host << m_port << ":" << error;
        // Closed before anything is shown, so no second dialog can come from this socket.
        closeSocket();
        // New settings are not offered in this case; the program ends. m_endTold keeps
        // endLostConnection from adding its own message.
        if (failure == Failure::NotTheServer) {
            m_pub->ShowMsg(QStringLiteral("0002"), false);
            m_endTold = true;
            Terminate();
            return false;
        }
        // Untrusted is the one failure without a message here, since the operator has just
        // answered the question himself.
        if (failure == Failure::CertificateChanged) {
            Prompts::information(QStringLiteral("服务器的证书和第一次连接时记下的不一样，为安全起见没有连接，也没有发送任何密码。\n\n"
                                                "记下的指纹：\n%1\n现在的指纹：\n%2\n\n"
                                                "可能有人冒充服务器。如果服务器确实换了证书，请联系管理员核对新的指纹。")
                                     .arg(fingerprintLines(SocketCon->pinnedFingerprint()), fingerprintLines(SocketCon->peerFingerprint())),
                                 QApplication::activeWindow(), QStringLiteral("服务器证书已改变"));
        } else if (failure != Failure::Untrusted) {
            m_pub->ShowMsg(QStringLiteral("0003"), false);
        }
        if (!ShowServerSettings()) {
            Terminate();
            return false;
        }
    }
}

// Makes one attempt with the stored settings: address, connection, certificate, then the station's
// dictionary. A failure may leave the socket open, and both callers close it afterwards.
TDM::Failure TDM::tryConnect(QString *error)
{
    QString portText = ReadNetSetting(QStringLiteral("QMFBPort"));
    if (portText.isEmpty())
        portText = QStringLiteral("211");
    closeSocket();
    bool ok = false;
    const uint port = portText.trimmed().toUInt(&ok);
    // Checked before the narrowing to 16 bits: 70000 would otherwise turn into port 4464. Blanks
    // around the number are accepted.
    if (!ok || port == 0 || port > 65535) {
        *error = QStringLiteral("the port \"%1\" is not a port number").arg(portText);
        return Failure::Other;
    }
    m_port = quint16(port);

    const QString mode = ReadNetSetting(QStringLiteral("QMNetType"));
    if (mode == QLatin1String("One")) {
        m_host = ReadNetSetting(QStringLiteral("QMoneFBServer"));
    } else if (mode == QLatin1String("Two")) {
        m_host = ReadNetSetting(QStringLiteral("QMtwoFBServer"));
    } else if (mode == QLatin1String("Three")) {
        const QString found = addressLookup ? addressLookup(ReadNetSetting(QStringLiteral("QMFBCompany")),
                                                            ReadNetSetting(QStringLiteral("QMFBServer")),
                                                            ReadNetSetting(QStringLiteral("QMFBPWD")))
                                            : QString();
        if (found.isEmpty()) {
            *error = QStringLiteral("the address service gave no address");
            return Failure::Other;
        }
        m_host = found;
    }

    // Across the Internet, to a server once met through TLS, and to a port that takes nothing else:
    // always TLS, with the certificate pinned.
    const QByteArray pin = tlsidentity::normalized(ReadNetSetting(QLatin1String(PinnedCertificate)));
    SocketCon->setTls(mode == QLatin1String("Three") || !pin.isEmpty(), pin);
    bool connected = SocketCon->connectToServer(m_host, m_port, error, m_token, ServerClass);
    // The server refused plain text because it takes only TLS, so the same address is tried once
    // more with it. The pin is empty here, since a stored one would have switched TLS on already.
    if (!connected && !SocketCon->usesTls() && error->contains(QLatin1String(wire::TlsRequired))) {
        SocketCon->setTls(true, pin);
        connected = SocketCon->connectToServer(m_host, m_port, error, m_token, ServerClass);
    }
    if (!connected) {
        // Asked before the error text is looked at, so a changed certificate gets its own message
        // with both fingerprints.
        if (SocketCon->certificateChanged())
            return Failure::CertificateChanged;
        return isNotTheServer(*error) ? Failure::NotTheServer : Failure::Other;
    }
    // The first meeting over TLS: the operator must confirm the fingerprint, and the connection
    // counts only once the pin is stored, so the next connect has something to compare with.
    if (SocketCon->usesTls() && pin.isEmpty()) {
        if (!trustNewServer(SocketCon->peerFingerprint())) {
            *error = QStringLiteral("the operator did not trust the server's certificate");
            return Failure::Untrusted;
        }
        QString why;
        if (!WriteNetSetting(QLatin1String(PinnedCertificate), QString::fromLatin1(SocketCon->peerFingerprint()), &why)) {
            *error = QStringLiteral("the server's certificate could not be kept: ") + why;
            return Failure::Other;
        }
        // The connection was set up with an empty pin and now gets the confirmed one.
        SocketCon->setTls(true, SocketCon->peerFingerprint());
    }
    DBDitCon.close();
    // The station's own dictionary: its layouts and bill numbers are written, so it lives in the
    // program folder, made from the shipped one on first use.
    if (!DBDitCon.open(shipped::writePath(m_pub->AppDir, QStringLiteral("Report/dit.mdb")), SqliteDb::OpenMode::ReadWrite,
                       error)) {
        *error = QStringLiteral("Report/dit.mdb: ") + *error;
        return Failure::Other;
    }
    return Failure::None;
}

// Only asks; tryConnect stores the fingerprint after a yes.
bool TDM::trustNewServer(const QByteArray &fingerprint) const
{
    return Prompts::question(QStringLiteral("第一次通过加密连接到服务器 %1:%2。\n\n"
                                            "服务器证书的指纹（SHA-256）：\n%3\n\n"
                                            "请与服务器的管理员核对这个指纹，一致才可以信任。"
                                            "信任后本机记下它，以后服务器的证书不同就不再连接。\n\n"
                                            "信任这台服务器吗？")
                                 .arg(m_host)
                                 .arg(m_port)
                                 .arg(fingerprintLines(fingerprint)),
                             QApplication::activeWindow(), QStringLiteral("确认服务器证书"));
}

// Recognised by the text of the error alone, so a changed wording there would turn this case into
// an ordinary failure.
bool TDM::isNotTheServer(const QString &error)
{
    return error.contains(QLatin1String("Invalid data packet"), Qt::CaseInsensitive);
}

void TDM::closeSocket()
{
    // Loss reports queued before the close become stale, and m_closing silences those raised
    // during it.
    ++m_generation;
    m_closing = true;
    if (SocketCon)
        SocketCon->disconnectFromServer();
    m_closing = false;
}

bool TDM::CheckDbVersion() const
{
    // The program works with database version 5 exactly; a newer one is refused as well.
    return SocketCon->isConnected() && SocketCon->dbVersion() == 5;
}

bool TDM::isConnected() const
{
    return SocketCon->isConnected();
}

bool TDM::settingsDialogOpen() const
{
    return FrmBaseServerNameProt != nullptr;
}

bool TDM::ShowServerSettings()
{
    // Never two settings dialogs at once; for the caller an open one counts as a cancelled one.
    if (settingsDialogOpen())
        return false;
    TFrmBaseServerNameProt dialog(this, QApplication::activeWindow());
    Prompts::run(&dialog);
    return dialog.Accepted;
}

void TDM::EditConnection()
{
    if (ShowServerSettings()) {
        // New settings were stored: the old connection is dropped on purpose, so its end must not
        // be handled as a loss.
        m_lostHandlingOn = false;
        closeSocket();
        reconnect();
        return;
    }
    // The connection may have gone while the dialog was open; its loss waited for the dialog.
    if (!isConnected() && !m_terminated)
        endLostConnection();
}

// Connects, checks the database version and gets the operator back in. Every false has already
// asked for the program to end.
bool TDM::reconnect()
{
    if (!ConnectServer())
        return false;
    if (!CheckDbVersion()) {
        m_pub->ShowMsg(QStringLiteral("0000"), false);
        m_endTold = true;
        Shutdown();
        return false;
    }
    // The token resumed the login, or nobody had logged in yet.
    if (!SocketCon->loggedInOperator().isEmpty() || m_token.isEmpty())
        return true;
    // The server did not accept the token, so the login has to be made again; without a relogin
    // function, or if it fails, the program ends.
    if (relogin && relogin())
        return true;
    Shutdown();
    return false;
}

void TDM::onConnectionLost(const QString &reason)
{
    // While the settings dialog is open the loss is left to whoever opened it, which checks the
    // connection once it closes.
    if (settingsDialogOpen() || m_terminated)
        return;
    // Nobody has logged in yet: the server closes a connection left at the login for long, and
    // the login connects again when it is made.
    if (m_token.isEmpty()) {
        qInfo().noquote() << "connection closed before any login:" << reason;
        return;
    }
    handleLostConnection(reason);
}

void TDM::handleLostConnection(const QString &reason)
{
    // A new loss may be told again, whatever was said about an earlier one.
    m_endTold = false;
    qWarning().noquote() << "connection lost:" << reason;
    m_lostHandlingOn = false;
    closeSocket();
    if (ShowServerSettings())
        reconnect();
    // Reached after a cancelled dialog and after a reconnect that failed; the latter has already
    // called Terminate, which acts only once.
    if (!isConnected())
        endLostConnection();
}

void TDM::endLostConnection()
{
    // Sent before the message, so listeners know of the loss while the operator is still reading.
    emit connectionGone();
    // Said once: an ending that was already explained (0002, 0000) needs no second message.
    if (!m_endTold)
        m_pub->ShowMsg(QStringLiteral("0008"), false);
    m_endTold = true;
    Shutdown();
}

bool TDM::Login(const QString &user, const QString &password, QString *error)
{
    // The server may have closed a connection that waited at the login, which onConnectionLost
    // passes over as long as there is no token; it is made again here.
    if (!SocketCon->isConnected() && m_token.isEmpty()) {
        m_lostHandlingOn = false;
        QString why;
        if (tryConnect(&why) != Failure::None || !CheckDbVersion()) {
            // The server is gone indeed: its usual handling takes over.
            if (error)
                *error = why;
            handleLostConnection(why);
            return false;
        }
        ++m_generation;
        m_lostHandlingOn = true;
    }
    if (!SocketCon->login(user, password, error))
        return false;
    // Kept so that a reconnect can resume this login without the password.
    m_token = SocketCon->token();
    return true;
}

bool TDM::ResumeLogin(const QString &token)
{
    m_lostHandlingOn = false;
    // Closed before the token is replaced: tryConnect hands m_token to the server, so the new
    // token must be in place before reconnect.
    closeSocket();
    m_token = token;
    // Nobody was logged in: the next login connects again.
    if (token.isEmpty())
        return true;
    return reconnect();
}

bool TDM::ChangePassword(const QString &oldPassword, const QString &newPassword, QString *error)
{
    if (!SocketCon->changePassword(oldPassword, newPassword, error))
        return false;
    // The tokens issued before have ended with the old password.
    m_token = SocketCon->token();
    return true;
}

void TDM::Shutdown()
{
    m_lostHandlingOn = false;
    closeSocket();
    Terminate();
}

// Only asks for the end by signal, and only once, however many paths lead here.
void TDM::Terminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    emit terminateRequested();
}

// The connection is checked first, so a caller gets a plain error instead of a request on a closed
// socket.
bool TDM::Query(const QString &sql, const QVariantList &params, DataPacket *result, QString *error,
                const QString &provider)
{
    if (!SocketCon->isConnected()) {
        if (error)
            *error = QStringLiteral("not connected to the server");
        return false;
    }
    return SocketCon->open(provider, sql, params, result, error);
}

// As above, but paged: a nonzero page->cursor is left open on the server, and the caller has to
// read it to its end or close it.
bool TDM::Query(const QString &sql, const QVariantList &params, const ServerConnection::OpenOptions &options,
                DataPacket *result, ServerConnection::Page *page, QString *error, const QString &provider)
{
    if (!SocketCon->isConnected()) {
        if (error)
            *error = QStringLiteral("not connected to the server");
        return false;
    }
    return SocketCon->open(provider, sql, params, options, result, page, error);
}

// For statements without a result set, with the same refusal when not connected.
bool TDM::Exec(const QString &sql, const QVariantList &params, qint64 *rowsAffected, QString *error,
               const QString &provider)
{
    if (!SocketCon->isConnected()) {
        if (error)
            *error = QStringLiteral("not connected to the server");
        return false;
    }
    return SocketCon->exec(provider, sql, params, rowsAffected, error);
}
