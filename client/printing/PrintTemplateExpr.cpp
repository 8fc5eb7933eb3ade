/*
 * Holds the datasets and variables a print template can name, and turns the bracketed expressions
 * in its texts into values and printable strings. PrintText splits a text into literal and
 * expression parts; for an expression, Lexer and Parser build a tree of nodes, which Evaluator
 * later walks against a PrintScope. Parsing reports failure through return values and a message
 * pointer, while evaluation throws EvalError inside and PrintExpr::evaluate turns that back into
 * false and a message. Parsing therefore has to succeed before evaluation can. Evaluator changes
 * the scope's row table and default dataset while it sums and puts them back afterwards, so two
 * evaluations must not use one scope at the same time.
 */
#include "PrintTemplateExpr.h"

#include "PrintTemplateMoney.h"
#include "common/ClientDataSet.h"
#include "common/Currency.h"

#include <QObject>

#include <algorithm>
#include <stdexcept>

// ---------------------------------------------------------------- data

PrintData PrintData::fromCaller(const QObject *caller)
{
    PrintData data;
    if (!caller)
        return data;
    // findChildren searches the whole object tree below the caller, not just its direct children.
    // Datasets without an object name are left out, since an expression could not refer to them;
    // if two yield the same link name, addDataSet keeps the later one.
    const auto sets = caller->findChildren<ClientDataSet *>();
    for (const ClientDataSet *ds : sets)
        if (!ds->objectName().isEmpty())
            data.addDataSet(linkName(ds->objectName()), ds);
    return data;
}

// Stores the bare pointer and takes no ownership, so the dataset must outlive this object's use.
// Adding a name again, in whatever case, swaps the pointer but keeps the first spelling and its
// place in the list.
void PrintData::addDataSet(const QString &name, const ClientDataSet *dataSet)
{
    for (auto &entry : m_dataSets) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = dataSet;
            return;
        }
    }
    m_dataSets.append({name, dataSet});
}

// Returns null for an unknown name. Evaluator::name and aggregateDataSet test for that before
// field, sum and Count dereference the result.
const ClientDataSet *PrintData::dataSet(const QString &name) const
{
    for (const auto &entry : m_dataSets)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    return nullptr;
}

QStringList PrintData::dataSetNames() const
{
    QStringList names;
    for (const auto &entry : m_dataSets)
        names.append(entry.first);
    return names;
}

// Names match without regard to case, and a repeated name overwrites the value in place, so
// variableNames keeps the order of first insertion.
void PrintData::setVariable(const QString &name, const QVariant &value)
{
    for (auto &entry : m_variables) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    m_variables.append({name, value});
}

void PrintData::setVariables(const QList<std::pair<QString, QVariant>> &variables)
{
    for (const auto &v : variables)
        setVariable(v.first, v.second);
}

// An empty optional means the name is unknown, while an optional holding an invalid QVariant means
// the variable exists but is empty. Evaluator::name depends on the difference: the first goes on
// to other lookups and may fail, the second prints as nothing.
std::optional<QVariant> PrintData::variable(const QString &name) const
{
    for (const auto &entry : m_variables)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    return std::nullopt;
}

QStringList PrintData::variableNames() const
{
    QStringList names;
    for (const auto &entry : m_variables)
        names.append(entry.first);
    return names;
}

// ---------------------------------------------------------------- syntax

struct PrintExpr::Node
{
    enum Kind { Literal, Name, Negate, Binary, Call };
    Kind kind = Literal;
    QVariant value;                 // Literal
    QStringList name;               // Name: dotted parts; Call: the function name in name[0]
    char op = 0;                    // Binary: + - * / &
    // Negate holds one operand, Binary holds left then right, and Call holds its arguments in
    // written order. usesPages descends through this list, so a new node kind must keep its
    // children here to be seen.
    QList<std::shared_ptr<const Node>> args;
};

namespace {

using NodePtr = std::shared_ptr<const PrintExpr::Node>;
using Node = PrintExpr::Node;

// Spelled in lower case because callers lower the name before looking it up. The list and
// Evaluator::builtin must change together: builtin answers with the current moment for whatever it
// does not recognise.
const QStringList Reserved = {QStringLiteral("page"), QStringLiteral("pages"), QStringLiteral("date"),
                              QStringLiteral("time"), QStringLiteral("now")};

struct Token
{
    enum Kind { End, Number, String, Ident, Punct };
    Kind kind = End;
    QString text;
    int pos = 0;
};

// isLetter accepts letters of any script, so Chinese field and band names can be written without
// quotes.
bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Keeps a reference to the text, not a copy, so the string must stay alive for as long as the
// lexer, and the Parser around it, is in use.
class Lexer
{
public:
    explicit Lexer(const QString &text) : m_text(text) {}

