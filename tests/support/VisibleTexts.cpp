/*
 * Collects the captions that a window shows and picks out those an operator should not meet.
 * visibleTexts() walks the widget tree and returns the texts as they are, empty ones included;
 * foreignTexts() then judges each by the window's object names and by hasForeignWord().
 * writtenBackNames() looks for object names used as captions in the language files instead of on a
 * window. Each result carries the place it came from, so that a failing test can name it.
 */
#include "support/VisibleTexts.h"

#include "common/IniFile.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QToolBox>
#include <QTreeView>
#include <QWidget>

namespace {

QString whereOf(const QObject *o)
{
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
}

QString plain(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Without this, the tag and attribute names of "<font color=red>" would count as foreign
    // words.
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

void addMenu(const QMenu *menu, QList<VisibleText> *out)
{
    // A submenu is listed twice, by its action's text and again by its title when the recursion
    // enters it.
    out->append({whereOf(menu), menu->title()});
    for (QAction *a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        out->append({whereOf(a), a->text()});
        if (a->menu())
            addMenu(a->menu(), out);
    }
}

} // namespace

QList<VisibleText> visibleTexts(QWidget *window)
{
    QList<VisibleText> out;
    out.append({whereOf(window), window->windowTitle()});
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : std::as_const(widgets)) {
        // isVisibleTo() asks whether the widget would show if the window did, so the window itself
        // need not be on screen. Child dialogs and popup menus are windows of their own and are
        // skipped; menus are reached through the menu bar below.
        if (!w->isVisibleTo(window) || w->isWindow())
            continue;
        const QString where = whereOf(w);
        // The first type that matches decides which text is read. Line edits give only their
        // placeholder, because their content is data and not a caption.
        if (auto *l = qobject_cast<QLabel *>(w))
            out.append({where, plain(l->text())});
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            out.append({where, b->text()});
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            out.append({where, g->title()});
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            out.append({where, e->placeholderText()});
        else if (auto *t = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < t->count(); ++i)
                if (t->isTabVisible(i))
                    out.append({where, t->tabText(i)});
        } else if (auto *box = qobject_cast<QToolBox *>(w)) {
            for (int i = 0; i < box->count(); ++i)
                out.append({where, box->itemText(i)});
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            // The text of an editable box can be the operator's own input, so it is left out.
            if (!c->isEditable())
                out.append({where, c->currentText()});
        } else if (auto *bar = qobject_cast<QMenuBar *>(w)) {
            for (QAction *a : bar->actions())
                if (a->isVisible() && a->menu())
                    addMenu(a->menu(), &out);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            // Column titles of the visible columns.
            QHeaderView *header = nullptr;
            if (auto *table = qobject_cast<QTableView *>(view))
                header = table->horizontalHeader();
            else if (auto *tree = qobject_cast<QTreeView *>(view))
                header = tree->header();
            // Columns are counted by the model's index, which is also what isSectionHidden()
            // expects, so columns that were moved still match their titles.
            if (view->model() && header && header->isVisibleTo(window))
                for (int c = 0; c < view->model()->columnCount(); ++c)
                    if (!header->isSectionHidden(c))
                        out.append({where, view->model()->headerData(c, Qt::Horizontal).toString()});
        }
        if (!w->toolTip().isEmpty())
            out.append({where, plain(w->toolTip())});
    }
    return out;
}

QStringList foreignTexts(QWidget *window, const QStringList &allowed)
{
    QSet<QString> names;
    // Takes in all descendants, not just widgets, so the name of an action counts as well.
    for (const QObject *o : window->findChildren<QObject *>())
        if (!o->objectName().isEmpty())
            names.insert(o->objectName());
    names.insert(window->objectName());
    QStringList bad;
    for (const VisibleText &v : visibleTexts(window)) {
        QString text = v.text;
        // Removes the mnemonic mark, so that "&Save" is compared as "Save". The message below
        // still quotes the text as it was.
        text.remove(QLatin1Char('&'));
        text = text.trimmed();
        if (text.isEmpty())
            continue;
        // Comes before the word check, so a caption equal to an object name is reported even if
        // its words are allowed or too short to count.
        if (names.contains(text)) {
            bad << v.where + QStringLiteral(": ") + v.text;
            continue;
        }
        if (hasForeignWord(text, allowed))
            bad << v.where + QStringLiteral(": ") + v.text;
    }
    return bad;
}

bool hasForeignWord(const QString &text, const QStringList &allowed)
{
    static const QRegularExpression address(QStringLiteral(R"((https?://|www\.)\S+|\S+@\S+\.\S+)"));
    // The look-around makes a match span a whole run of letters: "F2" has only one letter and
    // passes, while "ABC123" yields "ABC".
    static const QRegularExpression word(QStringLiteral(R"((?<![A-Za-z])[A-Za-z]{2,}(?![A-Za-z]))"));
    QString rest = text;
    rest.remove(address);
    // Phrases go first, since the loop below compares single words. With "QM" and "Socket Server"
    // allowed, "QM Socket Server 2" shrinks to "QM" and "2" and passes. The comparison is
    // case-sensitive.
    for (const QString &phrase : allowed)
        if (phrase.contains(u' '))
            rest.remove(phrase);
    for (auto it = word.globalMatch(rest); it.hasNext();)
        if (!allowed.contains(it.next().captured()))
            return true;
    return false;
}

QStringList writtenBackNames(const QString &shopFile, const QString &shippedFile)
{
    const IniFile shop(shopFile);
    const IniFile shipped(shippedFile);
    QStringList out;
    for (const QString &section : shop.sections()) {
        for (const QString &key : shop.keys(section)) {
            // Both conditions are needed: a shop entry with a real caption is fine, and so is a
            // shipped key that reads as its own name. "Label3=Label3" is listed only if the
            // shipped file has no Label3 in that section.
            if (!shipped.contains(section, key) && shop.value(section, key) == key)
                out << QStringLiteral("[%1] %2").arg(section, key);
        }
    }
    return out;
}
