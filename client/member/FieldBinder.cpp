/*
 * Ties the widgets of a window to the fields of a data set, in both directions. A widget takes
 * part when it carries a dataField property at construction; its change signals then go through
 * onUserChange() into the row, while load() and setValue() bring row values back through show().
 * The two ways share m_loading, raised while widgets are filled so that the signals this sets off
 * are not taken for input. Nothing here listens to the data set, so load() has to be called when
 * another row is to be shown.
 */
#include "FieldBinder.h"

#include "client/core/MoneyEdit.h"
#include "common/ClientDataSet.h"
#include "common/Currency.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace member {

namespace {

// A cleared box is stored as null, not as an empty string.
QVariant emptyAsNull(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Such a combo box stores the data of the chosen entry instead of its text.
bool storesItemData(const QComboBox *combo)
{
    return combo->property("storesItemData").toBool();
}

} // namespace

// The search goes through all levels below root, but only once: a widget added or given its
// dataField later is not bound.
FieldBinder::FieldBinder(ClientDataSet *dataSet, QWidget *root, QObject *parent)
    : QObject(parent)
    , m_dataSet(dataSet)
{
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (fieldOf(w).isEmpty())
            continue;
        m_widgets.append(w);
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // textEdited, like activated and clicked below, comes only from the user.
            // editTextChanged, dateChanged and textChanged also fire when code sets the value,
            // which is why onUserChange() needs m_loading.
            connect(edit, &QLineEdit::textEdited, this, [this, w] { onUserChange(w); });
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            connect(combo, &QComboBox::activated, this, [this, w] { onUserChange(w); });
            if (combo->isEditable())
                connect(combo, &QComboBox::editTextChanged, this, [this, w] { onUserChange(w); });
        } else if (auto *date = qobject_cast<QDateEdit *>(w)) {
            // A date edit shows this text in place of its minimum date, and an empty one turns
            // that off. The blank makes the minimum date look like no date, which is how show()
            // and widgetValue() use it.
            if (date->specialValueText().isEmpty())
                date->setSpecialValueText(QStringLiteral(" "));
            connect(date, &QDateEdit::dateChanged, this, [this, w] { onUserChange(w); });
        } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
            connect(check, &QCheckBox::clicked, this, [this, w] { onUserChange(w); });
        } else if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
            connect(text, &QPlainTextEdit::textChanged, this, [this, w] { onUserChange(w); });
        }
    }
}

QString FieldBinder::fieldOf(const QObject *widget)
{
    return widget ? widget->property("dataField").toString() : QString();
}

// A negative `decimals` leaves an amount in its plain form. A date with time shows its date only.
QString FieldBinder::displayText(const QVariant &value, int decimals)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.userType() == qMetaTypeId<Currency>()) {
        const Currency c = value.value<Currency>();
        return decimals >= 0 ? c.toString(decimals) : c.toPlainString();
    }
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd"));
    return value.toString();
}