    // Reads one token, returning false only after writing a message. At the end of the text it
    // yields End without moving, so asking again is harmless.
    bool next(Token *t, QString *error)
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        t->pos = m_pos;
        t->text.clear();
        if (m_pos >= m_text.size()) {
            t->kind = Token::End;
            return true;
        }
        const QChar c = m_text[m_pos];
        // isDigit also accepts digits of other scripts; the check below 128 restricts numbers to
        // ASCII. A number must begin with a digit, so ".5" gives a point followed by 5, which the
        // parser rejects.
        if (c.isDigit() && c.unicode() < 128) {
            const int start = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos].isDigit() && m_text[m_pos].unicode() < 128)
                ++m_pos;
            if (m_pos < m_text.size() && m_text[m_pos] == u'.') {
                ++m_pos;
                while (m_pos < m_text.size() && m_text[m_pos].isDigit() && m_text[m_pos].unicode() < 128)
                    ++m_pos;
            }
            t->kind = Token::Number;
            t->text = m_text.mid(start, m_pos - start);
            return true;
        }
        if (c == u'\'' || c == u'"') {
            // A doubled quote stands for itself.
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size()) {
                    *error = QStringLiteral("文字缺少结束引号");
                    return false;
                }
                // Only the kind of quote that opened the text can close it; the other kind is an
                // ordinary character. Thus 'it''s' gives it's, and "it's" gives the same.
                if (m_text[m_pos] == c) {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == c) {
                        t->text += c;
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                t->text += m_text[m_pos++];
            }
            t->kind = Token::String;
            return true;
        }
        if (isIdentStart(c)) {
            const int start = m_pos;
            while (m_pos < m_text.size() && isIdentChar(m_text[m_pos]))
                ++m_pos;
            t->kind = Token::Ident;
            t->text = m_text.mid(start, m_pos - start);
            return true;
        }
        if (QStringLiteral("+-*/&(),.").contains(c)) {
            ++m_pos;
            t->kind = Token::Punct;
            t->text = c;
            return true;
        }
        *error = QStringLiteral("无法识别的字符 \"%1\"").arg(c);
        return false;
    }

private:
    const QString &m_text;
    int m_pos = 0;
};

// expr   := term (('+' | '-' | '&') term)*
// term   := unary (('*' | '/') unary)*
// unary  := '-' unary | '+' unary | primary
// primary:= number | string | '(' expr ')' | name ['(' [expr (',' expr)*] ')']
// name   := ident ('.' ident)*
class Parser
{
public:
    explicit Parser(const QString &text) : m_lexer(text) {}

    // The error pointer must not be null and its string should start empty, because fail keeps
    // whatever is already there. Tokens left over after a complete expression are an error, so "1
    // 2" does not quietly evaluate to 1.
    NodePtr parse(QString *error)
    {
        m_error = error;
        if (!advance())
            return nullptr;
        NodePtr root = expr();
        if (!root)
            return nullptr;
        if (m_tok.kind != Token::End)
            return fail(QStringLiteral("多余的 \"%1\"").arg(m_tok.text));
        return root;
    }

private:
    bool advance() { return m_lexer.next(&m_tok, m_error); }
    bool isPunct(char c) const { return m_tok.kind == Token::Punct && m_tok.text == QLatin1Char(c); }

    NodePtr fail(const QString &message)
    {
        // The first message wins, so an earlier and more exact cause is not replaced while the
        // failure travels upwards.
        if (m_error->isEmpty())
            *m_error = message;
        return nullptr;
    }

    NodePtr binary(char op, NodePtr l, NodePtr r)
    {
        auto n = std::make_shared<Node>();
        n->kind = Node::Binary;
        n->op = op;
        n->args = {std::move(l), std::move(r)};
        return n;
    }

