#include "MoneyEdit.h"

#include "Prompts.h"
#include "UVodAdoPublic.h"

#include <QFocusEvent>
#include <QLabel>
#include <QValidator>

namespace {

// Turns full-width characters into plain ones as they are typed and never refuses a keystroke:
// a refused text stays on screen, marked, until the operator mends it.
class MoneyValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        input = MoneyInput::normalized(input);
        return Acceptable;
    }
};

// The texts of the codes as shipped, for a field used before a session exists.
QString shippedText(MoneyInput::Refusal refusal)
{
    switch (refusal) {
    case MoneyInput::Refusal::None: return {};
    case MoneyInput::Refusal::Empty: return QStringLiteral("请输入%1！");
    case MoneyInput::Refusal::NotANumber: return QStringLiteral("%1只能输入数字，例如 100.50！");
    case MoneyInput::Refusal::NotAWholeNumber: return QStringLiteral("%1只能输入整数，例如 100！");
    case MoneyInput::Refusal::Fraction: return QStringLiteral("%1只能输入整数，不能有小数！");
    case MoneyInput::Refusal::TooManyDecimals: return QStringLiteral("%1最多只能有%2位小数！");
    case MoneyInput::Refusal::BelowMinimum: return QStringLiteral("%1不能小于%2！");
    case MoneyInput::Refusal::AboveMaximum: return QStringLiteral("%1不能大于%2！");
    }
    return {};
}

} // namespace

MoneyEdit::MoneyEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setValidator(new MoneyValidator(this));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for any amount the rules take, and for what was mistyped so it can be seen and mended.
    setMaxLength(40);
    connect(this, &QLineEdit::textChanged, this, [this] { updateMark(); });
}

void MoneyEdit::setDecimals(int decimals)
{
    m_rules.setDecimals(decimals);
    updateMark();
}

void MoneyEdit::setRequired(bool required)
{
    m_rules.setRequired(required);
    updateMark();
}

void MoneyEdit::setRange(const Currency &minimum, const Currency &maximum)
{
    m_rules.setRange(minimum, maximum);
    updateMark();
}

void MoneyEdit::setNegativeAllowed(bool allowed)
{
    const Currency top = m_rules.maximum();
    setRange(allowed ? -top : Currency(), top);
}

void MoneyEdit::setValue(const Currency &value)
{
    m_kept = value;
    showAmount(hasFocus() ? MoneyInput::editText(value) : MoneyInput::displayText(value));
}

void MoneyEdit::clearValue()
{
    m_kept.reset();
    showAmount(QString());
}

void MoneyEdit::showAmount(const QString &text)
{
    m_keptText = text;
    if (QLineEdit::text() != text)
        setText(text);
    updateMark();
}

MoneyInput::Reading MoneyEdit::reading() const
{
    // A value the window set and the operator left alone is given back as it was: the rules are
    // for what is typed.
    if (m_kept && text() == m_keptText) {
        MoneyInput::Reading r;
        r.value = *m_kept;
        return r;
    }
    return m_rules.read(text());
}

Currency MoneyEdit::value() const
{
    const MoneyInput::Reading r = reading();
    return r.ok() ? r.value : Currency();
}

QString MoneyEdit::fieldName() const
{
    QString name = property("caption").toString();
    if (name.isEmpty() && window()) {
        for (const QLabel *label : window()->findChildren<QLabel *>()) {
            if (label->buddy() == this) {
                name = label->text();
                break;
            }
        }
    }
    name.remove(QLatin1Char('&'));
    while (!name.isEmpty() && (name.endsWith(u':') || name.endsWith(u'：') || name.endsWith(u'*') || name.endsWith(u' ')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("金额") : name;
}

QString MoneyEdit::refusalText() const
{
    const MoneyInput::Reading r = reading();
    if (r.ok())
        return {};
    QString text = golPub ? golPub->ReadLanguageText(QStringLiteral("china"), MoneyInput::messageCode(r.refusal))
                          : shippedText(r.refusal);
    // The shop may have written the text without the places for the field and the limit.
    if (text.contains(QLatin1String("%1")))
        text = text.arg(fieldName());
    if (text.contains(QLatin1String("%1")) || text.contains(QLatin1String("%2"))) {
        QString limit;
        switch (r.refusal) {
        case MoneyInput::Refusal::TooManyDecimals: limit = QString::number(m_rules.decimals()); break;
        case MoneyInput::Refusal::BelowMinimum: limit = MoneyInput::editText(m_rules.minimum()); break;
        case MoneyInput::Refusal::AboveMaximum: limit = MoneyInput::editText(m_rules.maximum()); break;
        default: break;
        }
        if (!limit.isEmpty())
            text = text.arg(limit);
    }
    return text;
}

bool MoneyEdit::check(QWidget *messageParent)
{
    const QString refusal = refusalText();
    if (refusal.isEmpty())
        return true;
    Prompts::information(refusal, messageParent ? messageParent : window());
    setFocus(Qt::OtherFocusReason);
    selectAll();
    return false;
}

void MoneyEdit::focusInEvent(QFocusEvent *event)
{
    // While it is edited the field shows every decimal it keeps, so nothing is rounded unseen.
    if (m_kept && text() == m_keptText && MoneyInput::editText(*m_kept) != m_keptText)
        showAmount(MoneyInput::editText(*m_kept));
    QLineEdit::focusInEvent(event);
}

void MoneyEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A typed amount is written in the field's own form ("100.5" becomes "100.50"); a refused
    // text stays as typed.
    const MoneyInput::Reading r = reading();
    if (r.ok() && !r.empty) {
        m_kept = r.value;
        showAmount(MoneyInput::displayText(r.value));
    }
}

void MoneyEdit::updateMark()
{
    const MoneyInput::Reading r = reading();
    // An empty field is not marked: it is refused, where it must be filled, when the window saves.
    const bool refused = !r.ok() && !r.empty;
    if (refused != m_marked) {
        if (refused) {
            m_ownPalette = palette();
            QPalette p = m_ownPalette;
            p.setColor(QPalette::Base, QColor(0xff, 0xe4, 0xe1));
            setPalette(p);
        } else {
            setPalette(m_ownPalette);
        }
        m_marked = refused;
        setProperty("refused", refused);
    }
    QString tip;
    if (refused)
        tip = refusalText();
    else if (m_kept && text() == m_keptText && MoneyInput::editText(*m_kept) != m_keptText)
        tip = MoneyInput::editText(*m_kept);
    setToolTip(tip);
}

namespace client {

bool checkMoneyInputs(QWidget *root)
{
    if (!root)
        return true;
    const QList<MoneyEdit *> edits = root->findChildren<MoneyEdit *>();
    if (edits.isEmpty())
        return true;
    // Focus order, so the operator is taken to the first field in the order they fill it.
    QList<MoneyEdit *> ordered;
    QWidget *w = root;
    do {
        if (auto *edit = qobject_cast<MoneyEdit *>(w); edit && edits.contains(edit) && !ordered.contains(edit))
            ordered << edit;
        w = w->nextInFocusChain();
    } while (w && w != root);
    for (MoneyEdit *edit : edits)
        if (!ordered.contains(edit))
            ordered << edit;
    for (MoneyEdit *edit : ordered) {
        if (!edit->isEnabled() || edit->isReadOnly() || !edit->isVisibleTo(root))
            continue;
        if (!edit->check(root))
            return false;
    }
    return true;
}

} // namespace client
