#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

class QWidget;

namespace client {

// How the main window opens the window of a function code.
enum class OpenAs {
    Login,        // the operator login again (change of operator)
    Child,        // a child window inside the main window; one instance, brought to the front when open
    Modal,        // created, run modally with the code as its Tag, released
    OnTop,        // a free window that stays on top; one instance, no Tag
    MemberThen,   // the member search, then, when it found a member, the window for that member (both modal)
};

// What the report bar hands to the report window of a catalogue row (S_Rep).
struct ReportRequest
{
    int tag = 0;           // iTag
    QString frmName;       // FrmName
    QString name;          // RName: the window's caption
    QString rid;           // RID
    QString sql0;          // SQL0
    QString sDate;
    QString sWhere;
    QString sOrder;
    QString fdField;       // FDField

    // The request of a catalogue row, given the text of a column by its name (empty when missing).
    static ReportRequest of(int tag, const std::function<QString(const char *column)> &text);
};

// The windows of the function codes: code -> how it opens and the factory of its window. A code
// whose window does not exist yet opens the placeholder that says so. A window registers itself
// with one line in client/app/FunctionWindows.cpp, e.g.
//     table.provide(2001, [](QWidget *parent) -> QWidget * { return new TFrmBType(parent); });
class FunctionTable
{
public:
    using Factory = std::function<QWidget *(QWidget *parent)>;
    // The window of a member-bound function, for the member's P_VIP.Aut_ID (its MemberKey).
    using MemberFactory = std::function<QWidget *(QWidget *parent, qint64 memberKey)>;
    // The member search of MemberThen codes: true with the member's key when one was found;
    // `tag` is the code it runs for.
    using MemberSearch = std::function<bool(QWidget *parent, int tag, qint64 *memberKey)>;
    using ReportFactory = std::function<QWidget *(QWidget *parent, const ReportRequest &request)>;

    struct Entry
    {
        int code = 0;
        OpenAs how = OpenAs::Child;
        QString name;              // the window's object name: finds an open one again, names placeholders
        Factory create;            // null: the placeholder
        MemberFactory forMember;   // MemberThen: the window after the search; null: the placeholder
    };

    // Every function code of the main window with how it opens, all on placeholders.
    static FunctionTable codes();
    // codes() with every window built so far registered; defined with the windows in client/app.
    static FunctionTable standard();

    void add(const Entry &entry);
    // The window for a code of the table; ignored for a code the table does not have.
    void provide(int code, Factory factory);
    void provideForMember(int code, MemberFactory factory);

    const Entry *find(int code) const;
    QList<int> allCodes() const { return m_entries.keys(); }

    // Member search for MemberThen codes; null: a placeholder that finds nobody.
    MemberSearch memberSearch;
    // The report window (object name "FrmRep") and the report designer (modal); null: placeholders.
    ReportFactory reportWindow;
    Factory reportDesigner;

private:
    QMap<int, Entry> m_entries;
};

} // namespace client