    // The operators + - and & share one level and group from the left. So 'n' & 1 + 2 is ('n' & 1)
    // + 2, and since the left side is then text, the + joins too and gives n12, not n3.
    NodePtr expr()
    {
        NodePtr left = term();
        while (left && (isPunct('+') || isPunct('-') || isPunct('&'))) {
            const char op = m_tok.text[0].toLatin1();
            if (!advance())
                return nullptr;
            NodePtr right = term();
            if (!right)
                return nullptr;
            left = binary(op, left, right);
        }
        return left;
    }

    // Groups from the left, so 8 / 4 / 2 is (8 / 4) / 2 = 1.
    NodePtr term()
    {
        NodePtr left = unary();
        while (left && (isPunct('*') || isPunct('/'))) {
            const char op = m_tok.text[0].toLatin1();
            if (!advance())
                return nullptr;
            NodePtr right = unary();
            if (!right)
                return nullptr;
            left = binary(op, left, right);
        }
        return left;
    }

    // A sign binds tighter than * and /, so -2 * 3 negates 2 first. Signs can be stacked because
    // the rule calls itself; a plus adds no node, which also means it does not turn text into a
    // number.
    NodePtr unary()
    {
        if (isPunct('-') || isPunct('+')) {
            const bool negate = isPunct('-');
            if (!advance())
                return nullptr;
            NodePtr inner = unary();
            if (!inner || !negate)
                return inner;
            auto n = std::make_shared<Node>();
            n->kind = Node::Negate;
            n->args = {inner};
            return n;
        }
        return primary();
    }

    NodePtr primary()
    {
        auto n = std::make_shared<Node>();
        switch (m_tok.kind) {
        case Token::Number: {
            // Whole numbers go through Currency as well, so a literal has to fit its range even
            // though it ends up as a qint64.
            const auto c = Currency::parse(m_tok.text);
            const int dot = int(m_tok.text.indexOf(u'.'));
            // Written numbers are exact: whole ones stay whole, the others are money (four places).
            if (!c)
                return fail(QStringLiteral("数字 %1 超出范围").arg(m_tok.text));
            // The written point decides the type, not the value: 12 becomes a whole number and
            // prints as 12, while 12.00 becomes money and prints as 12.00.
            if (dot < 0)
                n->value = qint64(c->raw() / Currency::Scale);
            else
                n->value = QVariant::fromValue(*c);
            return advance() ? n : nullptr;
        }
        case Token::String:
            n->value = m_tok.text;
            return advance() ? n : nullptr;
        case Token::Ident: {
            n->kind = Node::Name;
            n->name.append(m_tok.text);
            if (!advance())
                return nullptr;
            // Collects dotted names such as a.b into separate parts. Whether they mean a dataset
            // field or a variable is decided during evaluation, as no data is known here.
            while (isPunct('.')) {
                if (!advance())
                    return nullptr;
                if (m_tok.kind != Token::Ident)
                    return fail(QStringLiteral("\".\" 后应为名称"));
                n->name.append(m_tok.text);
                if (!advance())
                    return nullptr;
            }
            // A bracket after the name turns the node into a call. Function names have a single
            // part, so a.b(1) is refused here, whereas an unknown single name is refused in
            // Evaluator::call.
            if (isPunct('(')) {
                if (n->name.size() != 1)
                    return fail(QStringLiteral("未知的函数 %1").arg(n->name.join(u'.')));
                n->kind = Node::Call;
                if (!advance())
                    return nullptr;
                // An empty argument list is allowed, as in Count(). After a comma another
                // expression must follow, so a trailing comma fails in primary.
                if (!isPunct(')')) {
                    for (;;) {
                        NodePtr arg = expr();
                        if (!arg)
                            return nullptr;
                        n->args.append(arg);
                        if (isPunct(','))  {
                            if (!advance())
                                return nullptr;
                            continue;
                        }
                        break;
                    }
                }
                if (!isPunct(')'))
                    return fail(QStringLiteral("缺少 \")\""));
                if (!advance())
                    return nullptr;
            }
            return n;
        }
        case Token::Punct:
            if (isPunct('(')) {
                if (!advance())
                    return nullptr;
                NodePtr inner = expr();
                if (!inner)
                    return nullptr;
                if (!isPunct(')'))
                    return fail(QStringLiteral("缺少 \")\""));
                return advance() ? inner : nullptr;
            }
            return fail(QStringLiteral("意外的 \"%1\"").arg(m_tok.text));
        case Token::End:
            return fail(QStringLiteral("表达式不完整"));
        }
        return nullptr;
    }

