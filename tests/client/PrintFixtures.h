/*
 * Builds fixed in-memory records for printing tests: data packets, company details, a handover
 * text and widgets that stand in for the printing windows. A packet names its fields first, and
 * its row values follow by position. The make...Caller functions hang these packets under a widget
 * as named datasets. Keys and amounts agree between several of the packets, so a change in one
 * usually calls for a change in another.
 */
#pragma once

// Data the printing windows hand to their templates: a three-line bill, a member, a top-up
// movement and a shift, shaped like the rows those windows hold.

#include "client/printing/PrintTemplateExpr.h"
#include "client/printing/PrintTemplateSession.h"
#include "common/ClientDataSet.h"
#include "common/Currency.h"

#include <QDateTime>
#include <QWidget>

namespace fixtures {

// The size is passed for text fields only; the other types keep 0.
inline FieldDef field(const QString &name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

// The parse result is dereferenced unchecked, so the text has to be a valid amount. Amounts start
// as text and not as floating-point literals, which keeps 12.45 exact.
inline QVariant money(const char *text) { return QVariant::fromValue(*Currency::parse(QString::fromLatin1(text))); }
// Text that does not follow this pattern exactly gives an invalid date-time and no error.
inline QDateTime at(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Three garments: 20.00 + 91.00 + 12.45 = 123.45.
inline DataPacket billLines()
{
    DataPacket p;
    // Values are matched to these 24 fields by position alone, so a field added or moved here
    // needs the same change in the row built by the line lambda below.
    p.fields = {field("YID", FieldType::String, 50), field("G_Name", FieldType::String, 100),
                field("CColor", FieldType::String, 50), field("CH", FieldType::String, 50),
                field("Amount", FieldType::Currency), field("YPrice", FieldType::Currency),
                field("DisCount", FieldType::Currency), field("Total", FieldType::Currency),
                field("YDate", FieldType::DateTime), field("EndDate", FieldType::DateTime),
                field("isPay", FieldType::Boolean), field("MRemark", FieldType::String, 50),
                field("VIPName", FieldType::String, 50), field("P_VIP", FieldType::String, 50),
                field("VIPType", FieldType::String, 50), field("VIPMoney", FieldType::Currency),
                field("Operator", FieldType::String, 10), field("EName", FieldType::String, 50),
                field("DEFD", FieldType::String, 50), field("PArea", FieldType::String, 100),
                field("MarkName", FieldType::String, 100), field("EFD", FieldType::String, 50),
                field("Contraint", FieldType::String, 255), field("JRecord", FieldType::Currency)};
    // The due time is exactly seven days after the bill was made.
    const QDateTime made = at("2024-05-06 10:30:00");
    const QDateTime due = at("2024-05-13 10:30:00");
    // Only the garment's name, colour, tag and figures differ from line to line; number, dates,
    // member and staff are repeated on each row. The total is passed in and not calculated, so it
    // has to be kept equal to amount times price by hand, as in 2 x 45.5 = 91.
    auto line = [&](const QString &name, const QString &colour, const QString &tag, const char *amount,
                    const char *price, const char *total) {
        return Row{QStringLiteral("YW240506001"), name, colour, tag, money(amount), money(price), money("1"),
                   money(total), made, due, false, QStringLiteral("加急"), QStringLiteral("张三"),
                   QStringLiteral("V0001"), QStringLiteral("储值卡"), money("500"), QStringLiteral("李四"),
                   QStringLiteral("王五"), QStringLiteral("13800000000"), QStringLiteral("袖口污渍"),
                   QStringLiteral("无"), QStringLiteral("总店"), QStringLiteral("腰带"), money("2")};
    };
    // Three lines but four pieces (1 + 2 + 1), so counting rows and summing Amount give different
    // results.
    p.rows = {line(QStringLiteral("衬衫"), QStringLiteral("白"), QStringLiteral("A01"), "1", "20", "20"),
              line(QStringLiteral("西装"), QStringLiteral("黑"), QStringLiteral("A02"), "2", "45.5", "91"),
              line(QStringLiteral("羽绒服"), QStringLiteral("红"), QStringLiteral("A03"), "1", "12.45", "12.45")};
    return p;
}

inline DataPacket member()
{
    DataPacket p;
    // The same member as on the bill, V0001, but with a balance of 600 where the bill lines carry
    // 500, so a value taken from the wrong dataset shows up.
    p.fields = {field("Aut_ID", FieldType::AutoInc), field("P_VIP", FieldType::String, 20),
                field("VIPName", FieldType::String, 20), field("VIPType", FieldType::String, 50),
                field("VIPClass", FieldType::String, 50), field("VIPMoney", FieldType::Currency),
                field("VIPNoRecord", FieldType::Currency), field("VIPMobile", FieldType::String, 50),
                field("EFD", FieldType::String, 50)};
    p.rows = {Row{qint64(7), QStringLiteral("V0001"), QStringLiteral("张三"), QStringLiteral("储值卡"),
                  QStringLiteral("金卡"), money("600"), money("12.5"), QStringLiteral("13800000000"),
                  QStringLiteral("总店")}};
    return p;
}

inline DataPacket topUp()
{
    DataPacket p;
    // The movement fits the other fixtures: 500 before plus 100 paid makes the 600 that member()
    // holds, PAut_ID 7 is that member's Aut_ID, and BCAut_ID 1 is the Aut_ID in shift().
    p.fields = {field("Aut_ID", FieldType::AutoInc), field("PAut_ID", FieldType::Integer),
                field("P_VIP", FieldType::String, 50), field("P_Date", FieldType::DateTime),
                field("VIPMoney", FieldType::Currency), field("P_Money", FieldType::Currency),
                field("TotalMoney", FieldType::Currency), field("PRemark", FieldType::String, 100),
                field("EFD", FieldType::String, 50), field("Operator", FieldType::String, 10),
                field("PYID", FieldType::String, 20), field("PMemo", FieldType::String, 100),
                field("SJMoney", FieldType::Currency), field("BCAut_ID", FieldType::Integer)};
    p.rows = {Row{qint64(3), qint64(7), QStringLiteral("V0001"), at("2024-05-06 09:15:00"), money("500"),
                  money("100"), money("600"), QStringLiteral("现金充值"), QStringLiteral("总店"),
                  QStringLiteral("李四"), QStringLiteral("CZ240506001"), QString(), money("100"), qint64(1)}};
    return p;
}

inline DataPacket points()
{
    DataPacket p;
    // Fields without any row: a dataset that is open and knows its columns but has nothing to
    // print.
    p.fields = {field("Aut_ID", FieldType::AutoInc), field("PYID", FieldType::String, 20),
                field("P_VIP", FieldType::String, 50), field("P_Record", FieldType::Currency),
                field("VIPRecord", FieldType::Currency)};
    return p;
}

inline DataPacket shift()
{
    DataPacket p;
    // uAut_ID is a text field, so its value is the string "2", unlike the numeric Aut_ID beside
    // it.
    p.fields = {field("Aut_ID", FieldType::AutoInc), field("POSBC", FieldType::String, 50),
                field("Operator", FieldType::String, 10), field("BeginDate", FieldType::DateTime),
                field("EndDate", FieldType::DateTime), field("NetMac", FieldType::String, 50),
                field("MoneyTotal", FieldType::Currency), field("BCMoney", FieldType::Currency),
                field("uAut_ID", FieldType::String, 50), field("isJB", FieldType::Boolean)};
    p.rows = {Row{qint64(1), QStringLiteral("早班"), QStringLiteral("李四"), at("2024-05-06 08:00:00"),
                  at("2024-05-06 17:00:00"), QStringLiteral("00:11:22:33:44:55"), money("723.45"), money("200"),
                  QStringLiteral("2"), true}};
    return p;
}

inline QString handoverText()
{
    // Written out in full and not composed from shift(), so shift number, name, operator, both
    // times and the amounts 200.00 and 723.45 have to be changed in both places. There is no line
    // break after the last line.
    return QStringLiteral("---------------------------------------\n班次号:  1\n班次:  早班\n备用金:  200.00\n"
                          "开班时间:  2024-05-06 08:00:00\n操作员:  李四\n"
                          "---------------------------------------\n交班时间:  2024-05-06 17:00:00\n"
                          "---------------------------------------\n消费单数:  3\n充值单数:  1\n"
                          "---------------------------------------\n实际现金:  723.45");
}

inline ClientDataSet *addDataSet(QWidget *caller, const QString &name, const DataPacket &packet)
{
    // The caller becomes the parent and deletes the dataset with itself. The object name is what
    // the dataset can be found by, so it has to be set to the name the templates use.
    auto *ds = new ClientDataSet(caller);
    ds->setObjectName(name);
    ds->setData(packet);
    return ds;
}

inline PrintCompany company()
{
    PrintCompany c;
    // The two names differ on purpose, so printing one in place of the other is noticed.
    c.name = QStringLiteral("岚渡洗衣总店");
    c.addr = QStringLiteral("江城路 18 号");
    c.tel = QStringLiteral("0571-88886666");
    c.name1 = QStringLiteral("岚渡洗衣江城店");
    return c;
}

// The windows that print, with their datasets in their own order.
inline void makeTopUpCaller(QWidget *w)
{
    w->setWindowTitle(QStringLiteral("会员充值"));
    // The order of these calls is the order of the widget's children. TCD is the member here but
    // the garment lines in the bill window, so the name alone does not tell what a dataset holds.
    addDataSet(w, QStringLiteral("TCD"), member());
    addDataSet(w, QStringLiteral("CDMoney"), topUp());
    addDataSet(w, QStringLiteral("CDRecord"), points());
}

inline void makeBillCaller(QWidget *w)
{
    w->setWindowTitle(QStringLiteral("洗衣单"));
    addDataSet(w, QStringLiteral("TCD"), billLines());
    addDataSet(w, QStringLiteral("CDVIP"), member());
    // Two datasets with one column and no rows stand beside the filled ones, so looking through
    // the caller's datasets also meets empty ones.
    addDataSet(w, QStringLiteral("CDEmp"), DataPacket{{field("EID", FieldType::String, 50)}, {}});
    addDataSet(w, QStringLiteral("CDSQL"), DataPacket{{field("Aut_ID", FieldType::Integer)}, {}});
}

inline void makeShiftCaller(QWidget *w)
{
    w->setWindowTitle(QStringLiteral("交班"));
    addDataSet(w, QStringLiteral("CDBC"), shift());
    // TCD holds a single count here, the same 3 that handoverText() gives as its number of sales,
    // and it comes second, after the shift.
    addDataSet(w, QStringLiteral("TCD"), DataPacket{{field("C", FieldType::Integer)}, {Row{qint64(3)}}});
}

} // namespace fixtures
