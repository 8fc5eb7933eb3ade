#pragma once

#include <QDialog>

class QAction;
class QComboBox;

// The base of nearly every counter window: Enter moves to the next control (not in grids; on a
// focused button it presses the button), Escape
// closes a dialog (reject(), as its close button; a child window inside the main window stays), F1 help,
// Ctrl+F1 the caption editor, the caption pass when shown, and drop-down lists filled by their tag
// (888 a value list of S_Dit, 889 a base-type category within the station's branch scope, 890 a
// base-type category), the list's name being the widget's "hint".
//
// A derived window that reacts to showing calls TFrmBase::showEvent first. Its Tag (the function
// code it was opened for) is the dynamic property "tag".
class TFrmBase : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmBase(QWidget *parent = nullptr);
    ~TFrmBase() override;

    int Tag() const;
    void setTag(int tag);

    // On by default: the window sees key presses before its controls.
    void setKeyPreview(bool on) { m_keyPreview = on; }
    bool keyPreview() const { return m_keyPreview; }

    // Keys of every window; a derived window connects its own handler to triggered().
    QAction *Help = nullptr;        // F1
    QAction *ctrlF1 = nullptr;      // Ctrl+F1: caption editor
    QAction *ctrlEnter = nullptr;   // Ctrl+Enter, typically save
    QAction *ctrlP = nullptr;       // Ctrl+P, typically print
    QAction *CtrlN = nullptr;       // Ctrl+N, typically new record

    // The caption pass with the tagged lists; run when shown and after the caption editor.
    void ApplyLanguage();
    void FillComboFromDict(QComboBox *combo);
    void FillComboFromBranchTypes(QComboBox *combo);
    void FillComboFromBaseType(QComboBox *combo);
    // Ctrl+F1: the caption editor for this window's section, then the caption pass again.
    void EditCaptions();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillFromBaseType(QComboBox *combo, bool withinBranch);
    // The focus to the first input field that can take it (not a page tab).
    void focusFirstField();
    void focusNextControl();
    // Ctrl+Tab and its kin: the next (step 1) or previous (-1) page of the window's page control
    // that holds `from`, or of its first one; false when there is none to turn.
    bool turnPage(QWidget *from, int step);
    QAction *addKey(const QString &name, const QList<QKeySequence> &keys);

    bool m_keyPreview = true;
};