    Lexer m_lexer;
    Token m_tok;
    QString *m_error = nullptr;
};

// ---------------------------------------------------------------- values

struct EvalError
{
    QString message;
};

[[noreturn]] void raise(const QString &message) { throw EvalError{message}; }

bool isText(const QVariant &v) { return v.typeId() == QMetaType::QString; }

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return v.metaType() == QMetaType::fromType<Currency>();
    }
}

bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isDouble(const QVariant &v) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }

// Missing values and blank text count as zero; text that is not a number raises an error. A
// conversion beyond the range of Currency may throw, which callers handle or leave to
// PrintExpr::evaluate.
Currency toCurrency(const QVariant &v)
{
    if (!v.isValid())
        return {};
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>();
    if (isDouble(v))
        return Currency::fromDouble(v.toDouble());
    if (isNumber(v))
        return Currency::fromInt(v.toLongLong());
    if (isText(v)) {
        const QString text = v.toString().trimmed();
        if (text.isEmpty())
            return {};
        if (const auto c = Currency::parse(text))
            return *c;
        raise(QStringLiteral("\"%1\" 不是数字").arg(v.toString()));
    }
    raise(QStringLiteral("\"%1\" 不是数字").arg(PrintExpr::displayText(v)));
}

// Text takes the route through toCurrency, so it follows the same rules for blanks and bad input
// as exact arithmetic does.
double toDouble(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>().toDouble();
    if (isNumber(v))
        return v.toDouble();
    return toCurrency(v).toDouble();
}

// Picks the kind of arithmetic from the operand types, in the order text, whole numbers, double,
// currency. The order matters: 1 + '2' is the text 12, while '5' * 2 falls through to currency and
// prints as 10.00.
QVariant arithmetic(char op, QVariant a, QVariant b)
{
    if (op == '&' || (op == '+' && (isText(a) || isText(b))))
        return PrintExpr::displayText(a) + PrintExpr::displayText(b);
    // An empty field counts as nothing.
    if (!a.isValid())
        a = qint64(0);
    if (!b.isValid())
        b = qint64(0);
    // Whole numbers stay whole through + - *, so that page numbers and counts print as such.
    if (isInteger(a) && isInteger(b) && op != '/') {
        qint64 r = 0;
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        // The builtins return true when the exact result does not fit in qint64, where plain
        // signed overflow would be undefined behaviour.
        const bool overflow = op == '+' ? __builtin_add_overflow(x, y, &r)
            : op == '-' ? __builtin_sub_overflow(x, y, &r) : __builtin_mul_overflow(x, y, &r);
        if (overflow)
            raise(QStringLiteral("数值超出范围"));
        return r;
    }
    // A double on either side keeps the result inexact; otherwise the exact currency rules hold.
    if (isDouble(a) || isDouble(b)) {
        const double x = toDouble(a), y = toDouble(b);
        switch (op) {
        case '+': return x + y;
        case '-': return x - y;
        case '*': return x * y;
        case '/':
            // Floating point division by zero would give infinity or NaN rather than an error, so
            // it is stopped here to get the same message as the currency branch.
            if (y == 0)
                raise(QStringLiteral("除数为零"));
            return x / y;
        }
    }
    const Currency x = toCurrency(a), y = toCurrency(b);
    try {
        switch (op) {
        case '+': return QVariant::fromValue(x + y);
        case '-': return QVariant::fromValue(x - y);
        case '*': return QVariant::fromValue(x * y);
        case '/':
            if (y.isZero())
                raise(QStringLiteral("除数为零"));
            return QVariant::fromValue(x / y);
        }
    } catch (const std::overflow_error &) {
        raise(QStringLiteral("数值超出范围"));
    }
    return {};
}

// Gives FormatDateTime a full date and time: a date becomes the start of that day, and a time is
// placed on today's date. Text is tried with a space between date and time, then as ISO date and
// time, then as an ISO date alone. Blank text is not a date and raises an error.
QDateTime toDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    if (v.typeId() == QMetaType::QTime)
        return QDateTime(QDate::currentDate(), v.toTime());
    if (isText(v)) {
        const QString s = v.toString().trimmed();
        QDateTime d = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!d.isValid())
            d = QDateTime::fromString(s, Qt::ISODate);
        if (!d.isValid())
            d = QDate::fromString(s, Qt::ISODate).startOfDay();
        if (d.isValid())
            return d;
    }
    raise(QStringLiteral("\"%1\" 不是日期").arg(PrintExpr::displayText(v)));
}

