#include "UBase.h"

#include "Captions.h"
#include "ClientValues.h"
#include "Prompts.h"
#include "ShellOpen.h"
#include "UDM.h"
#include "ULanguageEdit.h"
#include "UnhandledError.h"
#include "UVodAdoPublic.h"

#include "common/Books.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
const QString BranchCategory = QStringLiteral("分店资料");

bool isEnter(const QKeyEvent *event)
{
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

// A refill (the caption pass runs again after Ctrl+F1) keeps what the list showed: a list that
// fell back to its first entry would have that entry stored by the next save.
void restoreChoice(QComboBox *combo, const QString &kept, bool hadChoice)
{
    if (combo->isEditable()) {
        combo->setEditText(kept);
        return;
    }
    if (!hadChoice)
        return;
    combo->setCurrentIndex(combo->findText(kept));
}

bool inGrid(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractItemView *>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

// A push or tool button: Enter on it presses it, as the mouse would. A check box or a radio button
// is a field like any other: Enter moves on.
QAbstractButton *pressableButton(QWidget *widget)
{
    auto *button = qobject_cast<QAbstractButton *>(widget);
    if (!button || qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button))
        return nullptr;
    return button;
}

// The widget that takes the focus when `w` is given it (an editable combo box's or a spin box's
// own edit hands it to the box).
QWidget *focusTarget(QWidget *w)
{
    while (w->focusProxy())
        w = w->focusProxy();
    return w;
}

// Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp turn a window's pages: +1 forward, -1 back, 0
// for any other key.
int pageStep(const QKeyEvent *event)
{
    if ((event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != Qt::ControlModifier)
        return 0;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Tab:
        return shift ? -1 : 1;
    case Qt::Key_Backtab:
        return -1;
    case Qt::Key_PageDown:
        return shift ? 0 : 1;
    case Qt::Key_PageUp:
        return shift ? 0 : -1;
    default:
        return 0;
    }
}

// The innermost base-form window holding `widget`: that form alone answers its keys.
const TFrmBase *owningForm(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const auto *form = qobject_cast<const TFrmBase *>(w))
            return form;
    }
    return nullptr;
}
}

TFrmBase::TFrmBase(QWidget *parent)
    : QDialog(parent)
{
    Help = addKey(QStringLiteral("Help"), {QKeySequence(Qt::Key_F1)});
    ctrlF1 = addKey(QStringLiteral("ctrlF1"), {QKeySequence(Qt::CTRL | Qt::Key_F1)});
    ctrlEnter = addKey(QStringLiteral("ctrlEnter"),
                       {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    ctrlP = addKey(QStringLiteral("ctrlP"), {QKeySequence(Qt::CTRL | Qt::Key_P)});
    CtrlN = addKey(QStringLiteral("CtrlN"), {QKeySequence(Qt::CTRL | Qt::Key_N)});

    connect(Help, &QAction::triggered, this, [this] { client::showHelp(this); });
    connect(ctrlF1, &QAction::triggered, this, &TFrmBase::EditCaptions);

    qApp->installEventFilter(this);
}

TFrmBase::~TFrmBase()
{
    // glibc keeps what a window freed (a list of thousands of rows, a report's groups) for the
    // process; once the window has gone the free pages go back to the system.
    static bool queued = false;
    if (queued || !QCoreApplication::instance())
        return;
    queued = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        queued = false;
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    });
}

QAction *TFrmBase::addKey(const QString &name, const QList<QKeySequence> &keys)
{
    auto *action = new QAction(this);
    action->setObjectName(name);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    return action;
}

int TFrmBase::Tag() const
{
    return client::tagOf(this);
}

void TFrmBase::setTag(int tag)
{
    client::setTag(this, tag);
}

void TFrmBase::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    ApplyLanguage();
    // A window opens ready for typing, not on its page tabs; a derived window that chooses its
    // own field sets it after this.
    QWidget *focus = focusWidget();
    if (!focus || qobject_cast<QTabBar *>(focus) || qobject_cast<QTabWidget *>(focus))
        focusFirstField();
}

