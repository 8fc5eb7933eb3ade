/*
 * Loads one row of a table into the bound boxes, checks and saves it, then goes on to a new row.
 * On first show openRow() fetches the row by RecordKey or appends one, and loadBoxes() fills the
 * boxes. Save() runs the other way: storeBoxes() puts changed boxes into m_row, name and code are
 * checked, and post() and ApplyUpdates() send the row. Derived editors must bind() their boxes
 * before the first show, and supply defaults, scope and first box through overrides.
 */
#include "UBaseEdit.h"

#include "client/core/ClientValues.h"
#include "client/core/MoneyEdit.h"
#include "client/core/Prompts.h"
#include "client/core/RecordRoutines.h"
#include "client/core/SavePlan.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShowEvent>

namespace {

void message(const QString &code)
{
    if (golPub)
        golPub->ShowMsg(code, false);
}

bool isBlank(const QVariant &v)
{
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

} // namespace

// Empty strings switch a rule off: without a scope the values must be unique over the whole table,
// and without a codeMessage a blank code is accepted. A table not listed here gives back a default
// BaseEditSetup.
BaseEditSetup baseEditSetup(const QString &table)
{
    struct Known
    {
        const char *table, *code, *name, *nameMessage, *scope, *codeMessage;
    };
    static const Known known[] = {
        // A base-type entry is found and picked by its code as well: one without a code cannot be
        // told apart. Entries are unique within their category. An item is picked for a bill line by
        // its code: one without could never be sold.
        {"B_BaseType", "TID", "TName", "2005", "BType", "2133"},
        {"B_Goods", "G_ID", "G_Name", "2006", "", "2133"},
        {"B_VC", "VCID", "VCName", "2007", "", ""},
        {"B_Emp", "EID", "EName", "2008", "", ""},
    };
    BaseEditSetup setup;
    for (const Known &k : known)
        if (table.compare(QLatin1String(k.table), Qt::CaseInsensitive) == 0) {
            setup.table = QLatin1String(k.table);
            setup.keyField = table.compare(QLatin1String("B_Goods"), Qt::CaseInsensitive) == 0 ? QStringLiteral("AG_ID")
                                                                                             : QStringLiteral("Aut_ID");
            setup.codeField = QLatin1String(k.code);
            setup.nameField = QLatin1String(k.name);
            setup.nameMessage = QLatin1String(k.nameMessage);
            setup.scopeField = QLatin1String(k.scope);
            setup.codeMessage = QLatin1String(k.codeMessage);
        }
    return setup;
}

TFrmBaseEdit::TFrmBaseEdit(const BaseEditSetup &setup, QWidget *parent)
    : TFrmBase(parent)
    , m_setup(setup)
    , m_row(new TRemoteDataSet(DM, QStringLiteral("DPSQL1"), this))
{
    connect(ctrlEnter, &QAction::triggered, this, &TFrmBaseEdit::Save);
}

TFrmBaseEdit::~TFrmBaseEdit() = default;

void TFrmBaseEdit::bind(QWidget *box, const QString &field)
{
    m_bindings.append({box, field});
}

void TFrmBaseEdit::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored, and
    // must not load the row over what was typed. Loading waits for the first show because
    // RecordKey is set, and a derived openRow() can be reached, only after construction.
    if (m_opened || event->spontaneous())
        return;
    m_opened = true;
    openRow();
}

void TFrmBaseEdit::openRow()
{
    m_row->CommandText = QStringLiteral("select * from %1 where %2 = ?").arg(m_setup.table, m_setup.keyField);
    m_row->Params = {RecordKey};
    QString error;
    if (!m_row->Open(&error)) {
        client::ShowUnhandledError(error);
        return;
    }
    // -1 asks for a new row, and a key that finds nothing ends the same way. The query runs even
    // for -1, as appendRow() needs an active data set.
    if (RecordKey == -1 || m_row->isEmpty())
        appendRow();
    else
        loadBoxes();
}

bool TFrmBaseEdit::appendRow()
{
    if (!m_row->Active() || !m_row->append())
        return false;
    // Defaults come first, so that loadBoxes() shows them.
    setDefaults();
    loadBoxes();
    return true;
}