// Walks a tree and computes its value, raising EvalError on failure. It works on the caller's
// scope by reference, which sum alters for the time it runs.
class Evaluator
{
public:
    explicit Evaluator(PrintScope &scope) : m_scope(scope) {}

    QVariant eval(const Node &n)
    {
        switch (n.kind) {
        case Node::Literal:
            return n.value;
        case Node::Name:
            return name(n.name);
        case Node::Negate: {
            const QVariant v = eval(*n.args[0]);
            // An empty field stays empty when negated, so it prints as nothing and not as 0.
            if (!v.isValid())
                return v;
            if (isDouble(v))
                return -v.toDouble();
            if (isInteger(v)) {
                qint64 r = 0;
                // The smallest qint64 has no positive counterpart, so negating it is reported as
                // out of range.
                if (__builtin_sub_overflow(qint64(0), v.toLongLong(), &r))
                    raise(QStringLiteral("数值超出范围"));
                return r;
            }
            try {
                return QVariant::fromValue(-toCurrency(v));
            } catch (const std::overflow_error &) {
                raise(QStringLiteral("数值超出范围"));
            }
        }
        case Node::Binary:
            return arithmetic(n.op, eval(*n.args[0]), eval(*n.args[1]));
        case Node::Call:
            return call(n);
        }
        return {};
    }

private:
    QVariant builtin(const QString &lower)
    {
        if (lower == QLatin1String("page")) return qint64(m_scope.page);
        if (lower == QLatin1String("pages")) return qint64(m_scope.pages);
        if (lower == QLatin1String("date")) return m_scope.now.date();
        if (lower == QLatin1String("time")) return m_scope.now.time();
        return m_scope.now;   // now
    }

    // The dataset must be known, as name has checked. The scope's row table is keyed by lower-case
    // dataset name; an entry there selects the row by index, which leaves the dataset's own cursor
    // alone.
    QVariant field(const QString &dataSetName, const QString &fieldName)
    {
        const ClientDataSet *ds = m_scope.data->dataSet(dataSetName);
        const int index = ds->fieldIndex(fieldName);
        if (index < 0)
            raise(QStringLiteral("数据集 %1 没有字段 %2").arg(dataSetName, fieldName));
        const auto it = m_scope.rows.constFind(dataSetName.toLower());
        if (it != m_scope.rows.constEnd())
            return ds->valueAt(*it, index);
        // Outside its data band a dataset shows the row the caller is on, as the caller sees it.
        if (ds->currentRow() < 0)
            return {};
        return ds->value(index);
    }

    // Resolves a name in a fixed order: dataset and field, built-in, variable, then a field of the
    // default dataset. A variable called Date is therefore hidden by the built-in, and a variable
    // hides a default field of the same name. A dotted name whose first part is no dataset can
    // still match a variable whose name contains the point.
    QVariant name(const QStringList &parts)
    {
        const PrintData *data = m_scope.data;
        if (parts.size() == 2 && data && data->dataSet(parts[0]))
            return field(parts[0], parts[1]);
        const QString joined = parts.join(u'.');
        if (parts.size() == 1 && Reserved.contains(joined.toLower()))
            return builtin(joined.toLower());
        if (data) {
            if (const auto v = data->variable(joined))
                return *v;
            if (parts.size() == 1 && !m_scope.defaultDataSet.isEmpty()) {
                const ClientDataSet *ds = data->dataSet(m_scope.defaultDataSet);
                if (ds && ds->fieldIndex(joined) >= 0)
                    return field(m_scope.defaultDataSet, joined);
            }
        }
        raise(QStringLiteral("未知的名称 %1").arg(joined));
    }

    // A band name or a dataset name, as a bare name or as text, to the dataset to run over.
    QString aggregateDataSet(const Node *arg)
    {
        QString target;
        if (!arg) {
            target = m_scope.sumDataSet;
        } else if (arg->kind == Node::Name) {
            target = arg->name.join(u'.');
        } else if (arg->kind == Node::Literal && isText(arg->value)) {
            target = arg->value.toString();
        } else {
            raise(QStringLiteral("Sum 与 Count 的第二个参数应为区域名称"));
        }
        // A band name is tried before a dataset name, so where both exist the band's dataset is
        // used. Without an argument the scope's sumDataSet is taken as it is, with no band lookup.
        if (arg) {
            const QString byBand = m_scope.bandDataSet ? m_scope.bandDataSet(target) : QString();
            if (!byBand.isEmpty())
                target = byBand;
        }
        if (target.isEmpty() || !m_scope.data || !m_scope.data->dataSet(target))
            raise(QStringLiteral("没有可汇总的数据 %1").arg(target));
        return target;
    }