void TFrmBase::focusFirstField()
{
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !w->isEnabled() || !w->isVisibleTo(this) || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (w->focusProxy() || owningForm(w) != this)
            continue;
        const bool field = qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)
                        || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QTextEdit *>(w)
                        || qobject_cast<QPlainTextEdit *>(w);
        if (field && !(qobject_cast<QLineEdit *>(w) && static_cast<QLineEdit *>(w)->isReadOnly())) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void TFrmBase::ApplyLanguage()
{
    if (!golPub)
        return;
    client::ApplyLanguage(this, *golPub, client::CaptionScope::BaseForm, [this](QComboBox *combo) {
        switch (client::tagOf(combo)) {
        case 888:
            FillComboFromDict(combo);
            break;
        case 889:
            FillComboFromBranchTypes(combo);
            break;
        case 890:
            FillComboFromBaseType(combo);
            break;
        }
    });
}

void TFrmBase::FillComboFromDict(QComboBox *combo)
{
    const QString keep = combo->currentText();
    const bool hadChoice = combo->currentIndex() >= 0;
    combo->clear();
    if (!DM || !DM->CDS_Dit)
        return;
    TRemoteDataSet *dit = DM->CDS_Dit;
    const int nameCol = dit->fieldIndex(QStringLiteral("FieldName"));
    const int titleCol = dit->fieldIndex(QStringLiteral("FieldTitle"));
    if (nameCol < 0 || titleCol < 0)
        return;
    const QString list = client::hintOf(combo);
    // Every user of the cached lists picks its own rows; a filter another one left is dropped.
    dit->clearFilter();
    // A card type none of the books' rules knows is never offered, whatever the list holds.
    const bool cardTypes = list == QLatin1String("VIPtype");
    for (int row = 0; row < dit->rowCount(); ++row) {
        const QString title = client::asText(dit->valueAt(row, titleCol));
        if (client::asText(dit->valueAt(row, nameCol)) == list && (!cardTypes || books::isCardType(title)))
            combo->addItem(title);
    }
    restoreChoice(combo, keep, hadChoice);
}

void TFrmBase::FillComboFromBranchTypes(QComboBox *combo)
{
    fillFromBaseType(combo, true);
}

void TFrmBase::FillComboFromBaseType(QComboBox *combo)
{
    fillFromBaseType(combo, false);
}

void TFrmBase::fillFromBaseType(QComboBox *combo, bool withinBranch)
{
    const QString keep = combo->currentText();
    const bool hadChoice = combo->currentIndex() >= 0;
    combo->clear();
    if (!DM || !DM->CDB_BaseType)
        return;
    const QString category = client::hintOf(combo);
    TRemoteDataSet *types = DM->CDB_BaseType;
    types->Close();
    if (withinBranch && category == BranchCategory && golPub && !golPub->BranchFilter.isEmpty()) {
        types->CommandText = QStringLiteral("select * from B_BaseType where BType=? and TName=? order by Aut_ID");
        types->Params = {category, golPub->BranchFilter};
    } else {
        types->CommandText = QStringLiteral("select * from B_BaseType where BType=? order by Aut_ID");
        types->Params = {category};
    }
    QString error;
    if (!types->Open(&error)) {
        client::ShowUnhandledError(error);
        return;
    }
    const int nameCol = types->fieldIndex(QStringLiteral("TName"));
    for (int row = 0; nameCol >= 0 && row < types->rowCount(); ++row)
        combo->addItem(client::asText(types->valueAt(row, nameCol)));
    restoreChoice(combo, keep, hadChoice);
}

void TFrmBase::EditCaptions()
{
    if (!golPub)
        return;
    TFrmLanguageEdit editor(*golPub, objectName(), this);
    Prompts::run(&editor);
    ApplyLanguage();
}