QWidget *FieldBinder::widget(const QString &field) const
{
    // When two widgets carry the same field, the first one found is returned, and only that one is
    // refreshed by setValue().
    for (QWidget *w : m_widgets)
        if (fieldOf(w).compare(field, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

QList<QWidget *> FieldBinder::widgets() const
{
    return m_widgets;
}

void FieldBinder::applyFieldSizes()
{
    for (QWidget *w : m_widgets) {
        auto *edit = qobject_cast<QLineEdit *>(w);
        const int index = m_dataSet->fieldIndex(fieldOf(w));
        if (!edit || index < 0)
            continue;
        const FieldDef &f = m_dataSet->fields().at(index);
        // Only text fields limit the typing, as the size of other types is no count of characters.
        // The data set must know its fields by now; an unknown one is passed over.
        if ((f.type == FieldType::String || f.type == FieldType::Memo) && f.size > 0)
            edit->setMaxLength(f.size);
    }
}

void FieldBinder::load()
{
    // The former state is put back rather than false, so a call made while widgets are already
    // being filled does not end the guard early.
    const bool wasLoading = m_loading;
    m_loading = true;
    const bool hasRow = !m_dataSet->isEmpty();
    for (QWidget *w : m_widgets)
        show(w, hasRow ? m_dataSet->value(fieldOf(w)) : QVariant());
    m_loading = wasLoading;
}

void FieldBinder::show(QWidget *w, const QVariant &value)
{
    const QVariant decimals = w->property("decimals");
    // Tried before the plain line edit, so that an amount goes in by setValue(). A value that does
    // not parse empties the box.
    if (auto *money = qobject_cast<MoneyEdit *>(w)) {
        std::optional<Currency> amount;
        if (value.userType() == qMetaTypeId<Currency>())
            amount = value.value<Currency>();
        else if (value.isValid() && !value.isNull())
            amount = Currency::parse(value.toString());
        if (amount)
            money->setValue(*amount);
        else
            money->clearValue();
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        const QString format = w->property("dateFormat").toString();
        if (!format.isEmpty() && value.typeId() == QMetaType::QDateTime)
            edit->setText(value.toDateTime().toString(format));
        else
            edit->setText(displayText(value, decimals.isValid() ? decimals.toInt() : -1));
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        const QString text = displayText(value, -1);
        if (storesItemData(combo)) {
            // No value, or one not in the list: the entry without data (or none).
            const int index = value.isValid() && !value.isNull() ? combo->findData(value.toInt()) : -1;
            combo->setCurrentIndex(index >= 0 ? index : combo->findData(QVariant()));
        } else if (combo->isEditable()) {
            combo->setEditText(text);
        } else {
            int index = text.isEmpty() ? -1 : combo->findText(text);
            // A stored value that is no longer in the list is still shown as it is.
            if (index < 0 && !text.isEmpty()) {
                combo->addItem(text);
                index = combo->count() - 1;
            }
            combo->setCurrentIndex(index);
        }
    } else if (auto *date = qobject_cast<QDateEdit *>(w)) {
        // A null value gives an invalid date and so the minimum date, which shows as blank.
        const QDate d = value.toDateTime().date();
        date->setDate(d.isValid() ? d : date->minimumDate());
    } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
        check->setChecked(value.isValid() && !value.isNull() && value.toBool());
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
        text->setPlainText(displayText(value, -1));
    }
}

QVariant FieldBinder::widgetValue(QWidget *w) const
{
    // A field the data set does not know is read as text.
    const int index = m_dataSet->fieldIndex(fieldOf(w));
    const FieldType type = index >= 0 ? m_dataSet->fields().at(index).type : FieldType::String;
    if (auto *money = qobject_cast<MoneyEdit *>(w)) {
        // A refused text leaves no amount in the row; the window's save refuses it with its message.
        const MoneyInput::Reading r = money->reading();
        return r.ok() && !r.empty ? QVariant::fromValue(r.value) : QVariant();
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        const QString text = edit->text().trimmed();
        if (type == FieldType::Currency) {
            const auto amount = Currency::parse(text);
            return amount ? QVariant::fromValue(*amount) : QVariant();
        }
        // Text fields keep the spaces as typed; for other types the trimmed text counts, so " 12 "
        // is stored as "12".
        return type == FieldType::String || type == FieldType::Memo ? emptyAsNull(edit->text()) : emptyAsNull(text);
    }
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        if (storesItemData(combo)) {
            const QVariant data = combo->currentData();
            return data.isValid() ? data : QVariant();
        }
        return emptyAsNull(combo->currentText());
    }
    if (auto *date = qobject_cast<QDateEdit *>(w)) {
        // The counterpart of show(): the minimum date means none and is stored as null, so that
        // day itself cannot be entered.
        if (date->date() == date->minimumDate())
            return QVariant();
        return QDateTime(date->date(), QTime(0, 0));
    }
    if (auto *check = qobject_cast<QCheckBox *>(w))
        return check->isChecked();
    if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
        QString t = text->toPlainText();
        // A plain text edit has no length limit of its own, so the text is cut to the field size
        // here. The widget goes on showing all that was typed.
        if (index >= 0 && m_dataSet->fields().at(index).size > 0)
            t.truncate(m_dataSet->fields().at(index).size);
        return emptyAsNull(t);
    }
    return {};
}

void FieldBinder::onUserChange(QWidget *w)
{
    if (m_loading || m_readOnly || m_dataSet->isEmpty())
        return;
    const QString field = fieldOf(w);
    // The first change to a row in Browse opens it for editing. If that is refused, nothing is
    // stored and edited() is not sent.
    if (m_dataSet->state() == ClientDataSet::State::Browse && !m_dataSet->edit())
        return;
    m_dataSet->setValue(field, widgetValue(w));
    emit edited(field);
}

// For values set by code: it works while the widgets are read-only and does not send edited().
// False means that the row was not changed.
bool FieldBinder::setValue(const QString &field, const QVariant &value)
{
    if (m_dataSet->isEmpty())
        return false;
    if (m_dataSet->state() == ClientDataSet::State::Browse && !m_dataSet->edit())
        return false;
    if (!m_dataSet->setValue(field, value))
        return false;
    if (QWidget *w = widget(field)) {
        const bool wasLoading = m_loading;
        m_loading = true;
        // Shows what the data set now holds, not the argument, so a value it adapted appears as
        // stored. Without m_loading a date or plain text widget would write it back a second time.
        show(w, m_dataSet->value(field));
        m_loading = wasLoading;
    }
    return true;
}

void FieldBinder::setReadOnly(bool readOnly)
{
    // Kept as well as set on the widgets, because onUserChange() drops changes by it.
    m_readOnly = readOnly;
    for (QWidget *w : m_widgets) {
        // Line edits and plain text stay readable and can be copied from, while other widgets are
        // disabled. A line edit marked shownOnly remains locked when the rest is opened.
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->setReadOnly(readOnly || w->property("shownOnly").toBool());
        else if (auto *text = qobject_cast<QPlainTextEdit *>(w))
            text->setReadOnly(readOnly);
        else
            w->setEnabled(!readOnly);
    }
}

} // namespace member