    void arity(const Node &n, int min, int max)
    {
        if (n.args.size() < min || n.args.size() > max)
            raise(QStringLiteral("%1 的参数个数不对").arg(n.name[0]));
    }

    // Function names ignore case. Arguments arrive as unevaluated nodes, because Sum must evaluate
    // its first one for each row and Sum and Count read their band argument as a name, not a
    // value. Built-ins may be written with empty brackets, so Page() equals Page.
    QVariant call(const Node &n)
    {
        const QString fn = n.name[0].toLower();
        if (Reserved.contains(fn)) {
            arity(n, 0, 0);
            return builtin(fn);
        }
        if (fn == QLatin1String("moneytocase")) {
            arity(n, 1, 1);
            try {
                return MoneyToCase(toCurrency(eval(*n.args[0])));
            } catch (const std::overflow_error &) {
                raise(QStringLiteral("数值超出范围"));
            }
        }
        if (fn == QLatin1String("formatfloat")) {
            arity(n, 2, 2);
            const QString format = PrintExpr::displayText(eval(*n.args[0]));
            const QVariant value = eval(*n.args[1]);
            bool ok = false;
            const QString text = formatPrintNumber(format, value, &ok);
            if (!ok)
                raise(QStringLiteral("\"%1\" 不是数字").arg(PrintExpr::displayText(value)));
            return text;
        }
        if (fn == QLatin1String("formatdatetime")) {
            arity(n, 2, 2);
            const QString format = PrintExpr::displayText(eval(*n.args[0]));
            const QVariant value = eval(*n.args[1]);
            // An empty date prints as nothing instead of raising the error that toDateTime would
            // give.
            if (!value.isValid())
                return QString();
            return toDateTime(value).toString(format);
        }
        if (fn == QLatin1String("count")) {
            // The argument only tells which data to count, so Count gives the number of rows,
            // including rows with empty fields.
            arity(n, 0, 1);
            const QString ds = aggregateDataSet(n.args.isEmpty() ? nullptr : n.args[0].get());
            return qint64(m_scope.data->dataSet(ds)->rowCount());
        }
        if (fn == QLatin1String("sum")) {
            arity(n, 1, 2);
            const QString ds = aggregateDataSet(n.args.size() > 1 ? n.args[1].get() : nullptr);
            return sum(*n.args[0], ds);
        }
        raise(QStringLiteral("未知的函数 %1").arg(n.name[0]));
    }

    // Evaluates the expression once per row of the dataset by pointing the scope's row entry at
    // each index in turn. Making the dataset the default lets bare field names resolve to it. Both
    // settings are saved first, so Sum works inside a data band or another Sum over the same
    // dataset. No rows gives 0.
    QVariant sum(const Node &expr, const QString &dataSetName)
    {
        const ClientDataSet *ds = m_scope.data->dataSet(dataSetName);
        const QString key = dataSetName.toLower();
        const auto saved = m_scope.rows.constFind(key) != m_scope.rows.constEnd()
            ? std::optional<int>(m_scope.rows.value(key)) : std::nullopt;
        const QString savedDefault = m_scope.defaultDataSet;
        m_scope.defaultDataSet = dataSetName;
        // Added by the rules of +: whole numbers stay whole, money stays exact.
        QVariant total = qint64(0);
        try {
            for (int r = 0; r < ds->rowCount(); ++r) {
                m_scope.rows.insert(key, r);
                QVariant v = eval(expr);
                if (!v.isValid())
                    continue;
                // Text must become a number before adding, since + with text would join it. For
                // example, the values 2, empty and '3.50' take the total from 0 to 2, skip one
                // row, then reach 5.50 as money.
                if (!isNumber(v))
                    v = QVariant::fromValue(toCurrency(v));
                total = arithmetic('+', total, v);
            }
        } catch (...) {
            // Restores the scope on failure too; otherwise later expressions using it would read
            // the row where the sum stopped.
            restore(key, saved, savedDefault);
            throw;
        }
        restore(key, saved, savedDefault);
        return total;
    }