QVariant TFrmBaseEdit::boxValue(const QWidget *box) const
{
    QString text;
    if (const auto *money = qobject_cast<const MoneyEdit *>(box))
        return money->isEmpty() ? QVariant() : QVariant::fromValue(money->value());
    if (const auto *edit = qobject_cast<const QLineEdit *>(box))
        text = edit->text();
    else if (const auto *combo = qobject_cast<const QComboBox *>(box))
        text = combo->currentText();
    else if (const auto *memo = qobject_cast<const QPlainTextEdit *>(box))
        text = memo->toPlainText();
    else if (const auto *check = qobject_cast<const QCheckBox *>(box))
        return check->isChecked();
    // An empty box is an empty field, as a text box leaves it.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

void TFrmBaseEdit::loadBoxes()
{
    for (const Binding &b : std::as_const(m_bindings)) {
        const QVariant v = m_row->value(b.field);
        if (auto *money = qobject_cast<MoneyEdit *>(b.box)) {
            const QVariant c = coerceValue(v, FieldType::Currency);
            if (c.isValid() && !c.isNull())
                money->setValue(c.value<Currency>());
            else
                money->clearValue();
        } else if (auto *edit = qobject_cast<QLineEdit *>(b.box))
            edit->setText(client::asText(v));
        else if (auto *combo = qobject_cast<QComboBox *>(b.box)) {
            const QString text = client::asText(v);
            int i = combo->findText(text);
            // A stored value the fixed list lacks stays what it is rather than turning empty.
            if (i < 0 && !text.isEmpty() && !combo->isEditable()) {
                combo->addItem(text);
                i = combo->count() - 1;
            }
            // -1 leaves the box without a selection; an editable box still shows the stored text
            // through setEditText().
            combo->setCurrentIndex(i);
            if (combo->isEditable())
                combo->setEditText(text);
        } else if (auto *memo = qobject_cast<QPlainTextEdit *>(b.box))
            memo->setPlainText(client::asText(v));
        else if (auto *check = qobject_cast<QCheckBox *>(b.box))
            check->setChecked(client::asBool(v));
    }
}

bool TFrmBaseEdit::storeBoxes(QString *error)
{
    for (const Binding &b : std::as_const(m_bindings)) {
        const QVariant now = boxValue(b.box);
        const QVariant held = m_row->value(b.field);
        // Unchanged boxes are passed over, with null and empty text taken as the same, so a stored
        // row nobody touched stays in Browse and Save() sends nothing.
        if (sameValue(now, held) || (isBlank(now) && isBlank(held)))
            continue;
        if (m_row->state() == ClientDataSet::State::Browse && !m_row->edit()) {
            *error = m_row->errorString();
            return false;
        }
        if (!m_row->setValue(b.field, now)) {
            *error = QStringLiteral("%1: %2").arg(b.field, m_row->errorString());
            return false;
        }
    }
    return true;
}

bool TFrmBaseEdit::hasUnsavedChanges() const
{
    // The second test catches a row that was posted but not applied, as after a failed
    // ApplyUpdates(), so that the next Save() sends it again.
    return m_row->state() != ClientDataSet::State::Browse || m_row->hasChanges();
}

// Returns whether the question could be answered, and the answer itself in *used. Callers must
// look at the return value first; on false the error has been shown already.
bool TFrmBaseEdit::isUsed(const QString &field, const QVariant &value, bool *used)
{
    RecordRoutines routines(&DM->DBDitCon, [](const QString &sql, const QVariantList &params, DataPacket *result,
                                              QString *error) { return DM->Query(sql, params, result, error); });
    RecordRoutines::ValueCheck check;
    check.table = m_setup.table;
    check.field = field;
    check.value = value;
    check.keyField = m_setup.keyField;
    // A row not stored yet clashes with any row holding the value, a stored one with any other.
    if (m_row->rowStatus(m_row->currentRow()) != ClientDataSet::RowStatus::Inserted
        && m_row->state() != ClientDataSet::State::Insert)
        check.keyValue = m_row->value(m_setup.keyField);
    // Within a scope only rows with the same scope value count: the same code may stand under two
    // categories.
    if (!m_setup.scopeField.isEmpty()) {
        check.scopeField = m_setup.scopeField;
        check.scopeValue = scopeValue();
    }
    QString error;
    if (routines.ValueExists(check, used, &error))
        return true;
    client::ShowUnhandledError(error);
    return false;
}

// Returns true when the row passed every check and any change was stored. On false the boxes keep
// what was typed, so the operator can correct it and save again.
bool TFrmBaseEdit::Save()
{
    if (!m_row->Active() || m_row->currentRow() < 0)
        return false;
    // An amount that is no amount is said before anything else.
    if (!client::checkMoneyInputs(this))
        return false;
    QString error;
    if (!storeBoxes(&error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    // Read from m_row and not from the box, so this must follow storeBoxes().
    const QVariant name = m_row->value(m_setup.nameField);
    if (isBlank(name) || name.toString().trimmed().isEmpty()) {
        message(m_setup.nameMessage);
        return false;
    }
    bool used = false;
    if (!m_setup.codeField.isEmpty()) {
        const QVariant code = m_row->value(m_setup.codeField);
        if (!m_setup.codeMessage.isEmpty() && (isBlank(code) || code.toString().trimmed().isEmpty())) {
            message(m_setup.codeMessage);
            return false;
        }
        // A blank code is not compared, so several rows may go without one.
        if (!isBlank(code)) {
            if (!isUsed(m_setup.codeField, code, &used))
                return false;
            if (used) {
                message(QStringLiteral("3001"));
                return false;
            }
        }
    }
    if (!isUsed(m_setup.nameField, name, &used))
        return false;
    if (used) {
        message(QStringLiteral("3002"));
        return false;
    }
    // An unchanged row is not sent and brings no message 1029, but still counts as saved below:
    // rowSaved() runs and a new row follows.
    if (hasUnsavedChanges()) {
        // The pending edit is posted before ApplyUpdates() sends it. After an earlier failed
        // attempt the row may be posted already.
        if (m_row->state() != ClientDataSet::State::Browse && !m_row->post()) {
            client::ShowUnhandledError(m_row->errorString());
            return false;
        }
        const int errors = m_row->ApplyUpdates(&error);
        if (errors != 0) {
            if (!error.isEmpty())
                qWarning().noquote() << objectName() << "not saved:" << error;
            // Here the row may or may not have been stored, so it gets a text of its own instead
            // of message 1030.
            if (m_row->OutcomeUnknown())
                Prompts::information(client::saveOutcomeUnknownText(), this);
            else
                message(QStringLiteral("1030"));
            return false;
        }
        message(QStringLiteral("1029"));
    }
    rowSaved();
    // Continuous entry: the next new row at once.
    if (appendRow()) {
        // appendRow() has filled the boxes already; they are loaded again because prepareNext()
        // may change the row.
        prepareNext();
        loadBoxes();
    }
    if (QWidget *box = firstBox())
        box->setFocus();
    return true;
}
