/*
 * Keeps, for each function code, how its window opens and the factories that create it, and packs
 * report catalogue rows into requests. The fixed entries are laid down first without factories;
 * windows then register theirs, and a lookup hands out the entry to act on. Registration must
 * follow the entry, as a factory for an unknown code is dropped silently.
 */
#include "FunctionTable.h"

namespace client {

FunctionTable FunctionTable::codes()
{
    FunctionTable t;
    t.add({1001, OpenAs::Login, QStringLiteral("FrmBaseLogin"), {}, {}});
    t.add({1002, OpenAs::Modal, QStringLiteral("FrmBaseEditPWD"), {}, {}});
    t.add({1003, OpenAs::Modal, QStringLiteral("FrmSysOption"), {}, {}});
    t.add({1004, OpenAs::Modal, QStringLiteral("FrmRight"), {}, {}});
    t.add({2001, OpenAs::Child, QStringLiteral("FrmBType"), {}, {}});
    t.add({2002, OpenAs::Child, QStringLiteral("FrmBaseGoods"), {}, {}});
    t.add({2003, OpenAs::Child, QStringLiteral("FrmBaseVC"), {}, {}});
    t.add({2004, OpenAs::Child, QStringLiteral("FrmBaseEmp"), {}, {}});
    t.add({2005, OpenAs::Child, QStringLiteral("FrmBaseVIP"), {}, {}});
    t.add({2006, OpenAs::Modal, QStringLiteral("FrmBaseVIPUpgrade"), {}, {}});
    t.add({2007, OpenAs::Modal, QStringLiteral("FrmBaseVIPCalc"), {}, {}});
    t.add({3002, OpenAs::Child, QStringLiteral("FrmBaseSale"), {}, {}});
    t.add({3003, OpenAs::MemberThen, QStringLiteral("FrmBaseVIPDHRecord"), {}, {}});
    t.add({3004, OpenAs::MemberThen, QStringLiteral("FrmBaseVIPRecord"), {}, {}});
    t.add({3005, OpenAs::MemberThen, QStringLiteral("FrmBaseVIPMoney"), {}, {}});
    t.add({3006, OpenAs::OnTop, QStringLiteral("FrmBaseVIPAlter"), {}, {}});
    t.add({3007, OpenAs::Modal, QStringLiteral("FrmBaseVIPMoneyPL"), {}, {}});
    t.add({3008, OpenAs::Modal, QStringLiteral("FrmBasePosBC"), {}, {}});
    return t;
}

// An entry with a code already present replaces the earlier one, its factories included.
void FunctionTable::add(const Entry &entry)
{
    m_entries.insert(entry.code, entry);
}

// Changes the factory alone; the name and the way of opening stay. A second call replaces the
// first.
void FunctionTable::provide(int code, Factory factory)
{
    auto it = m_entries.find(code);
    if (it != m_entries.end())
        it->create = std::move(factory);
}

void FunctionTable::provideForMember(int code, MemberFactory factory)
{
    auto it = m_entries.find(code);
    if (it != m_entries.end())
        it->forMember = std::move(factory);
}

// The result points into the map, so do not keep it across changes to the table or beyond its
// life.
const FunctionTable::Entry *FunctionTable::find(int code) const
{
    auto it = m_entries.constFind(code);
    return it == m_entries.constEnd() ? nullptr : &*it;
}

// Columns are fetched through the callback, so the request does not depend on how the row is
// stored.
ReportRequest ReportRequest::of(int tag, const std::function<QString(const char *column)> &text)
{
    ReportRequest request;
    request.tag = tag;
    request.frmName = text("FrmName");
    request.name = text("RName");
    request.rid = text("RID");
    request.sql0 = text("SQL0");
    request.sDate = text("sDate");
    request.sWhere = text("sWhere");
    request.sOrder = text("sOrder");
    request.fdField = text("FDField");
    return request;
}

} // namespace client