    // If the dataset had no row entry before, the entry is removed rather than reset, because
    // field takes its absence as the sign to use the dataset's current row.
    void restore(const QString &key, std::optional<int> row, const QString &defaultDataSet)
    {
        if (row)
            m_scope.rows.insert(key, *row);
        else
            m_scope.rows.remove(key);
        m_scope.defaultDataSet = defaultDataSet;
    }

    PrintScope &m_scope;
};

// Searches the whole tree, including function arguments, for Pages written as a name or a call.
// Page does not count, nor does a dotted name such as a.pages.
bool usesPages(const Node &n)
{
    if ((n.kind == Node::Name || n.kind == Node::Call) && n.name.size() == 1
        && n.name[0].compare(QLatin1String("pages"), Qt::CaseInsensitive) == 0)
        return true;
    for (const auto &a : n.args)
        if (usesPages(*a))
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- expression

bool PrintExpr::parse(const QString &text, QString *error)
{
    QString why;
    Parser p(text);
    // A failed parse leaves the root null, so a later evaluate reports an empty expression instead
    // of running an old tree.
    m_root = p.parse(&why);
    if (!m_root) {
        if (error)
            *error = QStringLiteral("表达式 [%1] 有误: %2").arg(text, why);
        return false;
    }
    return true;
}

// The result is written only on success. EvalError carries its own message; other standard
// exceptions, such as an overflow from Currency while summing, are reported as out of range. No
// such exception leaves this method.
bool PrintExpr::evaluate(PrintScope &scope, QVariant *result, QString *error) const
{
    if (!m_root) {
        if (error)
            *error = QStringLiteral("表达式为空");
        return false;
    }
    try {
        Evaluator e(scope);
        *result = e.eval(*m_root);
        return true;
    } catch (const EvalError &err) {
        if (error)
            *error = err.message;
        return false;
    } catch (const std::exception &) {
        if (error)
            *error = QStringLiteral("数值超出范围");
        return false;
    }
}

bool PrintExpr::usesPageCount() const
{
    return m_root && usesPages(*m_root);
}

// Turns a value into the text that is printed, and that & and + join. Money shows two places here,
// whatever finer places it holds.
QString PrintExpr::displayText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType() == QMetaType::fromType<Currency>())
        return value.value<Currency>().toString(2);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    case QMetaType::Double:
    case QMetaType::Float: {
        // Plain decimals, never an exponent; six places are more than any field here holds.
        QString s = QString::number(value.toDouble(), 'f', 6);
        // The fixed form always has a point, so trimming zeros cannot eat into the whole part: 100
        // goes from 100.000000 to 100. and then 100. A tiny negative value ends as -0 and is shown
        // as 0.
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
        return s == QLatin1String("-0") ? QStringLiteral("0") : s;
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    default:
        return value.toString();
    }
}

// ---------------------------------------------------------------- text with expressions

bool PrintText::parse(const QString &text, QString *error)
{
    m_parts.clear();
    QString literal;
    int i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'[') {
            literal += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'[') {
            literal += u'[';
            i += 2;
            continue;
        }
        // The closing bracket, skipping quoted text inside the expression.
        int j = i + 1;
        QChar quote;
        // Quotes are tracked so that ['a]b'] ends at the last bracket. A doubled quote closes and
        // at once reopens the quoted text, so it needs no case of its own here.
        for (; j < text.size(); ++j) {
            const QChar d = text[j];
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == u'\'' || d == u'"') {
                quote = d;
            } else if (d == u']') {
                break;
            }
        }
        if (j >= text.size()) {
            if (error)
                *error = QStringLiteral("\"%1\" 中的 [ 没有对应的 ]").arg(text);
            return false;
        }
        if (!literal.isEmpty())
            m_parts.append({literal, std::nullopt});
        literal.clear();
        PrintExpr e;
        if (!e.parse(text.mid(i + 1, j - i - 1), error))
            return false;
        m_parts.append({QString(), e});
        i = j + 1;
    }
    if (!literal.isEmpty())
        m_parts.append({literal, std::nullopt});
    return true;
}

