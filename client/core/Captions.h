#pragma once

#include <QString>

#include <functional>

class QComboBox;
class QObject;
class QTabBar;
class QWidget;
class TVodAdoPublic;

// Window captions from "language.cs": one section per window (its object name), key "caption"
// for the window, the object name of each widget for its text.
namespace client {

enum class CaptionScope {
    BaseForm,     // windows of the base form: also fills tagged combo boxes
    MainWindow,   // the main window: also the section texts of its button bar
};

// The caption pass over `window` and the widgets, menus and actions it owns (not those of windows
// nested in it), in creation order. Normal mode: texts are read (a missing key shows the object
// name and is added to the file). A widget with the dynamic property "noCaption" set keeps its text
// (status panels and other texts the program sets itself). Capture mode (pub.CaptureMode): the window's own texts are
// written instead and nothing is applied. `fillCombo` gets the combo boxes with a list tag.
void ApplyLanguage(QWidget *window, const TVodAdoPublic &pub, CaptionScope scope = CaptionScope::BaseForm,
                   const std::function<void(QComboBox *)> &fillCombo = {});

// Tabs that follow a section of "language.cs": the current tab texts are offered to the file
// (key = object name + index), then the tabs are rebuilt, one per key of the section in file order.
void ApplyTabCaptions(QTabBar *tabs, const QString &section, const TVodAdoPublic &pub);

// The Tag and the hint of a widget, set in Designer as the dynamic properties "tag" and "hint".
int tagOf(const QObject *object);
void setTag(QObject *object, int tag);
QString hintOf(const QObject *object);
void setHint(QObject *object, const QString &hint);

} // namespace client
