/*
 * Puts the texts of a language file on a window's widgets, or in capture mode offers the widgets'
 * texts to that file. ApplyLanguage() gathers the window's objects with collect(), picks a branch
 * by class and passes each text through one Pass, which decides between reading and offering. The
 * window's object name is the section, and object names form the keys. ApplyTabCaptions() instead
 * rebuilds a tab bar from the keys of a section. The tag and hint helpers store values as
 * properties on the objects.
 */
#include "Captions.h"

#include "UVodAdoPublic.h"

#include "common/IniFile.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>

namespace client {
namespace {

const QString CaptionFile = QStringLiteral("language.cs");

bool isOwnName(const QString &name)
{
    // An unnamed object has no key to look up, and Qt gives its own internal widgets names that
    // begin with "qt_".
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// A nested form is a window of its own with its own section.
bool isNestedWindow(const QObject *object, const QWidget *window)
{
    // A menu is a popup and so counts as a window for Qt; without this exception collect() would
    // drop menus together with the actions they own.
    if (object == window || qobject_cast<const QMenu *>(object))
        return false;
    const auto *w = qobject_cast<const QWidget *>(object);
    return w && (w->isWindow() || qobject_cast<const QDialog *>(w) || qobject_cast<const QMainWindow *>(w));
}

// Widgets whose children are their own inner parts (a tab bar's scroll buttons, a spin box's edit).
bool hasInnerParts(const QObject *object)
{
    return qobject_cast<const QTabBar *>(object) || qobject_cast<const QComboBox *>(object)
        || qobject_cast<const QAbstractSpinBox *>(object) || qobject_cast<const QAbstractItemView *>(object)
        || qobject_cast<const QLineEdit *>(object) || qobject_cast<const QTextEdit *>(object)
        || qobject_cast<const QPlainTextEdit *>(object) || qobject_cast<const QCalendarWidget *>(object);
}

void collect(QObject *parent, const QWidget *window, QList<QObject *> *out)
{
    // A nested window is left out with its whole subtree, while a widget with inner parts is
    // listed itself but not entered. Parents come before their children.
    for (QObject *child : parent->children()) {
        if (isNestedWindow(child, window))
            continue;
        out->append(child);
        if (!hasInnerParts(child))
            collect(child, window, out);
    }
}

// An action counts once a menu, menu bar or tool bar holds it; one attached to nothing, or only to
// other widgets, gets no caption.
bool isMenuItem(const QAction *action)
{
    for (const QObject *o : action->associatedObjects()) {
        if (qobject_cast<const QMenu *>(o) || qobject_cast<const QMenuBar *>(o) || qobject_cast<const QToolBar *>(o))
            return true;
    }
    return false;
}

// Such buttons are captioned by their group under an indexed key, so the button branch has to pass
// them over.
bool inNamedGroup(const QAbstractButton *button)
{
    const QButtonGroup *group = button->group();
    return group && isOwnName(group->objectName());
}

class Pass
{
public:
    // The mode is copied once, so a pass cannot switch between reading and offering halfway. The
    // settings object is held by reference and must outlive the pass.
    Pass(const TVodAdoPublic &pub, const QString &section)
        : m_pub(pub), m_section(section), m_capture(pub.CaptureMode)
    {
    }

    // Normal mode: the file's text for the key. Capture mode: offers the current text and keeps it.
    QString text(const QString &key, const QString &current) const
    {
        if (m_capture) {
            m_pub.AddIniTextIfMissing(CaptionFile, m_section, key, current);
            return current;
        }
        return m_pub.ReadIniText(CaptionFile, m_section, key);
    }

    bool capture() const { return m_capture; }

private:
    const TVodAdoPublic &m_pub;
    QString m_section;
    bool m_capture;
};

} // namespace

void ApplyLanguage(QWidget *window, const TVodAdoPublic &pub, CaptionScope scope,
                   const std::function<void(QComboBox *)> &fillCombo)
{
    if (!window)
        return;
    const QString section = window->objectName();
    Pass pass(pub, section);

    // The window's caption: always written in capture mode, so a redesigned caption is taken up.
    if (pass.capture())
        pub.WriteIniText(CaptionFile, section, QStringLiteral("caption"), window->windowTitle());
    else
        window->setWindowTitle(pub.ReadIniText(CaptionFile, section, QStringLiteral("caption")));

    // The list is complete before any text changes, so children that appear meanwhile do not
    // disturb the loop. It holds plain pointers, so fillCombo must not delete objects of this
    // window.
    QList<QObject *> objects;
    collect(window, window, &objects);
    for (QObject *object : objects) {
        const QString name = object->objectName();
        if (!isOwnName(name) || object->property("noCaption").toBool())
            continue;

        if (auto *combo = qobject_cast<QComboBox *>(object)) {
            const int tag = tagOf(combo);
            // Combo boxes get no caption, only a refill by the caller, in both modes. fillCombo is
            // tested because calling an empty std::function throws.
            if (scope == CaptionScope::BaseForm && fillCombo && (tag == 888 || tag == 889 || tag == 890))
                fillCombo(combo);
        } else if (auto *label = qobject_cast<QLabel *>(object)) {
            // A picture has no caption.
            if (!label->pixmap().isNull() || label->movie())
                continue;
            const QString t = pass.text(name, label->text());
            if (!pass.capture())
                label->setText(t);
        } else if (auto *button = qobject_cast<QAbstractButton *>(object)) {
            const auto *tool = qobject_cast<QToolButton *>(button);
            // A tool button with a default action shows that action's text, so the text is handled
            // in the action branch.
            if ((tool && tool->defaultAction()) || inNamedGroup(button))
                continue;
            const QString t = pass.text(name, button->text());
            if (!pass.capture())
                button->setText(t);
        } else if (auto *group = qobject_cast<QButtonGroup *>(object)) {
            // The key is the group's name plus the button's position: a group "grp" with two
            // buttons uses "grp0" and "grp1". Changing the order of the buttons therefore moves
            // the texts.
            const QList<QAbstractButton *> items = group->buttons();
            for (int i = 0; i < items.size(); ++i) {
                const QString t = pass.text(name + QString::number(i), items.at(i)->text());
                if (!pass.capture())
                    items.at(i)->setText(t);
            }
        } else if (auto *box = qobject_cast<QGroupBox *>(object)) {
            const QString t = pass.text(name, box->title());
            if (!pass.capture())
                box->setTitle(t);
        } else if (auto *tabs = qobject_cast<QTabWidget *>(object)) {
            for (int i = 0; i < tabs->count(); ++i) {
                // The page's object name is the key rather than its index, so pages can be
                // reordered without touching the file.
                const QString page = tabs->widget(i)->objectName();
                if (!isOwnName(page))
                    continue;
                const QString t = pass.text(page, tabs->tabText(i));
                if (!pass.capture())
                    tabs->setTabText(i, t);
            }
        } else if (auto *toolBox = qobject_cast<QToolBox *>(object)) {
            if (scope != CaptionScope::MainWindow)
                continue;
            for (int i = 0; i < toolBox->count(); ++i) {
                // Page 0 of a tool box named "box" has the key "boxSections0".
                const QString t = pass.text(name + QStringLiteral("Sections") + QString::number(i), toolBox->itemText(i));
                if (!pass.capture())
                    toolBox->setItemText(i, t);
            }
        } else if (auto *dock = qobject_cast<QDockWidget *>(object)) {
            if (scope != CaptionScope::BaseForm)
                continue;
            const QString t = pass.text(name, dock->windowTitle());
            if (!pass.capture())
                dock->setWindowTitle(t);
        } else if (auto *menu = qobject_cast<QMenu *>(object)) {
            const QString t = pass.text(name, menu->title());
            if (!pass.capture())
                menu->setTitle(t);
        } else if (auto *action = qobject_cast<QAction *>(object)) {
            if (!isMenuItem(action))
                continue;
            const QString t = pass.text(name, action->text());
            if (!pass.capture())
                action->setText(t);
        }
    }
}

void ApplyTabCaptions(QTabBar *tabs, const QString &section, const TVodAdoPublic &pub)
{
    if (!tabs)
        return;
    // The existing tabs are offered first, since the bar is emptied below and refilled from the
    // section alone. A bar "tab" with two tabs offers "tab0" and "tab1".
    for (int i = 0; i < tabs->count(); ++i)
        pub.AddIniTextIfMissing(CaptionFile, section, tabs->objectName() + QString::number(i), tabs->tabText(i));
    const IniFile file(pub.filePath(CaptionFile));
    const QStringList keys = file.keys(section);
    const int current = tabs->currentIndex();
    // Removing and adding tabs would emit currentChanged along the way. Listeners hear nothing of
    // the rebuild, so a caller that depends on the current tab must refresh by itself.
    const QSignalBlocker quiet(tabs);
    while (tabs->count() > 0)
        tabs->removeTab(tabs->count() - 1);
    // Each tab knows its key: the name may change, the key stays.
    for (const QString &key : keys)
        tabs->setTabData(tabs->addTab(file.value(section, key)), key);
    // The tab that was chosen stays chosen while it is there.
    if (current >= 0 && current < tabs->count())
        tabs->setCurrentIndex(current);
}

int tagOf(const QObject *object)
{
    // An object without the property reads as 0, as a null pointer does, so callers cannot tell a
    // missing tag from a tag of 0.
    return object ? object->property("tag").toInt() : 0;
}

void setTag(QObject *object, int tag)
{
    if (object)
        object->setProperty("tag", tag);
}

QString hintOf(const QObject *object)
{
    // A missing hint and a null object both give an empty string.
    return object ? object->property("hint").toString() : QString();
}

void setHint(QObject *object, const QString &hint)
{
    if (object)
        object->setProperty("hint", hint);
}

} // namespace client