// Joins the parts in order. The first failing expression ends the work, and the caller's result
// string is then left untouched.
bool PrintText::evaluate(PrintScope &scope, QString *result, QString *error) const
{
    QString out;
    for (const Part &p : m_parts) {
        if (!p.expr) {
            out += p.literal;
            continue;
        }
        QVariant v;
        if (!p.expr->evaluate(scope, &v, error))
            return false;
        out += PrintExpr::displayText(v);
    }
    *result = out;
    return true;
}

bool PrintText::usesPageCount() const
{
    for (const Part &p : m_parts)
        if (p.expr && p.expr->usesPageCount())
            return true;
    return false;
}

// True when no part needs evaluating, which includes an empty text and one whose brackets were all
// doubled.
bool PrintText::isConstant() const
{
    for (const Part &p : m_parts)
        if (p.expr)
            return false;
    return true;
}

// ---------------------------------------------------------------- number format

QString formatPrintNumber(const QString &format, const QVariant &value, bool *ok)
{
    if (ok)
        *ok = true;
    if (!value.isValid())
        return {};
    // Split the format into text before, the digit pattern, and text after.
    int start = -1, end = -1;
    // Takes the first unbroken run of pattern characters; whatever follows it is copied as it
    // stands, including later digits. So "0.00 (0)" has the suffix " (0)".
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        const bool pattern = c == u'0' || c == u'#' || c == u',' || c == u'.';
        if (pattern && start < 0)
            start = i;
        if (pattern && start >= 0)
            end = i + 1;
        if (!pattern && start >= 0)
            break;
    }
    // Without a digit pattern the format is returned as plain text, and the value is not checked
    // for being a number.
    if (start < 0)
        return format;
    const QString prefix = format.left(start);
    const QString suffix = format.mid(end);
    const QString pattern = format.mid(start, end - start);
    const int dot = pattern.indexOf(u'.');
    const QString whole = dot < 0 ? pattern : pattern.left(dot);
    const QString frac = dot < 0 ? QString() : pattern.mid(dot + 1);
    const bool grouping = whole.contains(u',');
    const int minWhole = int(whole.count(u'0'));
    const int minFrac = int(frac.count(u'0'));
    const int maxFrac = int(frac.count(u'0') + frac.count(u'#'));

    QString digits;
    bool negative = false;
    try {
        // Up to four places the exact currency route is used; a double, or a pattern with more
        // places, goes through floating point. Currency is rounded before its sign is read.
        if (!isDouble(value) && maxFrac <= 4) {
            const Currency c = toCurrency(value).rounded(maxFrac);
            negative = c.raw() < 0;
            digits = (negative ? -c : c).toString(maxFrac);
        } else {
            const double d = toDouble(value);
            negative = d < 0;
            digits = QString::number(negative ? -d : d, 'f', maxFrac);
        }
    } catch (...) {
        // Catches both EvalError from text that is no number and overflow from Currency, so
        // neither escapes to a caller that only looks at ok.
        if (ok)
            *ok = false;
        return {};
    }
    QString intPart = digits.section(u'.', 0, 0);
    QString fracPart = digits.section(u'.', 1, 1);
    // Digits were produced to the greatest length allowed, so the optional zeros are cut back
    // here: 2.5 with 0.0## goes from 2.500 to 2.5.
    while (fracPart.size() > minFrac && fracPart.endsWith(u'0'))
        fracPart.chop(1);
    // A pattern without a required whole digit drops the leading zero, so 0.5 with #.## gives .5.
    // If nothing at all remains, as for 0 with #, a single 0 is put back below.
    if (intPart == QLatin1String("0") && minWhole == 0)
        intPart.clear();
    while (intPart.size() < minWhole)
        intPart.prepend(u'0');
    if (grouping) {
        // Works from the right, so a comma already inserted does not shift the places still to
        // come: 1234567 becomes 1234,567 and then 1,234,567. Padding zeros were added before and
        // are grouped too, so 5 with 0,000 gives 0,005.
        for (int i = int(intPart.size()) - 3; i > 0; i -= 3)
            intPart.insert(i, u',');
    }
    QString number = intPart;
    if (!fracPart.isEmpty())
        number += u'.' + fracPart;
    if (number.isEmpty())
        number = QStringLiteral("0");
    // A value that rounds to zero prints without a sign.
    const bool nonZero = std::any_of(number.cbegin(), number.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    if (negative && nonZero)
        number.prepend(u'-');
    return prefix + number + suffix;
}
