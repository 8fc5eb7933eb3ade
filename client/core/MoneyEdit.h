#pragma once

#include "MoneyInput.h"

#include <QLineEdit>
#include <QPalette>

#include <optional>

// The counter's one money input. Every field that takes money, an amount or points uses it.
//
// What the operator types is what is stored, or it is refused with a message: no keystroke is
// dropped or guessed at. Full-width digits, point and signs become their plain forms as they are
// typed. A text that is not an amount the field takes is marked at once (tint and tooltip with
// the reason) and refused by check() when the window saves. The rules are MoneyInput's.
//
// Two decimals are shown, four are kept: a value set by setValue() and not typed over is given
// back exactly, though the field shows it rounded to two decimals while it has no focus (with
// focus it shows every decimal the value has).
//
// Use:
//   In a form, promote a QLineEdit to MoneyEdit (header "client/core/MoneyEdit.h"); the properties
//   decimals, required and negativeAllowed can be set there. In code:
//     ui->edtBCMoney->setDecimals(0);          // whole numbers: a fraction is refused at save
//     ui->edtBCMoney->setRequired(true);       // empty is refused; otherwise empty reads as 0
//     edit->setRange(Currency::fromInt(-999), Currency::fromInt(999));
//   On save, before anything else:
//     if (!client::checkMoneyInputs(this)) return;   // or edit->check(): message, focus, false
//     const Currency amount = edit->value();
//   A field bound with member::FieldBinder is read and shown through value()/setValue().
class MoneyEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals)
    Q_PROPERTY(bool required READ required WRITE setRequired)
    Q_PROPERTY(bool negativeAllowed READ negativeAllowed WRITE setNegativeAllowed)
public:
    explicit MoneyEdit(QWidget *parent = nullptr);

    // 0 to 4 decimals taken (default 4); 0 takes whole numbers only.
    void setDecimals(int decimals);
    int decimals() const { return m_rules.decimals(); }
    void setRequired(bool required);
    bool required() const { return m_rules.required(); }
    // Default 0 to MoneyInput::defaultMaximum().
    void setRange(const Currency &minimum, const Currency &maximum);
    Currency minimum() const { return m_rules.minimum(); }
    Currency maximum() const { return m_rules.maximum(); }
    // Shorthand for a range from minus the maximum to the maximum (on) or from 0 (off).
    void setNegativeAllowed(bool allowed);
    bool negativeAllowed() const { return m_rules.minimum() < Currency(); }
    const MoneyInput &rules() const { return m_rules; }

    // Shows the amount (two decimals) and keeps it exactly.
    void setValue(const Currency &value);
    // Empties the field (no amount).
    void clearValue();
    // The amount as the field stands, or the refusal: what check() would decide, without a message.
    MoneyInput::Reading reading() const;
    // The amount; 0 when the field is empty or refused (check first where that matters).
    Currency value() const;
    bool isEmpty() const { return reading().empty; }
    bool isAcceptable() const { return reading().ok(); }

    // The message a refusal shows, naming the field by its label (the QLabel whose buddy it is,
    // or the "caption" property); empty when the field is acceptable.
    QString refusalText() const;
    // True when the field is acceptable. Otherwise shows refusalText() through Prompts, puts the
    // focus in the field with its text selected, and returns false.
    bool check(QWidget *messageParent = nullptr);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showAmount(const QString &text);
    void updateMark();
    QString fieldName() const;

    MoneyInput m_rules;
    std::optional<Currency> m_kept;   // the value set, while its text is untouched
    QString m_keptText;
    bool m_marked = false;
    QPalette m_ownPalette;
};

namespace client {

// Checks every enabled and visible money input under `root`, in focus order: the first refused
// one shows its message and gets the focus. True when all are acceptable.
bool checkMoneyInputs(QWidget *root);

} // namespace client
