#pragma once

// A counter logged in to a real QMServer on loopback over a temporary shop, for the member windows:
// the session, the data module, the value lists, the receipt template, a shift of this operator.

#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"
#include "support/TestServer.h"

#include "client/core/LoginStep.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/member/MemberValues.h"
#include "common/Currency.h"
#include "common/SqliteDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QWidget>

#include <memory>

struct CounterFixture
{
    TestServer server;
    std::unique_ptr<ClientFolder> folder;
    std::unique_ptr<TVodAdoPublic> pub;
    std::unique_ptr<TDM> dm;
    SqliteDb shop;   // the server's database, for setting up and checking

    // Call from initTestCase; false with the reason in *error.
    bool start(QString *error)
    {
        if (!server.start(error) || !shop.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, error))
            return false;
        folder = std::make_unique<ClientFolder>(ClientFolder::CodesAsTexts);
        folder->setServer(server.port());
        const QString receipt = QStringLiteral("rep/883005/充值小票.frf");
        QDir().mkpath(QFileInfo(folder->file(receipt)).path());
        QDir().mkpath(folder->file(QStringLiteral("VIPimage")));
        if (!QFile::copy(QStringLiteral(QM_APP_DIR "/") + receipt, folder->file(receipt))) {
            *error = QStringLiteral("no shipped receipt template");
            return false;
        }
        pub = std::make_unique<TVodAdoPublic>(folder->path());
        pub->netMac = [] { return QStringLiteral("TEST-STATION"); };
        dm = std::make_unique<TDM>(pub.get());
        {
            ScriptedPrompts quiet;
            if (!dm->ConnectServer()) {
                *error = QStringLiteral("cannot connect");
                return false;
            }
        }
        if (!dm->Login(server.adminUser(), server.adminPassword(), error))
            return false;
        client::takeOperator(*dm, *pub);
        if (!dm->CDS_Dit->Open(error))
            return false;
        resetSession();
        return true;
    }

    void stop()
    {
        dm.reset();
        pub.reset();
        folder.reset();
        shop.close();
    }

    // A shift open on this station by this operator, members give their numbers, no points by top-up.
    void resetSession()
    {
        pub->comSKType = 1;
        pub->BCAut_ID = int(openShift());
        pub->BCuAut_ID = pub->UserAut_ID;
        pub->CHRecordType = 0;
        pub->RecordMoney = 1;
        pub->F_ID = QStringLiteral("总店");
        pub->BranchFilter.clear();
    }

    // This station's open shift (opened by this operator when there is none): its key.
    qint64 openShift()
    {
        const QVariant open = value(QStringLiteral("select Aut_ID from D_PosBC where NetMac = 'TEST-STATION' and isJB = 0"));
        if (open.isValid())
            return open.toLongLong();
        run(QStringLiteral("insert into D_PosBC (POSBC, Operator, BeginDate, NetMac, uAut_ID, isJB) "
                           "values ('早班', ?, '2026-01-05 08:00:00', 'TEST-STATION', ?, 0)"),
            {pub->U_Name, QString::number(pub->UserAut_ID)});
        return value(QStringLiteral("select Aut_ID from D_PosBC where NetMac = 'TEST-STATION' and isJB = 0")).toLongLong();
    }

    // The open shift handed over, as another station's window would do it.
    void handOverShift()
    {
        run(QStringLiteral("update D_PosBC set isJB = 1, EndDate = '2026-01-05 18:00:00' where NetMac = 'TEST-STATION' and isJB = 0"));
    }

    bool run(const QString &sql, const QVariantList &params = {})
    {
        QString error;
        if (!shop.exec(sql, params, nullptr, &error)) {
            qWarning().noquote() << sql << error;
            return false;
        }
        return true;
    }

    QVariant value(const QString &sql, const QVariantList &params = {})
    {
        DataPacket p;
        QString error;
        if (!shop.query(sql, params, &p, &error) || p.rows.isEmpty()) {
            if (!error.isEmpty())
                qWarning().noquote() << sql << error;
            return {};
        }
        return p.rows.first().value(0);
    }

    qint64 count(const QString &sql, const QVariantList &params = {})
    {
        return value(QStringLiteral("select count(*) from (%1)").arg(sql), params).toLongLong();
    }

    Currency money(const QString &sql, const QVariantList &params = {})
    {
        const QVariant v = coerceValue(value(sql, params), FieldType::Currency);
        return v.isValid() ? v.value<Currency>() : Currency::fromRaw(-1);
    }

    // A card with the columns the counter reads; more columns through `more`.
    qint64 addMember(const QString &number, const QString &type = member::StoredValueCard, const QString &balance = QStringLiteral("0"),
                     const QString &status = member::StatusInUse, const QVariantMap &more = {})
    {
        if (!run(QStringLiteral("insert into P_VIP (P_VIP, VIPType, VIPStatus, VIPMoney, VIPRecord, VIPNoRecord, VIPClass, EFD) "
                                "values (?, ?, ?, ?, 0, 0, ?, ?)"),
                 {number, type, status, QVariant::fromValue(*Currency::parse(balance)), QStringLiteral("普通会员"),
                  QStringLiteral("总店")}))
            return -1;
        const qint64 key = value(QStringLiteral("select Aut_ID from P_VIP where P_VIP = ?"), {number}).toLongLong();
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            run(QStringLiteral("update P_VIP set %1 = ? where Aut_ID = ?").arg(it.key()), {it.value(), key});
        return key;
    }
};

template <typename T>
T *child(const QWidget *window, const char *name)
{
    T *c = window->findChild<T *>(QLatin1String(name));
    if (!c)
        qWarning("no child %s", name);
    return c;
}
