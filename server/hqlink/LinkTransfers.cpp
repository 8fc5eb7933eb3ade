/*
 * Maps transfer names to the methods that do the work, and button captions to lists of those
 * names. A caller can take a list from group() and pass each name to run(), which hands it to the
 * engine or to the fixed transfers; both work on the same link. The strings are the only tie
 * between the three functions, so a renamed transfer must change in names(), run() and group()
 * alike.
 */
#include "LinkTransfers.h"

#include "HeadquartersLink.h"

// m_fixed is handed m_engine, so the engine must stay declared before it in the class: members are
// built in order of declaration, whatever this list says.
LinkTransfers::LinkTransfers(HeadquartersLink &link)
    : m_link(link)
    , m_engine(link)
    , m_fixed(link, m_engine)
{
}

const QStringList &LinkTransfers::names()
{
    static const QStringList all = {
        QStringLiteral("DownloadBaseData"), QStringLiteral("DownloadSecondKind"), QStringLiteral("DownloadDistributionBills"),
        QStringLiteral("DownloadIncomingTransfers"), QStringLiteral("DownloadOutgoingTransfers"), QStringLiteral("UploadRequisitions"),
        QStringLiteral("UploadAcceptance"), QStringLiteral("UploadBranchStock"), QStringLiteral("UploadBillFlow"),
        QStringLiteral("UploadRetailData"), QStringLiteral("UploadMemberChanges"), QStringLiteral("DownloadPointsRules"),
        QStringLiteral("DownloadMemberHistory"), QStringLiteral("SyncStoredValue"), QStringLiteral("DownloadStoredValueRules")};
    return all;
}

// Names match exactly, in case too. The result is that of the transfer itself; an unknown name
// gives the same false as a transfer that stopped short, so a caller cannot tell the two apart.
bool LinkTransfers::run(const QString &name)
{
    if (name == QLatin1String("DownloadBaseData"))
        return m_engine.DownloadBaseData();
    if (name == QLatin1String("DownloadSecondKind"))
        return m_engine.DownloadSecondKind();
    if (name == QLatin1String("DownloadDistributionBills"))
        return m_fixed.DownloadDistributionBills();
    if (name == QLatin1String("DownloadIncomingTransfers"))
        return m_fixed.DownloadIncomingTransfers();
    if (name == QLatin1String("DownloadOutgoingTransfers"))
        return m_fixed.DownloadOutgoingTransfers();
    if (name == QLatin1String("UploadRequisitions"))
        return m_fixed.UploadRequisitions();
    if (name == QLatin1String("UploadAcceptance"))
        return m_fixed.UploadAcceptance();
    if (name == QLatin1String("UploadBranchStock"))
        return m_fixed.UploadBranchStock();
    if (name == QLatin1String("UploadBillFlow"))
        return m_fixed.UploadBillFlow();
    if (name == QLatin1String("UploadRetailData"))
        return m_fixed.UploadRetailData();
    if (name == QLatin1String("UploadMemberChanges"))
        return m_fixed.UploadMemberChanges();
    if (name == QLatin1String("DownloadPointsRules"))
        return m_fixed.DownloadPointsRules();
    if (name == QLatin1String("DownloadMemberHistory"))
        return m_fixed.DownloadMemberHistory();
    if (name == QLatin1String("SyncStoredValue"))
        return m_fixed.SyncStoredValue();
    if (name == QLatin1String("DownloadStoredValueRules"))
        return m_fixed.DownloadStoredValueRules();
    return false;
}

// UploadMemberChanges stands first in both groups that have it, so the branch's own member edits
// are sent before the downloads run. Each name listed here must be one that run() knows.
QStringList LinkTransfers::group(const QString &caption)
{
    if (caption == QStringLiteral("下载基础数据"))
        return {QStringLiteral("UploadMemberChanges"), QStringLiteral("DownloadBaseData"), QStringLiteral("DownloadSecondKind")};
    if (caption == QStringLiteral("下载会员历史"))
        return {QStringLiteral("UploadMemberChanges"), QStringLiteral("DownloadPointsRules"), QStringLiteral("DownloadMemberHistory"),
                QStringLiteral("DownloadStoredValueRules")};
    if (caption == QStringLiteral("下载配送数据"))
        return {QStringLiteral("DownloadDistributionBills"), QStringLiteral("DownloadIncomingTransfers"),
                QStringLiteral("DownloadOutgoingTransfers")};
    if (caption == QStringLiteral("上传配送数据"))
        return {QStringLiteral("UploadRequisitions"), QStringLiteral("UploadAcceptance")};
    if (caption == QStringLiteral("上传销售数据"))
        return {QStringLiteral("UploadBillFlow"), QStringLiteral("UploadRetailData"), QStringLiteral("SyncStoredValue")};
    if (caption == QStringLiteral("上传库存数据"))
        return {QStringLiteral("UploadBranchStock")};
    return {};
}