void TFrmBase::keyPressEvent(QKeyEvent *event)
{
    // Enter is the focus move, never a default button. Escape closes a window of its own (a dialog)
    // as its close button does, and never a child window inside the main window, where it would
    // close the list behind the operator's back.
    if (isEnter(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (isWindow())
            reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFrmBase::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    // Once per key press: when it reaches the focused control first.
    if (!widget || widget != QApplication::focusWidget() || !(widget == this || isAncestorOf(widget))
        || owningForm(widget) != this)
        return QDialog::eventFilter(watched, event);
    // A date box that shows "no date" has no part for Tab to walk and would keep it for ever.
    if (auto *date = qobject_cast<QDateTimeEdit *>(widget); date && !date->specialValueText().isEmpty()
        && date->dateTime() == date->minimumDateTime()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool back = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ShiftModifier);
        if (back || (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier)) {
            focusNextPrevChild(!back);
            return true;
        }
    }
    // The window's own pages, also inside the main window, where Ctrl+Tab would change windows.
    if (const int step = pageStep(static_cast<QKeyEvent *>(event))) {
        if (turnPage(widget, step))
            return true;
        return QDialog::eventFilter(watched, event);
    }
    if (!isEnter(static_cast<QKeyEvent *>(event)))
        return QDialog::eventFilter(watched, event);
    // Enter on a focused button presses it, also in a window that reads its keys itself: the
    // operator who tabbed to "确定" means it.
    if (QAbstractButton *button = pressableButton(widget)) {
        if (button->isEnabled())
            button->click();
        return true;
    }
    if (!m_keyPreview)
        return QDialog::eventFilter(watched, event);
    if (!inGrid(widget)) {
        // Posted, so the focused control still gets its Enter.
        QTimer::singleShot(0, this, [this] { focusNextControl(); });
    }
    return false;
}

bool TFrmBase::turnPage(QWidget *from, int step)
{
    // The page control the focus is on, else the window's first one shown.
    QTabWidget *pages = nullptr;
    for (QWidget *w = from; w && w != this && !pages; w = w->parentWidget())
        pages = qobject_cast<QTabWidget *>(w);
    if (!pages) {
        for (QTabWidget *t : findChildren<QTabWidget *>()) {
            if (t->isVisibleTo(this) && owningForm(t) == this) {
                pages = t;
                break;
            }
        }
    }
    if (!pages || pages->count() < 2)
        return false;
    int index = pages->currentIndex();
    for (int n = 0; n < pages->count(); ++n) {
        index = (index + step + pages->count()) % pages->count();
        if (pages->isTabEnabled(index) && pages->isTabVisible(index))
            break;
    }
    pages->setCurrentIndex(index);
    // The keys go on in the page shown: its first field, or its tab when it has none.
    QWidget *page = pages->currentWidget();
    for (QWidget *w = page ? page->nextInFocusChain() : nullptr; w && page && page->isAncestorOf(w); w = w->nextInFocusChain()) {
        if (w->isEnabled() && w->isVisibleTo(this) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    pages->tabBar()->setFocus(Qt::TabFocusReason);
    return true;
}

void TFrmBase::focusNextControl()
{
    QWidget *current = QApplication::focusWidget();
    if (!current || !(current == this || isAncestorOf(current)))
        return;
    auto takes = [&](QWidget *w) {
        return w != this && isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this);
    };
    // The next field, passing over buttons and page tabs that stand between fields (a photo's
    // "文件" is pressed on purpose, not by typing on); after the last field, the next control, which is the button
    // that ends the form. A box's own inner edit is part of the box, not the next control.
    for (QWidget *w = current->nextInFocusChain(); w && w != current && w != this; w = w->nextInFocusChain()) {
        if (current->isAncestorOf(w) || focusTarget(w) == current)
            continue;
        if (takes(w) && !pressableButton(w) && !qobject_cast<QTabBar *>(w)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    for (QWidget *w = current->nextInFocusChain(); w && w != current; w = w->nextInFocusChain()) {
        if (current->isAncestorOf(w) || focusTarget(w) == current)
            continue;
        if (takes(w)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}
