// The Jet dialect over SQLite.
//
// translate() splits a statement into tokens once (strings, quoted identifiers, comments, words,
// numbers, #...# literals, parameters, punctuation) and rewrites tokens; nothing inside '...'
// strings, "..." / [...] / `...` identifiers or comments is ever changed. The rewrites:
//
//   #2024-01-31#  #2024-01-31 14:05:00#  #1/31/2024#   -> '2024-01-31 00:00:00' (the stored form;
//                                                          a time alone gets Jet's day 1899-12-30)
//   SELECT [DISTINCT] TOP n ...                         -> SELECT [DISTINCT] ... LIMIT n, placed at
//                                                          the end of that SELECT, also in sub-selects
//   True, False                                         -> 1, 0
//   a & b & c                                           -> jet_concat(a, b, c): an operand is a whole
//                                                          arithmetic run (& binds looser than + - * /),
//                                                          Null counts as empty text
//   Month(...), Format(...), Left(...), ...             -> jet_month(...), ... (registerFunctions);
//                                                          Date() and Now() only without arguments
//   DELETE * FROM                                       -> DELETE FROM
//
// Left as they are: LIKE with % and _ (Jet through OLE DB uses them too; * and ? are not
// wildcards here), IIf (SQLite's iif), aggregates, IS NULL, IN, BETWEEN. "..." is an identifier,
// as in SQLite (which still reads an unknown one as text). TOP n PERCENT and TOP inside one
// member of a UNION are not supported; Jet's TOP also returns rows tied with the last one, LIMIT
// does not.
//
// Day ranges. Dates are stored as text "YYYY-MM-DD HH:MM:SS" and a date literal or a bound QDate
// means midnight of that day, so, as in Jet,
//     YDate BETWEEN #2024-01-01# AND #2024-01-31#
// misses a row stamped 2024-01-31 14:00. The client writes a range of whole days as
//     YDate >= #2024-01-01# AND YDate < #2024-02-01#
// (the day after the last day; or the same with two bound QDates), which finds every row of
// the last day.

#include "JetSql.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <cmath>
#include <deque>
#include <iterator>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "Currency.h"
#include "StoredMoney.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Dates

// Every date text the system meets: the stored "YYYY-MM-DD HH:MM:SS", ISO with a T, date only,
// Jet's M/D/YYYY, and a time alone (Jet's day zero). Seconds and AM/PM are optional.
bool parseDateText(QStringView text, QDateTime *out)
{
    // The result is written only after all checks have passed, so on false the caller's QDateTime
    // keeps its old value. Blanks around the text are allowed; empty text is refused rather than
    // read as day zero.
    QStringView s = text.trimmed();
    if (s.isEmpty())
        return false;
    // Takes one to four ASCII digits and nothing else. A sign, a blank or a letter inside a part
    // therefore fails the whole text, and the value cannot exceed 9999, so the arithmetic never
    // overflows.
    auto number = [](QStringView part, int *value) {
        if (part.isEmpty() || part.size() > 4)
            return false;
        int v = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c.unicode() - '0');
        }
        *value = v;
        return true;
    };

    QStringView datePart, timePart;
    // The blank is looked for first and T only when there is none. "1/31/2024 2:05 PM" splits at
    // its first blank and leaves "2:05 PM" as the time, while "2024-01-31T14:05" splits at the T.
    qsizetype sep = s.indexOf(u' ');
    if (sep < 0)
        sep = s.indexOf(u'T');
    if (sep >= 0) {
        datePart = s.left(sep);
        timePart = s.mid(sep + 1).trimmed();
    } else if (s.contains(u':')) {
        timePart = s;
    } else {
        datePart = s;
    }

    // Stays in force when there is no date part: "14:05" becomes 1899-12-30 14:05:00.
    QDate date(1899, 12, 30);
    if (!datePart.isEmpty()) {
        // One dash anywhere makes the dash the separator, so mixed forms such as "2024-01/31"
        // split into two parts instead of three and are refused.
        const QChar dsep = datePart.contains(u'-') ? u'-' : u'/';
        const auto parts = datePart.split(dsep);
        if (parts.size() != 3)
            return false;
        int a, b, c;
        if (!number(parts[0], &a) || !number(parts[1], &b) || !number(parts[2], &c))
            return false;
        // The four-digit part tells the order. "2024/1/31" is read year first and "1/31/2024"
        // month first; "1/31/24" and "31-01-2024" have no year in a place that settles the order
        // and are refused.
        if (parts[0].size() == 4)
            date = QDate(a, b, c);             // Y-M-D, Y/M/D
        else if (dsep == u'/' && parts[2].size() == 4)
            date = QDate(c, a, b);             // M/D/Y, as Jet reads literals
        else
            return false;
        if (!date.isValid())
            return false;
    }

    QTime time(0, 0, 0);
    if (!timePart.isEmpty()) {
        bool pm = false, am = false;
        QStringView t = timePart;
        if (t.endsWith(u"PM", Qt::CaseInsensitive)) {
            pm = true;
            t = t.chopped(2).trimmed();
        } else if (t.endsWith(u"AM", Qt::CaseInsensitive)) {
            am = true;
            t = t.chopped(2).trimmed();
        }
        qsizetype dot = t.indexOf(u'.');           // fractions of a second are dropped
        if (dot >= 0)
            t = t.left(dot);
        const auto parts = t.split(u':');
        // Hours and minutes must both be there; a missing seconds part leaves sec at 0.
        if (parts.size() < 2 || parts.size() > 3)
            return false;
        int h, m, sec = 0;
        if (!number(parts[0], &h) || !number(parts[1], &m) || (parts.size() == 3 && !number(parts[2], &sec)))
            return false;
        // With AM or PM the hour must be 1 to 12, so "14:05 PM" is refused. The remainder turns 12
        // into 0 before the half day is added: 12:05 AM gives hour 0, 12:05 PM gives 12 and 2:05
        // PM gives 14.
        if (pm || am) {
            if (h < 1 || h > 12)
                return false;
            h = (h % 12) + (pm ? 12 : 0);
        }
        time = QTime(h, m, sec);
        if (!time.isValid())
            return false;
    }
    *out = QDateTime(date, time);
    return true;
}

// Writes the stored form: fixed width, padded with zeros, fractions of a second dropped. For years
// of four digits the order of the texts is the order of the times, which lets SQL compare stored
// dates as plain text. formatStoredDay() counts on the same 19 characters. The date must be valid.
QString dateText(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

// ---------------------------------------------------------------------------------------------
// Tokens

enum class Tok { Space, Comment, String, QuotedId, Word, Number, Date, Param, Punct };

// One piece of the statement. Rewriter does not insert or erase tokens: it changes text, empties
// it to remove the token, or hangs new text in prefix, suffix and after, so indexes into the token
// list stay good through all its passes. MoneyAnalyser changes text alone.
struct Token
{
    Tok kind;
    QString text;
    QString upper;     // words only: for keyword tests
    QString prefix;    // emitted before / after the token by the rewrites
    QString suffix;
    QString after;     // after the suffix: a LIMIT that ends the statement
};

// Everything from U+0080 up counts as a letter, as in SQLite, so Chinese table and column names
// come out as single words. tokenize() tests for blanks first, so a no-break space still separates
// words.
bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}

// The '$' belongs to the word, so that Left$ arrives as one token and renamedFunctions() can find
// it under "LEFT$".
bool isWordChar(QChar c)
{
    return isWordStart(c) || c.isDigit() || c == u'$';
}

// ASCII digits only; QChar::isDigit() would also take the decimal digits of other scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A coarse filter to find where a #...# literal may end. It lets through nonsense such as "AM--:";
// parseDateText() has the last word.
bool isDateLiteralChar(QChar c)
{
    return isDigit(c) || c == u'-' || c == u'/' || c == u':' || c == u' ' || c == u'.' || c == u'A' || c == u'a'
        || c == u'P' || c == u'p' || c == u'M' || c == u'm' || c == u'T';
}

// Cuts the text into tokens from left to right. Blanks and comments are tokens too, so joining the
// texts gives the statement back character for character, apart from date literals, which are
// already turned into quoted stored dates here. Each branch moves i forward by at least one
// character, which is what ends the loop.
std::vector<Token> tokenize(const QString &sql)
{
    std::vector<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto push = [&](Tok kind, qsizetype from, qsizetype to) {
        Token t{kind, sql.mid(from, to - from), {}, {}, {}, {}};
        if (kind == Tok::Word)
            t.upper = t.text.toUpper();
        tokens.push_back(std::move(t));
    };
    // A quoted run: the closing quote doubled stands for itself. Unterminated runs take the rest.
    auto quoted = [&](QChar close, qsizetype from) {
        qsizetype j = from + 1;
        while (j < n) {
            if (sql[j] == close) {
                // Brackets have no doubled form: [a]] ends at its first ], while 'it''s' is one
                // run to the last quote.
                if (close != u']' && j + 1 < n && sql[j + 1] == close) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    };

    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            qsizetype j = i;
            while (j < n && sql[j].isSpace())
                ++j;
            push(Tok::Space, i, j);
            i = j;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // The line break is left out of the comment and opens the next space token. An
            // unfinished comment runs to the end of the text.
            qsizetype j = sql.indexOf(u'\n', i);
            j = j < 0 ? n : j;
            push(Tok::Comment, i, j);
            i = j;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            push(Tok::Comment, i, j);
            i = j;
        } else if (c == u'\'') {
            const qsizetype j = quoted(u'\'', i);
            push(Tok::String, i, j);
            i = j;
        } else if (c == u'"' || c == u'`' || c == u'[') {
            const qsizetype j = quoted(c == u'[' ? QChar(u']') : c, i);
            push(Tok::QuotedId, i, j);
            i = j;
        } else if (c == u'#') {
            // Collects what could be a date up to the next '#'. #1/31/2024# becomes the text
            // '2024-01-31 00:00:00', quotes included. When the closing '#' is missing or the text
            // is no date, only the '#' itself is consumed and the characters after it are
            // tokenized in the usual way.
            qsizetype j = i + 1;
            while (j < n && isDateLiteralChar(sql[j]))
                ++j;
            QDateTime dt;
            if (j < n && sql[j] == u'#' && parseDateText(QStringView(sql).mid(i + 1, j - i - 1), &dt)) {
                tokens.push_back({Tok::Date, QLatin1Char('\'') + dateText(dt) + QLatin1Char('\''), {}, {}, {}, {}});
                i = j + 1;
            } else {
                push(Tok::Punct, i, i + 1);   // not a date: SQLite will say so
                ++i;
            }
        } else if (isDigit(c) || (c == u'.' && i + 1 < n && isDigit(sql[i + 1]))) {
            // A sign is never part of the number; it becomes punctuation, and the expression scans
            // decide whether it is a sign or an operator.
            qsizetype j = i;
            while (j < n && isDigit(sql[j]))
                ++j;
            if (j < n && sql[j] == u'.') {
                ++j;
                while (j < n && isDigit(sql[j]))
                    ++j;
            }
            if (j < n && (sql[j] == u'e' || sql[j] == u'E')) {
                // The exponent is taken only when a digit follows it. "1e5" and "1e-5" are one
                // number each, but "1em" is the number 1 followed by the word em.
                qsizetype k = j + 1;
                if (k < n && (sql[k] == u'+' || sql[k] == u'-'))
                    ++k;
                if (k < n && isDigit(sql[k])) {
                    while (k < n && isDigit(sql[k]))
                        ++k;
                    j = k;
                }
            }
            push(Tok::Number, i, j);
            i = j;
        } else if (isWordStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(sql[j]))
                ++j;
            push(Tok::Word, i, j);
            i = j;
        } else if (c == u'?') {
            qsizetype j = i + 1;
            while (j < n && isDigit(sql[j]))
                ++j;
            push(Tok::Param, i, j);
            // A lone ':', '@' or '$' without a name behind it falls through to punctuation.
            i = j;
        } else if ((c == u':' || c == u'@' || c == u'$') && i + 1 < n && isWordChar(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(sql[j]))
                ++j;
            push(Tok::Param, i, j);
            i = j;
        } else {
            static const char *const twoChar[] = {"<>", "<=", ">=", "!=", "==", "||", "<<", ">>"};
            qsizetype len = 1;
            if (i + 1 < n)
                for (const char *op : twoChar)
                    if (sql[i] == QLatin1Char(op[0]) && sql[i + 1] == QLatin1Char(op[1]))
                        len = 2;
            push(Tok::Punct, i, i + len);
            i += len;
        }
    }
    return tokens;
}

bool isPunct(const Token &t, const char *text)
{
    return t.kind == Tok::Punct && t.text == QLatin1String(text);
}

// The name must be given in upper case. A quoted "select" or [select] is a QuotedId and so never
// passes for the keyword.
bool isWord(const Token &t, const char *upper)
{
    return t.kind == Tok::Word && t.upper == QLatin1String(upper);
}

// Words that end or join expressions; everything else that is a word is a value (column,
// function name, NULL).
const QSet<QString> &keywords()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char *w : {"SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "XOR", "EQV", "IMP", "AS", "ON", "IN",
                              "IS", "LIKE", "BETWEEN", "GROUP", "ORDER", "BY", "HAVING", "UNION", "ALL", "DISTINCT",
                              "DISTINCTROW", "TOP", "INTO", "VALUES", "SET", "CASE", "WHEN", "THEN", "ELSE", "END",
                              "JOIN", "INNER", "LEFT", "RIGHT", "OUTER", "CROSS", "ASC", "DESC", "LIMIT", "EXISTS",
                              "MOD", "INSERT", "UPDATE", "DELETE", "ESCAPE", "EXCEPT", "INTERSECT", "GLOB",
                              "REGEXP", "COLLATE", "OFFSET"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return set;
}

// Jet functions by their Jet names; calls are renamed so that they never meet SQLite's own
// date(), format(), instr() or the LEFT/RIGHT/ISNULL keywords.
const QHash<QString, QString> &renamedFunctions()
{
    // Keys are compared with Token::upper, so they are upper case. Each jet_ name made here needs
    // its counterpart in registerFunctions(), with every argument count the client may use;
    // otherwise the translated statement does not prepare.
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const char *f : {"MONTH", "DAY", "YEAR", "HOUR", "MINUTE", "SECOND", "ISNULL", "NZ", "NOW", "DATE",
                              "FORMAT", "LEFT", "RIGHT", "MID", "LEN", "VAL", "CSTR", "UCASE", "LCASE", "INSTR",
                              "DATEADD", "DATEDIFF"})
            m.insert(QString::fromLatin1(f), QStringLiteral("jet_") + QString::fromLatin1(f).toLower());
        for (const char *f : {"FORMAT", "LEFT", "RIGHT", "MID", "UCASE", "LCASE", "CSTR"})
            m.insert(QString::fromLatin1(f) + QLatin1Char('$'), QStringLiteral("jet_") + QString::fromLatin1(f).toLower());
        // SQLite's trim(x) is Jet's Trim: blanks only, Null stays Null.
        m.insert(QStringLiteral("TRIM$"), QStringLiteral("trim"));
        return m;
    }();
    return map;
}

// Rewrites one statement in passes over its tokens and then joins them. The passes work on
// positions in sig, where blanks, comments and removed tokens do not exist, so neighbours in sig
// are neighbours in the grammar. An object serves for one run(), which leaves its changes in the
// tokens.
class Rewriter
{
public:
    explicit Rewriter(std::vector<Token> tokens) : t(std::move(tokens)) {}

    // The order of the passes matters. Names and literals are settled first, then TOP is taken
    // out, and concatenations come last, on the tokens that remain.
    QString run()
    {
        simpleRewrites();
        buildSignificant();
        topToLimit();
        // Needed because topToLimit() has emptied tokens. In SELECT TOP 5 -a & b the emptied 5
        // would still stand before the minus, and scanBack() would take it for the left side of a
        // subtraction; once it is gone the minus is a sign, giving jet_concat(-a , b).
        buildSignificant();
        concatenations();
        QString out;
        for (const Token &tok : t)
            out += tok.prefix + tok.text + tok.suffix + tok.after;
        return out + trailing;
    }

private:
    std::vector<Token> t;
    std::vector<int> sig;          // indexes of tokens that are neither space nor comment nor removed
    std::vector<int> match;        // per sig position: position of the matching parenthesis, or -1
    QString trailing;

    const Token &at(int p) const { return t[sig[p]]; }
    int count() const { return int(sig.size()); }

    // Has to run again whenever a token's text was emptied, since sig and match are snapshots. A
    // parenthesis without a partner keeps -1 in match, and the readers of match test for that or
    // skip such a statement. Parentheses inside strings or comments do not count, being part of
    // one token.
    void buildSignificant()
    {
        sig.clear();
        for (int i = 0; i < int(t.size()); ++i)
            if (t[i].kind != Tok::Space && t[i].kind != Tok::Comment && !t[i].text.isEmpty())
                sig.push_back(i);
        match.assign(sig.size(), -1);
        std::vector<int> stack;
        for (int p = 0; p < count(); ++p) {
            if (isPunct(at(p), "(")) {
                stack.push_back(p);
            } else if (isPunct(at(p), ")") && !stack.empty()) {
                match[p] = stack.back();
                match[stack.back()] = p;
                stack.pop_back();
            }
        }
    }

    void simpleRewrites()
    {
        buildSignificant();
        for (int p = 0; p < count(); ++p) {
            Token &tok = t[sig[p]];
            if (tok.kind != Tok::Word)
                continue;
            // A word after a dot is a column of some table, so t.True and t.Date stay as they are.
            const bool afterDot = p > 0 && isPunct(at(p - 1), ".");
            const bool beforeParen = p + 1 < count() && isPunct(at(p + 1), "(");
            if (afterDot)
                continue;
            // The kind changes along with the text, so the later passes see an ordinary number
            // that can be an operand.
            if (!beforeParen && (tok.upper == QLatin1String("TRUE") || tok.upper == QLatin1String("FALSE"))) {
                tok.kind = Tok::Number;
                tok.text = tok.upper == QLatin1String("TRUE") ? QStringLiteral("1") : QStringLiteral("0");
                continue;
            }
            if (beforeParen) {
                const auto it = renamedFunctions().constFind(tok.upper);
                // A name before a parenthesis is not always a call: in INSERT INTO Format (a, b)
                // it is a table followed by its column list, and renaming it would point the
                // statement at a table that does not exist.
                const bool namesTable = p > 0 && at(p - 1).kind == Tok::Word
                    && (at(p - 1).upper == QLatin1String("INTO") || at(p - 1).upper == QLatin1String("TABLE")
                        || at(p - 1).upper == QLatin1String("FROM") || at(p - 1).upper == QLatin1String("JOIN")
                        || at(p - 1).upper == QLatin1String("UPDATE") || at(p - 1).upper == QLatin1String("ON"));
                // Jet's Date() and Now() take no arguments; date('now', ...) is SQLite's own.
                const bool noArguments = p + 2 < count() && isPunct(at(p + 2), ")");
                const bool jetOnlyWithoutArguments = tok.upper == QLatin1String("DATE") || tok.upper == QLatin1String("NOW");
                if (it != renamedFunctions().constEnd() && !namesTable && (noArguments || !jetOnlyWithoutArguments)) {
                    tok.text = it.value();
                    continue;
                }
            }
            if (tok.upper == QLatin1String("DELETE") && p + 1 < count() && isPunct(at(p + 1), "*"))
                t[sig[p + 1]].text.clear();
        }
    }

    // For every position, where a SELECT whose rest starts there ends: the first ')' outside the
    // parentheses opened after it, or ';' or a compound operator at its own level; -1 for the end
    // of the text. One pass from the right, so nested sub-selects cost no more than flat ones.
    std::vector<int> selectEnds() const
    {
        // One entry more than there are positions, so that end[p + 1] can be read at the last
        // token and topToLimit() can ask for the place just behind it.
        std::vector<int> end(sig.size() + 1, -1);
        // Going from the right, the entries to the right of p are already known, so a '(' can jump
        // over its whole content. In SELECT a FROM ( SELECT b ) ; the inner SELECT ends at the
        // ')', while the '(' takes the entry behind that ')', so the outer SELECT ends at the ';'.
        for (int p = count() - 1; p >= 0; --p) {
            const Token &tok = at(p);
            if (isPunct(tok, ")") || (isPunct(tok, ";") || isWord(tok, "UNION") || isWord(tok, "EXCEPT")
                                      || isWord(tok, "INTERSECT")))
                end[p] = p;
            else if (isPunct(tok, "("))
                end[p] = match[p] < 0 ? -1 : end[match[p] + 1];
            else
                end[p] = end[p + 1];
        }
        return end;
    }

    // Takes TOP n out of each SELECT and hangs LIMIT n where that SELECT ends. The ends are worked
    // out once up front and stay valid, because the pass empties texts but leaves sig alone. For
    // SELECT TOP 5 a FROM x; the limit goes in front of the ';'.
    void topToLimit()
    {
        const std::vector<int> ends = selectEnds();
        for (int p = 0; p < count(); ++p) {
            if (!isWord(at(p), "SELECT"))
                continue;
            int q = p + 1;
            if (q < count() && at(q).kind == Tok::Word
                && (at(q).upper == QLatin1String("DISTINCT") || at(q).upper == QLatin1String("ALL")
                    || at(q).upper == QLatin1String("DISTINCTROW")))
                ++q;
            // TOP counts as the keyword only with a number behind it, so a column called Top, as
            // in SELECT Top, a, is left alone.
            if (q + 1 >= count() || !isWord(at(q), "TOP") || at(q + 1).kind != Tok::Number)
                continue;
            const QString rows = at(q + 1).text;
            // A count with a fraction or an exponent is not a row count; the TOP stays in the text
            // and SQLite reports the statement.
            if (rows.contains(u'.') || rows.contains(u'e', Qt::CaseInsensitive))
                continue;
            if (q + 2 < count() && isWord(at(q + 2), "PERCENT"))
                continue;
            t[sig[q]].text.clear();
            t[sig[q + 1]].text.clear();
            // The end of this SELECT: its closing parenthesis, ';', a compound operator or the end.
            const int end = ends[q + 2];
            const QString limit = QStringLiteral(" LIMIT ") + rows;
            if (end >= 0) {
                // Blanks on both sides keep the number from running into the UNION or other word
                // that ends the SELECT.
                t[sig[end]].prefix += limit + QLatin1Char(' ');
                continue;
            }
            // After the last token that is left, so never inside a trailing comment.
            int last = count() - 1;
            while (last >= 0 && at(last).text.isEmpty())
                --last;
            // Goes to after and not to suffix, because concatenations() may later put its closing
            // parenthesis in the suffix of this same token. SELECT TOP 1 a & b must end in "b)
            // LIMIT 1", not in "b LIMIT 1)".
            if (last >= 0)
                t[sig[last]].after += limit;
            else
                trailing += limit;
        }
    }

    // These are the operators that bind tighter than '&', so they belong inside an operand. A
    // comparison, AND or '||' is not listed and ends the run: a + 1 & b = c becomes jet_concat(a +
    // 1 , b) = c.
    bool isArithmetic(int p) const
    {
        const Token &tok = at(p);
        if (tok.kind == Tok::Word)
            return tok.upper == QLatin1String("MOD");
        return tok.kind == Tok::Punct
            && (tok.text == QLatin1String("+") || tok.text == QLatin1String("-") || tok.text == QLatin1String("*")
                || tok.text == QLatin1String("/") || tok.text == QLatin1String("\\") || tok.text == QLatin1String("^")
                || tok.text == QLatin1String("%"));
    }

    bool isName(int p) const
    {
        const Token &tok = at(p);
        return tok.kind == Tok::QuotedId || (tok.kind == Tok::Word && !keywords().contains(tok.upper));
    }

    // Whether an operand can end at this token. The scans use it to tell the two uses of a sign:
    // in a - b a value stands before the minus, so it subtracts; in ( - b none does, so it is a
    // sign.
    bool isValueEnd(int p) const
    {
        const Token &tok = at(p);
        switch (tok.kind) {
        case Tok::String: case Tok::QuotedId: case Tok::Number: case Tok::Date: case Tok::Param:
            return true;
        case Tok::Word:
            return !keywords().contains(tok.upper);
        case Tok::Punct:
            return tok.text == QLatin1String(")");
        default:
            return false;
        }
    }

    // Start of the arithmetic run that ends just before position p, or -1.
    int scanBack(int p) const
    {
        // Walks left one operand at a time and returns a position in sig. From the '&' in x = a *
        // b & c it takes b, sees a '*' with a value before it, goes on to a, and stops at the '=',
        // so the start is a.
        int q = p - 1;
        for (;;) {
            if (q < 0)
                return -1;
            if (isPunct(at(q), ")")) {
                q = match[q];
                if (q < 0)
                    return -1;
                if (q > 0 && isName(q - 1))
                    --q;                                   // a function call
            } else if (isName(q)) {
                // Goes back over all the parts of a dotted name, so that the opening jet_concat(
                // lands before the table and not between table and column.
                while (q >= 2 && isPunct(at(q - 1), ".") && isName(q - 2))
                    q -= 2;                                // table.column
            } else if (!isValueEnd(q)) {
                return -1;
            }
            if (q >= 1 && isArithmetic(q - 1)) {
                // The operator is binary only when a value ends right before it; then the run goes
                // on with that value as the next operand to step over.
                if (q >= 2 && isValueEnd(q - 2)) {
                    q -= 2;                                // binary operator: take its left side too
                    continue;
                }
                if (isPunct(at(q - 1), "-") || isPunct(at(q - 1), "+"))
                    --q;                                   // unary sign
            }
            return q;
        }
    }

    // End of the arithmetic run that starts just after position p, or -1.
    int scanForward(int p) const
    {
        // The mirror of scanBack(): signs, one operand, then another round as long as an
        // arithmetic operator follows. It returns the last position of the run, or -1 when an
        // operand is missing, as in a & ) or a & b + at the end of the text.
        int q = p + 1;
        for (;;) {
            while (q < count() && (isPunct(at(q), "-") || isPunct(at(q), "+")))
                ++q;
            if (q >= count())
                return -1;
            int end;
            if (isPunct(at(q), "(")) {
                end = match[q];
            } else if (isName(q)) {
                end = q;
                if (q + 1 < count() && isPunct(at(q + 1), "(")) {
                    end = match[q + 1];
                } else {
                    while (end + 2 < count() && isPunct(at(end + 1), ".") && isName(end + 2))
                        end += 2;
                }
            } else if (isValueEnd(q) && !isPunct(at(q), ")")) {
                end = q;
            } else {
                return -1;
            }
            if (end < 0)
                return -1;
            if (end + 1 < count() && isArithmetic(end + 1)) {
                q = end + 2;
                continue;
            }
            return end;
        }
    }

    void concatenations()
    {
        std::vector<bool> done(sig.size(), false);
        for (int p = 0; p < count(); ++p) {
            if (!isPunct(at(p), "&") || done[p])
                continue;
            const int start = scanBack(p);
            if (start < 0)
                continue;
            // Collects a whole chain before changing anything, so that a & b & c becomes one call
            // with three arguments instead of nested calls. The positions in amps are the '&'
            // signs that turn into commas.
            std::vector<int> amps{p};
            int end = scanForward(p);
            while (end >= 0 && end + 1 < count() && isPunct(at(end + 1), "&")) {
                amps.push_back(end + 1);
                end = scanForward(end + 1);
            }
            if (end < 0) {
                // Left as SQLite's '&': the statement is malformed anyway. The rest of the chain
                // ends the same way, so it is not scanned again (that made long chains quadratic).
                for (int a : amps)
                    done[a] = true;
                continue;
            }
            // A chain within parentheses is handled when the loop reaches its own '&', apart from
            // the chain around it. (a & b) & c gives jet_concat((jet_concat(a , b)) , c), and
            // because text is only hung on the tokens, neither step shifts the positions the other
            // uses.
            t[sig[start]].prefix += QStringLiteral("jet_concat(");
            t[sig[end]].suffix += QLatin1Char(')');
            for (int a : amps) {
                t[sig[a]].text = QStringLiteral(",");
                done[a] = true;
            }
        }
    }
};

// The plain name behind a token: a word as it stands, a quoted name without its quotes and with
// doubled quotes made single. Names in brackets have nothing to undo. A lone quote character gives
// an empty name.
QString unquoteIdentifier(const Token &tok)
{
    if (tok.kind == Tok::Word)
        return tok.text;
    QString s = tok.text;
    if (s.size() < 2)
        return {};
    const QChar open = s.front();
    s = s.mid(1, s.size() - 2);
    if (open == u'"')
        s.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    else if (open == u'`')
        s.replace(QStringLiteral("``"), QStringLiteral("`"));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Functions

QString argText(sqlite3_value *v)
{
    // The text has to be fetched before its length. sqlite3_value_text() may convert the value to
    // UTF-8, and only after that does sqlite3_value_bytes() give the length of this form. For null
    // both are empty and the result is a null QString.
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return QString::fromUtf8(p, sqlite3_value_bytes(v));
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    // The bytes live only until this function returns, so SQLITE_TRANSIENT is needed to make
    // SQLite take its own copy.
    const QByteArray utf8 = s.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Whole numbers are written without a point or exponent, so 5.0 gives "5". Others get 15
// significant digits, few enough to hide binary noise: 0.1 + 0.2 gives "0.3". The bound of 1e15
// also keeps infinity away from the cast to integer.
QString numberText(double d)
{
    if (d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

// A value as Jet turns it into text (CStr, &, Len); null stays null.
std::optional<QString> valueText(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        return QString::number(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return numberText(sqlite3_value_double(v));
    default:
        return argText(v);
    }
}

// A date argument: date text, or a number of days since 1899-12-30 as Jet stores dates.
bool argDate(sqlite3_value *v, QDateTime *out)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        // The whole part counts days and the fraction is a part of 86400 seconds: 45322.5 is
        // 2024-01-31 12:00:00. A fraction that rounds up to the full 86400 carries into the next
        // day through addSecs().
        const double serial = sqlite3_value_double(v);
        // Infinite and huge values are refused here, before the casts to integer, which have no
        // defined result for them.
        if (!std::isfinite(serial) || std::fabs(serial) > 3e6)
            return false;
        const double days = std::floor(serial);
        const qint64 secs = qint64(std::llround((serial - days) * 86400.0));
        *out = QDateTime(QDate(1899, 12, 30).addDays(qint64(days)), QTime(0, 0)).addSecs(secs);
        return true;
    }
    case SQLITE_TEXT:
        return parseDateText(argText(v), out);
    default:
        return false;
    }
}

// Reads a number, or a text that is a number as a whole; "12 kg" is not one, unlike in
// valFunction(). Blanks around it are allowed. A text that fails may still have overwritten *out,
// so only the returned flag counts.
bool argNumber(sqlite3_value *v, double *out)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        *out = sqlite3_value_double(v);
        return true;
    case SQLITE_TEXT: {
        bool ok = false;
        *out = argText(v).trimmed().toDouble(&ok);
        return ok;
    }
    default:
        return false;
    }
}

// One body for six SQL functions. The registration passes the index of the part as user data, so
// the cases here must stay in the order of dateParts in registerFunctions(). Null or text that is
// no date gives null.
void datePartFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    QDateTime dt;
    if (!argDate(argv[0], &dt)) {
        sqlite3_result_null(ctx);
        return;
    }
    int value = 0;
    switch (reinterpret_cast<quintptr>(sqlite3_user_data(ctx))) {
    case 0: value = dt.date().year(); break;
    case 1: value = dt.date().month(); break;
    case 2: value = dt.date().day(); break;
    case 3: value = dt.time().hour(); break;
    case 4: value = dt.time().minute(); break;
    default: value = dt.time().second(); break;
    }
    sqlite3_result_int(ctx, value);
}

// Reads the local clock at each call, so rows of one long statement may carry different seconds.
void nowFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    resultText(ctx, dateText(QDateTime::currentDateTime()));
}

// Midnight of the local day in the stored form, time included, so that it equals a date literal of
// today and compares with stored dates as text.
void dateFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    resultText(ctx, dateText(QDateTime(QDate::currentDate(), QTime(0, 0))));
}

// Answers 1 or 0, the same numbers that True and False are rewritten to, so comparing the result
// with True works.
void isNullFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? 1 : 0);
}

// The value is handed on as it is, so a number stays a number. A null with no replacement given
// becomes empty text, not 0.
void nzFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL)
        sqlite3_result_value(ctx, argv[0]);
    else if (argc > 1)
        sqlite3_result_value(ctx, argv[1]);
    else
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
}

// Only argv[0] is read, which lets formatFunction() pass its own arguments on when a value has no
// use for its pattern.
void cstrFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto text = valueText(argv[0]);
    if (!text)
        sqlite3_result_null(ctx);
    else
        resultText(ctx, *text);
}

// Measures the text form of the value, so a stored 12.50 has length 4, from "12.5". Lengths are in
// UTF-16 units, the same units that Left, Mid and InStr count in.
void lenFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto text = valueText(argv[0]);
    if (!text)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int64(ctx, text->size());
}

// User data tells the two registrations apart: not null for jet_ucase, null for jet_lcase.
void caseFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto text = valueText(argv[0]);
    if (!text)
        sqlite3_result_null(ctx);
    else
        resultText(ctx, sqlite3_user_data(ctx) ? text->toUpper() : text->toLower());
}

// Reads a length or position. On false the SQL error is already set, so callers simply return.
// Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4. Zero is allowed; functions that count
// from 1 test for it themselves.
bool argCount(sqlite3_context *ctx, sqlite3_value *v, qint64 *out)
{
    double d;
    if (!argNumber(v, &d) || d < 0 || d > 2e9) {
        sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
        return false;
    }
    *out = qint64(std::nearbyint(d));
    return true;
}

void leftRightFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto text = valueText(argv[0]);
    // Nulls are answered before argCount() is asked, because argCount() would turn a null count
    // into an error.
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || !text) {
        sqlite3_result_null(ctx);
        return;
    }
    qint64 count;
    if (!argCount(ctx, argv[1], &count))
        return;
    // A count beyond the length gives the whole text, since QString's left() and right() clamp it.
    resultText(ctx, sqlite3_user_data(ctx) ? text->right(count) : text->left(count));
}

void midFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const auto text = valueText(argv[0]);
    if (!text || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // A length of -1 means "to the end" to QString::mid(). It stays so when the third argument is
    // absent or null.
    qint64 start, length = -1;
    if (!argCount(ctx, argv[1], &start))
        return;
    // argCount() lets 0 through, but positions count from 1 here; start - 1 below would become -1.
    if (start < 1) {
        sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
        return;
    }
    if (argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL && !argCount(ctx, argv[2], &length))
        return;
    resultText(ctx, text->mid(start - 1, length));
}

// InStr([start,] text, sought [, compare]): 1-based, 0 when absent; text comparison (case
// ignored) unless compare is 0.
void instrFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // Index of the text argument: 1 when a start comes before it, otherwise 0. Three arguments are
    // always read as start, text, sought, so a compare mode takes effect only in the form with
    // four.
    int first = 0;
    qint64 start = 1;
    if (argc >= 3) {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
        if (!argCount(ctx, argv[0], &start))
            return;
        if (start < 1) {
            sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
            return;
        }
        first = 1;
    }
    const auto text = valueText(argv[first]);
    const auto sought = valueText(argv[first + 1]);
    if (!text || !sought) {
        sqlite3_result_null(ctx);
        return;
    }
    Qt::CaseSensitivity cs = Qt::CaseInsensitive;
    if (argc == 4 && sqlite3_value_type(argv[3]) != SQLITE_NULL && sqlite3_value_int(argv[3]) == 0)
        cs = Qt::CaseSensitive;
    // Tested before the empty sought text, so InStr('', '') gives 0 while InStr('abc', '') gives
    // 1.
    if (start > text->size()) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    if (sought->isEmpty()) {
        sqlite3_result_int64(ctx, start);
        return;
    }
    // Both shifts by one turn the 1-based position into Qt's index and back. InStr(3, 'abcabc',
    // 'A') searches from index 2, finds index 3 and gives 4; a miss is -1 and so becomes 0.
    sqlite3_result_int64(ctx, text->indexOf(*sought, start - 1, cs) + 1);
}

// Val: the number at the start of the text, blanks anywhere ignored; 0 when there is none.
void valFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto text = valueText(argv[0]);
    if (!text) {
        sqlite3_result_null(ctx);
        return;
    }
    // Blanks are dropped before anything is read, so "1 234 kg" gives 1234.
    QString s;
    for (QChar c : *text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            s += c;
    // Hexadecimal and octal numbers: "&HFF" gives 255 and "&O17" gives 15. Reading stops at the
    // first character that is no digit of the base, and no digit at all, or more than fit 64 bits,
    // gives 0.
    if (s.startsWith(u"&H", Qt::CaseInsensitive) || s.startsWith(u"&O", Qt::CaseInsensitive)) {
        const int base = s[1].toUpper() == u'H' ? 16 : 8;
        auto isBaseDigit = [base](QChar c) {
            if (base == 8)
                return c >= u'0' && c <= u'7';
            return isDigit(c) || (c.toLower() >= u'a' && c.toLower() <= u'f');
        };
        qsizetype j = 2;
        while (j < s.size() && isBaseDigit(s[j]))
            ++j;
        bool ok = false;
        const qint64 v = s.mid(2, j - 2).toLongLong(&ok, base);
        sqlite3_result_int64(ctx, ok ? v : 0);
        return;
    }
    qsizetype j = 0;
    if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
        ++j;
    // digits records whether any digit was seen on either side of the point. ".5" is a number, but
    // "-" and "." alone are not and give 0.
    bool digits = false, fraction = false;
    while (j < s.size() && isDigit(s[j])) {
        ++j;
        digits = true;
    }
    if (j < s.size() && s[j] == u'.') {
        fraction = true;
        ++j;
        while (j < s.size() && isDigit(s[j])) {
            ++j;
            digits = true;
        }
    }
    if (!digits) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    // The exponent counts only when it has a digit, so "12e" stays 12. A D is accepted like an E:
    // "1.5d3" is 1500. Setting fraction sends numbers with an exponent to the floating point way
    // below.
    qsizetype numberEnd = j;
    if (j < s.size() && (s[j] == u'e' || s[j] == u'E' || s[j] == u'd' || s[j] == u'D')) {
        qsizetype k = j + 1;
        if (k < s.size() && (s[k] == u'+' || s[k] == u'-'))
            ++k;
        if (k < s.size() && isDigit(s[k])) {
            while (k < s.size() && isDigit(s[k]))
                ++k;
            numberEnd = k;
            fraction = true;
        }
    }
    QString number = s.left(numberEnd);
    number.replace(u'd', u'e').replace(u'D', u'e');
    // A plain run of digits stays an exact integer; only when it does not fit 64 bits does it fall
    // through to a double.
    if (!fraction) {
        bool ok = false;
        const qint64 v = number.toLongLong(&ok);
        if (ok) {
            sqlite3_result_int64(ctx, v);
            return;
        }
    }
    sqlite3_result_double(ctx, number.toDouble());
}

// Nulls are passed over, so 'No. ' & Null gives "No. ". Only when all the operands are null is the
// result null.
void concatFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    QString out;
    bool any = false;
    for (int i = 0; i < argc; ++i) {
        if (const auto text = valueText(argv[i])) {
            out += *text;
            any = true;
        }
    }
    if (any)
        resultText(ctx, out);
    else
        sqlite3_result_null(ctx);
}

// Brings the interval name to lower case without blanks. On false the SQL error is already set and
// the caller returns. The names accepted here must match the branches of dateAddFunction() and
// dateDiffFunction(), whose last branch takes anything left over as seconds.
bool intervalOf(sqlite3_context *ctx, sqlite3_value *v, QString *interval)
{
    *interval = argText(v).trimmed().toLower();
    static const QStringList known{QStringLiteral("yyyy"), QStringLiteral("q"), QStringLiteral("m"), QStringLiteral("y"),
                                   QStringLiteral("d"), QStringLiteral("w"), QStringLiteral("ww"), QStringLiteral("h"),
                                   QStringLiteral("n"), QStringLiteral("s")};
    if (!known.contains(*interval)) {
        sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
        return false;
    }
    return true;
}

void dateAddFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    QDateTime dt;
    double amount;
    // An amount or date that cannot be read gives null, and so does a null interval; only an
    // unknown interval name is an error.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || !argNumber(argv[1], &amount) || !argDate(argv[2], &dt)) {
        sqlite3_result_null(ctx);
        return;
    }
    QString interval;
    if (!intervalOf(ctx, argv[0], &interval))
        return;
    const qint64 n = qint64(std::nearbyint(amount));
    // Adding years or months keeps the day where it can and otherwise takes the last day of the
    // month: one month after 2024-01-31 is 2024-02-29.
    if (interval == u"yyyy")
        dt = dt.addYears(int(n));
    else if (interval == u"q")
        dt = dt.addMonths(int(n * 3));
    else if (interval == u"m")
        dt = dt.addMonths(int(n));
    else if (interval == u"y" || interval == u"d" || interval == u"w")
        dt = dt.addDays(n);
    else if (interval == u"ww")
        dt = dt.addDays(n * 7);
    else if (interval == u"h")
        dt = dt.addSecs(n * 3600);
    else if (interval == u"n")
        dt = dt.addSecs(n * 60);
    else
        dt = dt.addSecs(n);
    // Bounds the year, so that the text written below keeps its four-digit year and its place in
    // the text order of dates.
    if (!dt.isValid() || dt.date().year() < 100 || dt.date().year() > 9999) {
        sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
        return;
    }
    resultText(ctx, dateText(dt));
}

// Division that rounds down, where C++ rounds toward zero: -1 / 60 is 0, but floorDiv(-1, 60) is
// -1. Without it the hours and minutes on both sides of 1899-12-30 00:00 would share one number
// and a boundary would be missed.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// DateDiff counts the boundaries of the interval crossed between the two times, as Jet does.
void dateDiffFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    QDateTime a, b;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || !argDate(argv[1], &a) || !argDate(argv[2], &b)) {
        sqlite3_result_null(ctx);
        return;
    }
    QString interval;
    if (!intervalOf(ctx, argv[0], &interval))
        return;
    const QDate da = a.date(), db = b.date();
    const qint64 days = da.daysTo(db);
    // Seconds from day zero by calendar date and clock time. Changes of the local clock, such as
    // summer time, do not enter, which a difference taken between two local QDateTime values would
    // let in.
    auto secondsOf = [](const QDateTime &dt) {
        return QDate(1899, 12, 30).daysTo(dt.date()) * 86400 + dt.time().msecsSinceStartOfDay() / 1000;
    };
    qint64 result;
    if (interval == u"yyyy") {
        // Only the year numbers count: from 2023-12-31 to 2024-01-01 is one year. The result is
        // negative when the second date is the earlier one.
        result = db.year() - da.year();
    } else if (interval == u"q") {
        // Numbers the quarters without a gap, so year ends need no special case: December 2023 is
        // 2023 * 4 + 3 = 8095, January 2024 is 8096, and the difference is 1.
        result = (db.year() * 4 + (db.month() - 1) / 3) - (da.year() * 4 + (da.month() - 1) / 3);
    } else if (interval == u"m") {
        result = (db.year() * 12 + db.month()) - (da.year() * 12 + da.month());
    } else if (interval == u"y" || interval == u"d") {
        result = days;
    } else if (interval == u"w") {
        // Unlike "ww" below, this counts full spans of seven days from the first date: 13 days
        // give 1, whatever the weekdays.
        result = days / 7;
    } else if (interval == u"ww") {
        int firstDay = 1;   // Sunday
        // A first day outside 1 to 7 is clamped to the nearer end, which keeps the remainder in
        // weekStart correct.
        if (argc > 3 && sqlite3_value_type(argv[3]) != SQLITE_NULL)
            firstDay = qBound(1, sqlite3_value_int(argv[3]), 7);
        // Days since the start of the week holding each date (Qt: Monday = 1 .. Sunday = 7).
        auto weekStart = [firstDay](const QDate &d) {
            const int jetWeekday = d.dayOfWeek() % 7 + 1;             // Sunday = 1 .. Saturday = 7
            return d.addDays(-((jetWeekday - firstDay + 7) % 7));
        };
        // Both dates go back to the start of their week, so the distance is a multiple of 7. With
        // weeks from Sunday, Saturday 2024-01-06 goes back to 2023-12-31 and Sunday 2024-01-07
        // stays, giving one week for a single day.
        result = floorDiv(weekStart(da).daysTo(weekStart(db)), 7);
    } else if (interval == u"h") {
        // Counts full hours passed on the clock: 13:59 to 14:00 is 1 and 14:00 to 14:59 is 0.
        result = floorDiv(secondsOf(b), 3600) - floorDiv(secondsOf(a), 3600);
    } else if (interval == u"n") {
        result = floorDiv(secondsOf(b), 60) - floorDiv(secondsOf(a), 60);
    } else {
        result = secondsOf(b) - secondsOf(a);
    }
    sqlite3_result_int64(ctx, result);
}

// --- Format

const QLocale &chinese()
{
    // Fixed to Chinese, so that month and day names do not depend on the settings of the machine.
    static const QLocale locale(QLocale::Chinese, QLocale::China);
    return locale;
}

// Walks the pattern once; each branch writes its part, moves i past what it used and continues.
// Letters match in either case, and what no branch knows is copied as it stands.
QString formatDate(const QDateTime &dt, const QString &pattern)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Looked up for the whole pattern beforehand, since the hours usually come before the AM/PM
    // that changes how they are written.
    const bool twelveHour = pattern.contains(QLatin1String("AM/PM"), Qt::CaseInsensitive)
        || pattern.contains(QLatin1String("A/P"), Qt::CaseInsensitive);
    QString out;
    // Tells the two meanings of m apart: after an hour, m or mm is the minute, so "hh:mm" gives
    // 14:05 while "yyyy-mm" gives the month. Separators do not clear it; the next m does, so in
    // "hh:mm mm" the second is the month again.
    bool afterHour = false;
    auto two = [](int v) { return QString::asprintf("%02d", v); };
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = pattern[i];
        const QChar lc = c.toLower();
        qsizetype run = 1;
        while (i + run < n && pattern[i + run].toLower() == lc)
            ++run;
        if (c == u'"') {
            // Without a closing quote the rest of the pattern is literal.
            const qsizetype close = pattern.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? n : close;
            out += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (c == u'\\' && i + 1 < n) {
            out += pattern[i + 1];
            i += 2;
            continue;
        }
        // AM/PM and A/P have to be tested before the single letters, or their M would be taken for
        // a month. The case of the first letter decides the case of the output.
        if (pattern.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            const bool upper = pattern[i].isUpper();
            out += t.hour() < 12 ? (upper ? QStringLiteral("AM") : QStringLiteral("am"))
                                 : (upper ? QStringLiteral("PM") : QStringLiteral("pm"));
            i += 5;
            continue;
        }
        if (pattern.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            const bool upper = pattern[i].isUpper();
            out += t.hour() < 12 ? (upper ? u'A' : u'a') : (upper ? u'P' : u'p');
            i += 3;
            continue;
        }
        if (lc == u'y') {
            if (run >= 3) {
                out += QString::asprintf("%04d", d.year());
                // Uses up at most four letters; a longer run starts anew with what is left, as
                // with the day and month names below.
                i += qMin<qsizetype>(run, 4);
            } else if (run == 2) {
                out += two(d.year() % 100);
                i += 2;
            } else {
                out += QString::number(d.dayOfYear());
                i += 1;
            }
            continue;
        }
        if (lc == u'm') {
            if (afterHour && run <= 2) {
                out += run == 2 ? two(t.minute()) : QString::number(t.minute());
            } else if (run >= 4) {
                out += chinese().monthName(d.month(), QLocale::LongFormat);
                // Cuts the run to the letters this name stands for, so that i moves only past
                // those.
                run = 4;
            } else if (run == 3) {
                out += chinese().monthName(d.month(), QLocale::ShortFormat);
            } else {
                out += run == 2 ? two(d.month()) : QString::number(d.month());
            }
            afterHour = false;
            i += run;
            continue;
        }
        if (lc == u'd') {
            if (run >= 4) {
                out += chinese().dayName(d.dayOfWeek(), QLocale::LongFormat);
                run = 4;
            } else if (run == 3) {
                out += chinese().dayName(d.dayOfWeek(), QLocale::ShortFormat);
            } else {
                out += run == 2 ? two(d.day()) : QString::number(d.day());
            }
            i += run;
            continue;
        }
        if (lc == u'h') {
            int h = t.hour();
            if (twelveHour)
                h = h % 12 == 0 ? 12 : h % 12;
            run = qMin<qsizetype>(run, 2);
            out += run == 2 ? two(h) : QString::number(h);
            afterHour = true;
            i += run;
            continue;
        }
        if (lc == u'n' || lc == u's') {
            const int v = lc == u'n' ? t.minute() : t.second();
            run = qMin<qsizetype>(run, 2);
            out += run == 2 ? two(v) : QString::number(v);
            i += run;
            continue;
        }
        if (lc == u'q') {
            // Months 1 to 3 give 1 and 10 to 12 give 4; May is (5 - 1) / 3 + 1 = 2.
            out += QString::number((d.month() - 1) / 3 + 1);
            i += 1;
            continue;
        }
        if (lc == u'w') {
            // ww writes Qt's week number, which follows ISO 8601, while w writes the weekday with
            // Sunday as 1.
            if (run >= 2) {
                out += QString::number(d.weekNumber());
                i += 2;
            } else {
                out += QString::number(d.dayOfWeek() % 7 + 1);
                i += 1;
            }
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// What one section of a number pattern asks for. "#,##0.0#" gives minInteger 1, decimals 2,
// minDecimals 1, with point and thousands set: at least one digit before the point, and one or two
// behind it.
struct NumberSection
{
    QString prefix, suffix;
    int minInteger = 0;
    int decimals = 0;
    int minDecimals = 0;
    bool point = false;
    bool thousands = false;
    bool percent = false;
};

NumberSection parseNumberSection(const QString &pattern)
{
    NumberSection s;
    // The state only moves forward. Literals before the first placeholder go to the prefix; a
    // literal after it starts the suffix, and from then on even 0 and # are plain text.
    enum { Prefix, Integer, Fraction, Suffix } state = Prefix;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        QString literal;
        if (c == u'"') {
            const qsizetype close = pattern.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? n : close;
            literal = pattern.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == u'\\' && i + 1 < n) {
            literal = pattern[++i];
        } else if (c == u'0' || c == u'#') {
            if (state == Prefix)
                state = Integer;
            if (state == Integer) {
                if (c == u'0')
                    ++s.minInteger;
            } else if (state == Fraction) {
                ++s.decimals;
                // Takes the position of this zero rather than counting zeros, so in "0.#0" both
                // places are always shown.
                if (c == u'0')
                    s.minDecimals = s.decimals;
            } else {
                literal = c;
            }
        } else if (c == u'.' && (state == Prefix || state == Integer)) {
            state = Fraction;
            s.point = true;
        } else if (c == u',' && state == Integer) {
            s.thousands = true;
        } else {
            // The percent sign does two things: formatNumber() multiplies by 100, and the sign
            // itself is printed as a literal at its place.
            if (c == u'%')
                s.percent = true;
            literal = c;
        }
        if (!literal.isEmpty()) {
            if (state == Prefix)
                s.prefix += literal;
            else {
                state = Suffix;
                s.suffix += literal;
            }
        }
    }
    return s;
}

QString formatNumber(double value, const QString &pattern)
{
    QStringList sections;
    {
        QString current;
        // A semicolon inside quotes is text and does not split. The quotes stay in the section, as
        // parseNumberSection() reads them again.
        bool inQuote = false;
        for (QChar c : pattern) {
            if (c == u'"')
                inQuote = !inQuote;
            if (c == u';' && !inQuote) {
                sections << current;
                current.clear();
            } else {
                current += c;
            }
        }
        sections << current;
    }
    const bool negative = value < 0;
    QString chosen = sections[0];
    bool sign = negative;
    // The second section shows negative values by itself, so the sign is dropped: -5 under
    // "0.00;(0.00)" gives "(5.00)". An empty second section falls back to the first, with a minus
    // sign.
    if (negative && sections.size() > 1 && !sections[1].isEmpty()) {
        chosen = sections[1];
        sign = false;
    }
    const NumberSection s = parseNumberSection(chosen);
    double v = std::fabs(value) * (s.percent ? 100.0 : 1.0);

    // Rounded half to even, exact through Currency where four places are enough.
    QString digits;
    if (s.decimals <= 4 && v < 9e14)
        digits = Currency::fromDouble(v).rounded(s.decimals).toString(s.decimals);
    else
        digits = QString::number(v, 'f', s.decimals);
    QString intPart = digits.section(u'.', 0, 0);
    QString fracPart = s.decimals > 0 ? digits.section(u'.', 1, 1) : QString();
    // Decided on the rounded digits, not on the value: -0.001 under "0.00" must show 0.00, not
    // -0.00.
    if (sign && QString(intPart + fracPart).count(u'0') == intPart.size() + fracPart.size())
        sign = false;   // rounded to zero: no sign

    while (intPart.size() > 1 && intPart.startsWith(u'0'))
        intPart.remove(0, 1);
    // Without a 0 before the point the lone zero is dropped, so 0.5 under "#.00" gives ".50". With
    // more zeros than digits the number is padded below: 7 under "000" gives "007".
    if (intPart == u"0" && s.minInteger == 0)
        intPart.clear();
    while (intPart.size() < s.minInteger)
        intPart.prepend(u'0');
    // Runs from the right so that an inserted comma does not shift the places still to come:
    // 1234567 becomes 1234,567 and then 1,234,567. It follows the padding, so added zeros are
    // grouped as well.
    if (s.thousands)
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, u',');
    // Drops trailing zeros only in the places written as #: 2.50 under "0.0#" gives 2.5, and 2.00
    // gives 2.0.
    while (fracPart.size() > s.minDecimals && fracPart.endsWith(u'0'))
        fracPart.chop(1);

    QString out = s.prefix + intPart;
    // The point is printed whenever the pattern has one, even if no decimals are left: 3 under
    // "0.#" gives "3.".
    if (s.point)
        out += u'.' + fracPart;
    out += s.suffix;
    return sign ? u'-' + out : out;
}

// Tells formatFunction() whether a numeric value should be written as a number. One 0 or # outside
// quotes and not escaped is enough; "yyyy-mm" has none, so a number with that pattern is taken for
// a date.
bool isNumberPattern(const QString &pattern)
{
    bool inQuote = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'"')
            inQuote = !inQuote;
        else if (c == u'\\')
            ++i;
        else if (!inQuote && (c == u'0' || c == u'#'))
            return true;
    }
    return false;
}

// Format(stored time, "yyyy-mm-dd" / "yyyy-mm" / "yyyy"), the grouping of day, month and year
// reports, straight from the stored text: the general way costs more than the rest of such a
// report over a year of rows. false when the value or pattern is another.
bool formatStoredDay(sqlite3_context *ctx, sqlite3_value *value, sqlite3_value *pattern)
{
    if (sqlite3_value_type(value) != SQLITE_TEXT || sqlite3_value_type(pattern) != SQLITE_TEXT
        || sqlite3_value_bytes(value) != 19)
        return false;
    const char *p = reinterpret_cast<const char *>(sqlite3_value_text(pattern));
    int keep = 0;
    if (sqlite3_stricmp(p, "yyyy-mm-dd") == 0)
        keep = 10;
    else if (sqlite3_stricmp(p, "yyyy-mm") == 0)
        keep = 7;
    else if (sqlite3_stricmp(p, "yyyy") == 0)
        keep = 4;
    else
        return false;
    const unsigned char *t = sqlite3_value_text(value);
    // The shape has a digit or a separator for each of the 19 bytes. Each separator moves n to the
    // next part, so the six numbers end up in part in the order year to second.
    static const char shape[] = "dddd-dd-dd dd:dd:dd";
    int part[6] = {};
    int n = 0;
    for (int i = 0; i < 19; ++i) {
        if (shape[i] == 'd') {
            if (t[i] < '0' || t[i] > '9')
                return false;
            part[n] = part[n] * 10 + (t[i] - '0');
        } else if (t[i] != uchar(shape[i])) {
            return false;
        } else {
            ++n;
        }
    }
    // Checks dates and times as strictly as the general way would, so 2024-02-30 is not cut into a
    // plausible month but goes on to the general code.
    if (!QDate::isValid(part[0], part[1], part[2]) || part[0] < 1 || part[3] > 23 || part[4] > 59 || part[5] > 59)
        return false;
    // The stored text starts with the wanted result, so it is only cut: 10, 7 or 4 bytes of
    // 2024-01-31 14:05:00 give 2024-01-31, 2024-01 or 2024.
    sqlite3_result_text(ctx, reinterpret_cast<const char *>(t), keep, SQLITE_TRANSIENT);
    return true;
}

void formatFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Tried first because it is cheap; when it declines it has set no result, so the full way can
    // go on from the start.
    if (argc > 1 && formatStoredDay(ctx, argv[0], argv[1]))
        return;
    QString pattern = argc > 1 ? valueText(argv[1]).value_or(QString()) : QString();
    if (pattern.isEmpty()) {
        cstrFunction(ctx, 1, argv);
        return;
    }
    static const QHash<QString, QString> named{
        {QStringLiteral("general date"), QString()},
        {QStringLiteral("long date"), QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")},
        {QStringLiteral("medium date"), QStringLiteral("yy-mm-dd")},
        {QStringLiteral("short date"), QStringLiteral("yyyy-mm-dd")},
        {QStringLiteral("long time"), QStringLiteral("hh:nn:ss")},
        {QStringLiteral("medium time"), QStringLiteral("hh:nn AM/PM")},
        {QStringLiteral("short time"), QStringLiteral("hh:nn")},
        {QStringLiteral("general number"), QString()},
        {QStringLiteral("currency"), QStringLiteral("￥#,##0.00;￥-#,##0.00")},
        {QStringLiteral("fixed"), QStringLiteral("0.00")},
        {QStringLiteral("standard"), QStringLiteral("#,##0.00")},
        {QStringLiteral("percent"), QStringLiteral("0.00%")},
    };
    const QString key = pattern.toLower();
    // These three patterns name their own two answers. The words come from the pattern as the
    // caller spelled it, so Format(1, "Yes/No") gives "Yes" and 0 gives "No". A value that is no
    // number is returned as text.
    if (key == u"yes/no" || key == u"true/false" || key == u"on/off") {
        double d;
        if (!argNumber(argv[0], &d)) {
            cstrFunction(ctx, 1, argv);
            return;
        }
        const QStringList words = pattern.split(u'/');
        resultText(ctx, d != 0 ? words[0] : words[1]);
        return;
    }
    // The two general names map to an empty pattern on purpose; the branches below fill in what
    // suits the value.
    if (named.contains(key))
        pattern = named.value(key);

    double number;
    const bool numeric = argNumber(argv[0], &number);
    if (key == u"general number") {
        if (numeric)
            resultText(ctx, numberText(number));
        else
            cstrFunction(ctx, 1, argv);
        return;
    }
    // A number goes on to the date branch when its pattern has no digit placeholders:
    // Format(45322, "yyyy-mm-dd") reads the number as a day count and gives 2024-01-31.
    if (numeric && isNumberPattern(pattern)) {
        resultText(ctx, formatNumber(number, pattern));
        return;
    }
    QDateTime dt;
    if (argDate(argv[0], &dt)) {
        // General Date leaves out a time of midnight, so a plain day prints without 00:00:00.
        if (key == u"general date")
            pattern = dt.time() == QTime(0, 0) ? QStringLiteral("yyyy-mm-dd") : QStringLiteral("yyyy-mm-dd hh:nn:ss");
        resultText(ctx, formatDate(dt, pattern));
        return;
    }
    cstrFunction(ctx, 1, argv);   // text that is neither: Jet gives it back unchanged
}

// ---------------------------------------------------------------------------------------------
// Money in computed columns

// Exact sums of money: each value in ten-thousandths, added as integers, so that a sum over
// millions of movements carries no binary noise. Whole inputs give a whole sum, as SQLite's sum().
struct MoneySum
{
    // Wide enough for any 64-bit integer times the scale and for the additions after it, so the
    // range can be tested after adding instead of before.
    __int128 raw = 0;
    bool any = false;
    // Set once an input was not an integer; the sum is then returned as a double even if it is
    // whole.
    bool real = false;
    // Once set it stays set: a running total that left the range makes the whole sum an error,
    // even if later values would have brought it back.
    bool overflow = false;
};

void moneySumStep(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // SQLite hands out this memory filled with zeros on the first row of a group and runs no
    // constructor. All-zero must therefore remain the right starting state of MoneySum.
    auto *s = static_cast<MoneySum *>(sqlite3_aggregate_context(ctx, sizeof(MoneySum)));
    if (!s) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    // Numeric text counts as the number it spells, because this call applies SQLite's numeric
    // conversion first. A null returns before any is set, so a group of nothing but nulls ends
    // like an empty one.
    switch (sqlite3_value_numeric_type(argv[0])) {
    case SQLITE_NULL:
        return;
    case SQLITE_INTEGER:
        s->raw += __int128(sqlite3_value_int64(argv[0])) * Currency::Scale;
        break;
    case SQLITE_FLOAT: {
        const double v = sqlite3_value_double(argv[0]);
        // Tested before storedMoney(): in ten-thousandths 9.2e14 is 9.2e18, just inside what 64
        // bits hold.
        if (!std::isfinite(v) || std::fabs(v) >= 9.2e14)
            s->overflow = true;
        else
            s->raw += storedMoney(v).raw();
        s->real = true;
        break;
    }
    default:   // text that is no number counts as 0, as in sum()
        s->real = true;
        break;
    }
    s->any = true;
    if (s->raw > std::numeric_limits<qint64>::max() || s->raw < std::numeric_limits<qint64>::min())
        s->overflow = true;
}

// Shared end of both aggregates; total selects the behaviour of SQLite's total(), 0.0 for no rows,
// instead of sum()'s null. Asking for the context with size 0 allocates nothing and gives null
// when no row was seen.
void moneySumFinal(sqlite3_context *ctx, bool total)
{
    auto *s = static_cast<MoneySum *>(sqlite3_aggregate_context(ctx, 0));
    if (s && s->overflow) {
        sqlite3_result_error(ctx, "money sum out of range", -1);
    } else if (!s || !s->any) {
        if (total)
            sqlite3_result_double(ctx, 0);
        else
            sqlite3_result_null(ctx);
    } else if (!s->real && !total && s->raw % Currency::Scale == 0) {
        sqlite3_result_int64(ctx, qint64(s->raw / Currency::Scale));
    } else {
        // The nearest double to the exact sum: read back as money it is the sum again.
        sqlite3_result_double(ctx, double(qint64(s->raw)) / Currency::Scale);
    }
}

void moneySumValue(sqlite3_context *ctx)
{
    moneySumFinal(ctx, false);
}

void moneyTotalValue(sqlite3_context *ctx)
{
    moneySumFinal(ctx, true);
}

// A result column's expression as far as money goes. Anything the analysis does not follow is
// Other; its parts are still looked into for sums to make exact.
struct MoneyExpr
{
    enum Kind { Ref, Number, Other, Add, Negate, Call, Subquery } kind = Other;
    QString name;                  // Ref: the reference as written; Call: the function, upper case
    int nameToken = -1;            // Call: the token of the function's name
    std::vector<MoneyExpr> parts;  // Add: operands; Negate: one; Call: arguments; Other: inside
    int subquery = -1;             // Subquery: index into the analyser's nested selects
};

// Number is neutral: literals and Null next to money leave the result money. Other spoils it, and
// it covers anything whose type is not known.
enum class MoneyClass { Money, Number, Other };

// Finds which computed columns of a SELECT are money and makes their sums exact. run() parses the
// items into expressions, probe() asks the schema about the references in them, and evaluate()
// classes each expression and notes the SUM and TOTAL calls to rename. It edits the caller's
// tokens, so it serves for one run. Function names are matched as translate() leaves them, hence
// JET_NZ.
class MoneyAnalyser
{
public:
    MoneyAnalyser(std::vector<Token> &tokens, std::function<bool(const QString &, QList<bool> *)> declaredMoney,
                  std::function<bool()> stop)
        : t(tokens), m_declaredMoney(std::move(declaredMoney)), m_stop(std::move(stop))
    {
        for (int i = 0; i < int(t.size()); ++i)
            if (t[i].kind != Tok::Space && t[i].kind != Tok::Comment)
                sig.push_back(i);
        match.assign(sig.size(), -1);
        std::vector<int> open;
        for (int p = 0; p < int(sig.size()); ++p) {
            if (isPunct(at(p), "(")) {
                open.push_back(p);
            } else if (isPunct(at(p), ")") && !open.empty()) {
                match[open.back()] = p;
                match[p] = open.back();
                open.pop_back();
            }
        }
    }

    // The money flags of the top SELECT's items; false when the statement is not a plain SELECT.
    bool run(jet::MoneyColumns *out)
    {
        int p = 0;
        const int n = int(sig.size());
        if (p < n && isWord(at(p), "WITH")) {
            // Steps over the bodies of the common table expressions, which stand in parentheses,
            // to the verb of the main statement.
            for (; p < n; ++p) {
                if (isPunct(at(p), "("))
                    p = match[p] < 0 ? n : match[p];
                else if (at(p).kind == Tok::Word && (at(p).upper == u"SELECT" || at(p).upper == u"INSERT"
                                                     || at(p).upper == u"UPDATE" || at(p).upper == u"DELETE"
                                                     || at(p).upper == u"REPLACE"))
                    break;
            }
        }
        if (p >= n || !isWord(at(p), "SELECT"))
            return false;
        // Looks for compound operators at the level of the statement only; a UNION inside a
        // sub-select or a WITH body is jumped over.
        for (int q = p; q < n; ++q) {
            if (isPunct(at(q), "("))
                q = match[q] < 0 ? n : match[q];
            else if (isWord(at(q), "UNION") || isWord(at(q), "EXCEPT") || isWord(at(q), "INTERSECT"))
                return false;   // the arms may type a column differently
        }
        // The WITH clause, put before each probe so that the tables it defines can be found there
        // too.
        m_prefix = textOf(0, p);
        Select top;
        if (!parseSelect(p, n, &top))
            return false;
        probe();
        for (Item &item : top.items) {
            // Lets evaluate() mark the item in which it renames a sum, including sums found inside
            // nested sub-selects.
            m_item = &item;
            if (item.star) {
                // How many columns a star stands for is not known here, so flags before it count
                // from the left and flags after it from the right. SELECT a, t.*, b puts a in head
                // and b in tail.
                if (out->star)
                    out->tail.clear();   // what lies between two stars cannot be placed
                out->star = true;
                continue;
            }
            const bool money = item.bareRef ? false : evaluate(item.expr, top) == MoneyClass::Money;
            (out->star ? out->tail : out->head) << money;
            // SQLite names an unnamed result column after its text, so a renamed sum would change
            // the name the client sees. An item that has an alias keeps its name without this.
            if (item.rewritten && !item.aliased) {
                // Keep the column's name as written, not the exact sum's.
                QString name = item.text;
                name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                t[sig[item.last]].text += QStringLiteral(" AS \"") + name + QLatin1Char('"');
            }
        }
        for (const int token : m_rewrites)
            t[token].text = t[token].upper == u"TOTAL" ? QStringLiteral("jet_money_total") : QStringLiteral("jet_money_sum");
        return true;
    }

private:
    struct Item
    {
        MoneyExpr expr;
        bool star = false;
        bool bareRef = false;   // a column as it stands: the schema types it
        bool aliased = false;
        bool rewritten = false;
        int last = -1;
        QString text;
    };
    struct Select
    {
        std::vector<Item> items;
        QString from;             // "FROM ..." up to WHERE, GROUP, ...; empty: none
        QStringList refs;         // references to look up
        QHash<QString, bool> money;
    };

    std::vector<Token> &t;
    std::function<bool(const QString &, QList<bool> *)> m_declaredMoney;
    std::vector<int> sig;
    std::vector<int> match;
    QString m_prefix;
    // A deque and not a vector: parsing a sub-select can add further ones while pointers to the
    // earlier ones are in use, here and in m_selects, and a deque does not move its elements when
    // it grows at the end.
    std::deque<Select> m_nested;    // scalar sub-selects
    std::vector<Select *> m_selects;
    std::vector<int> m_rewrites;
    Item *m_item = nullptr;
    // Recursion is bounded whatever the text: past the bound the analysis gives up (tooDeep).
    // It gives up as well when told to stop, asked every few hundred steps.
    std::function<bool()> m_stop;
    int m_depth = 0;
    unsigned m_steps = 0;
    bool m_tooDeep = false;
    bool m_stopped = false;
    // One parenthesis in the text costs more than one step of recursion, as parseOperand() and
    // parseExpr() each open a Level, so this bound has to lie well above the nesting allowed in
    // the text.
    static constexpr int MaxDepth = jet::MaxNesting * 4;
    // Placed at the top of each recursive method: the constructor counts the step and the
    // destructor takes it back on whichever return is used. Both reasons to give up are sticky, so
    // once one is set the methods still on the stack unwind quickly and run()'s answer is
    // discarded by moneyColumns().
    struct Level
    {
        MoneyAnalyser *a;
        explicit Level(MoneyAnalyser *analyser) : a(analyser)
        {
            if (++a->m_depth > MaxDepth)
                a->m_tooDeep = true;
            if (++a->m_steps % 256 == 0 && a->m_stop && !a->m_stopped)
                a->m_stopped = a->m_stop();
        }
        ~Level() { --a->m_depth; }
        bool tooDeep() const { return a->m_tooDeep || a->m_stopped; }
    };

public:
    bool tooDeep() const { return m_tooDeep; }
    bool stopped() const { return m_stopped; }

private:

    const Token &at(int p) const { return t[sig[p]]; }

    // The text from position from up to but not including to, with the blanks and comments
    // between, so that it can go into a probe as it was written.
    QString textOf(int from, int to) const
    {
        if (from >= to)
            return {};
        QString s;
        for (int i = sig[from]; i <= sig[to - 1]; ++i)
            s += t[i].text;
        return s;
    }

    // Parses the SELECT at p, with end as the position behind its last token. It cuts the item
    // list at the commas, keeps the FROM clause as text for probe(), and then parses each item.
    // False means the list cannot be followed, for example because an item is empty.
    bool parseSelect(int p, int end, Select *select)
    {
        const Level level(this);
        if (level.tooDeep())
            return false;
        ++p;   // SELECT
        if (p < end && (isWord(at(p), "DISTINCT") || isWord(at(p), "ALL")))
            ++p;
        int from = -1;
        std::vector<std::pair<int, int>> ranges;
        int start = p;
        // Runs up to and including end, so that the last item is closed when the SELECT has no
        // FROM. Content in parentheses is jumped over, so the commas of a call do not split an
        // item.
        for (int q = p; q <= end; ++q) {
            if (q < end && isPunct(at(q), "(")) {
                q = match[q] < 0 ? end - 1 : match[q];
                continue;
            }
            const bool stop = q == end || isWord(at(q), "FROM") || isWord(at(q), "WHERE") || isWord(at(q), "GROUP")
                || isWord(at(q), "ORDER") || isWord(at(q), "LIMIT") || isWord(at(q), "HAVING") || isPunct(at(q), ";");
            if (stop || isPunct(at(q), ",")) {
                if (q == start)
                    return false;
                ranges.push_back({start, q});
                start = q + 1;
                if (stop) {
                    if (q < end && isWord(at(q), "FROM"))
                        from = q;
                    break;
                }
            }
        }
        if (from >= 0) {
            int q = from + 1;
            // The clause stops before WHERE and the like: only the tables are needed to type a
            // reference, and a shorter probe has less that can fail to prepare.
            for (; q < end; ++q) {
                if (isPunct(at(q), "(")) {
                    q = match[q] < 0 ? end - 1 : match[q];
                    continue;
                }
                if (isWord(at(q), "WHERE") || isWord(at(q), "GROUP") || isWord(at(q), "HAVING") || isWord(at(q), "ORDER")
                    || isWord(at(q), "LIMIT") || isWord(at(q), "WINDOW") || isPunct(at(q), ";"))
                    break;
            }
            select->from = textOf(from, q);
        }
        m_selects.push_back(select);
        for (const auto &[first, last] : ranges) {
            Item item;
            int to = last;
            if (to - first == 1 && isPunct(at(first), "*")) {
                item.star = true;
            } else if (to - first == 3 && isPunct(at(first + 2), "*") && isPunct(at(first + 1), ".")) {
                item.star = true;
            } else {
                if (to - first >= 3 && isWord(at(to - 2), "AS")) {
                    to -= 2;
                    // An alias without AS. The last name is one only when something that ends a
                    // value stands right before it: in Sum(x) s the s is an alias, in a + b the b
                    // is an operand, and in t.a the dot prevents it.
                    item.aliased = true;
                } else if (to - first >= 2 && (at(to - 1).kind == Tok::QuotedId
                                                || (at(to - 1).kind == Tok::Word && !keywords().contains(at(to - 1).upper)))) {
                    const Token &before = at(to - 2);
                    if (before.kind == Tok::QuotedId || before.kind == Tok::Number || before.kind == Tok::String
                        || isPunct(before, ")") || (before.kind == Tok::Word && (!keywords().contains(before.upper) || before.upper == u"END"))) {
                        to -= 1;
                        item.aliased = true;
                    }
                }
                // Both leave the alias out, so last is the token behind which run() may add its
                // own AS.
                item.last = to - 1;
                item.text = textOf(first, to);
                item.expr = parseExpr(first, to, select);
                item.bareRef = item.expr.kind == MoneyExpr::Ref;
            }
            select->items.push_back(std::move(item));
        }
        return true;
    }

    // Reads operands joined by + and -. One operand alone is returned as itself, without an Add
    // around it. Any other operator makes the whole an Other: in a + b * 2, a and b are parsed,
    // the '*' ends the sum, and both become parts of the Other.
    MoneyExpr parseExpr(int from, int to, Select *select)
    {
        const Level level(this);
        if (level.tooDeep())
            return {};
        MoneyExpr sum;
        sum.kind = MoneyExpr::Add;
        int p = from;
        while (p < to) {
            MoneyExpr operand;
            const int next = parseOperand(p, to, select, &operand);
            if (next < 0)
                break;
            sum.parts.push_back(std::move(operand));
            p = next;
            if (p == to) {
                if (sum.parts.size() == 1)
                    return std::move(sum.parts.front());
                return sum;
            }
            if (!isPunct(at(p), "+") && !isPunct(at(p), "-"))
                break;
            ++p;
        }
        // No sum of operands: the rest is looked into for its sums, and what was parsed before p
        // stays as it is. Walking it again made each level cost twice the one inside it.
        MoneyExpr other = scan(p, to, select);
        other.parts.insert(other.parts.begin(), std::make_move_iterator(sum.parts.begin()),
                           std::make_move_iterator(sum.parts.end()));
        return other;
    }

    // Whatever the analysis does not follow: the calls and parentheses inside, for their sums.
    MoneyExpr scan(int from, int to, Select *select)
    {
        const Level level(this);
        MoneyExpr other;
        if (level.tooDeep())
            return other;
        for (int p = from; p < to; ++p) {
            // Only calls and parentheses can hold a sum, so plain names, literals and operators
            // are passed over. When an operand does not parse, the loop moves on by one token and
            // tries what is inside.
            if ((at(p).kind == Tok::Word && p + 1 < to && isPunct(at(p + 1), "(")) || isPunct(at(p), "(")) {
                MoneyExpr part;
                const int next = parseOperand(p, to, select, &part);
                if (next > p) {
                    other.parts.push_back(std::move(part));
                    p = next - 1;
                }
            }
        }
        return other;
    }

    // Reads one operand at p and returns the position behind it, or -1 when none starts there or
    // its parenthesis does not close. An operand that can be delimited but not understood leaves
    // *out as Other and still returns its end, so the caller goes on behind it.
    int parseOperand(int p, int to, Select *select, MoneyExpr *out)
    {
        const Level level(this);
        if (level.tooDeep())
            return -1;
        const Token &tok = at(p);
        // Negate stands for either sign, since a sign does not change whether a value is money.
        if (isPunct(tok, "-") || isPunct(tok, "+")) {
            if (p + 1 >= to)
                return -1;
            MoneyExpr inner;
            const int next = parseOperand(p + 1, to, select, &inner);
            if (next < 0)
                return -1;
            out->kind = MoneyExpr::Negate;
            out->parts.push_back(std::move(inner));
            return next;
        }
        if (isPunct(tok, "(")) {
            const int close = match[p];
            if (close < 0 || close >= to)
                return -1;
            // The sub-select gets its own Select, because its references belong to its own tables.
            // If it cannot be parsed the operand is simply Other.
            if (p + 1 < close && isWord(at(p + 1), "SELECT")) {
                m_nested.emplace_back();
                const int index = int(m_nested.size()) - 1;
                if (parseSelect(p + 1, close, &m_nested[size_t(index)])) {
                    out->kind = MoneyExpr::Subquery;
                    out->subquery = index;
                }
                return close + 1;
            }
            for (int q = p + 1; q < close; ++q) {
                if (isPunct(at(q), "("))
                    q = match[q];
                else if (isPunct(at(q), ","))
                    return close + 1;   // a row value
            }
            *out = parseExpr(p + 1, close, select);
            return close + 1;
        }
        // Null is classed like a literal, so money + Null or a default of Null does not take the
        // money class away.
        if (tok.kind == Tok::Number || isWord(tok, "NULL")) {
            out->kind = MoneyExpr::Number;
            return p + 1;
        }
        // Finds the END that belongs to this CASE by counting the nested ones. The result is Other
        // even if the branches hold money; the content is scanned only for the sums in it.
        if (isWord(tok, "CASE")) {
            int depth = 0;
            for (int q = p; q < to; ++q) {
                if (isPunct(at(q), "("))
                    q = match[q] < 0 ? to : match[q];
                else if (isWord(at(q), "CASE"))
                    ++depth;
                else if (isWord(at(q), "END") && --depth == 0) {
                    *out = scan(p + 1, q, select);
                    return q + 1;
                }
            }
            return -1;
        }
        if (tok.kind == Tok::Word && p + 1 < to && isPunct(at(p + 1), "(")) {
            const int close = match[p + 1];
            if (close < 0 || close >= to)
                return -1;
            // A keyword before a parenthesis, as in IN (...) or EXISTS (...), is no function; only
            // its content is of interest.
            if (keywords().contains(tok.upper)) {
                *out = scan(p + 2, close, select);
                return close + 1;
            }
            out->kind = MoneyExpr::Call;
            out->name = tok.upper;
            // An index into the tokens, not a position in sig, because run() uses it directly to
            // rename the function.
            out->nameToken = sig[p];
            int start = p + 2;
            if (start < close && isWord(at(start), "DISTINCT"))
                ++start;
            // Cuts the arguments at the commas of this call's own level; q <= close lets the
            // closing parenthesis end the last one. An empty argument list adds no part.
            for (int q = start; q <= close; ++q) {
                if (q < close && isPunct(at(q), "(")) {
                    q = match[q];
                } else if (q == close || isPunct(at(q), ",")) {
                    if (q > start)
                        out->parts.push_back(parseExpr(start, q, select));
                    start = q + 1;
                }
            }
            return close + 1;
        }
        if (tok.kind == Tok::QuotedId || (tok.kind == Tok::Word && !keywords().contains(tok.upper))) {
            int q = p + 1;
            while (q + 1 < to && isPunct(at(q), ".")
                   && (at(q + 1).kind == Tok::QuotedId || at(q + 1).kind == Tok::Word))
                q += 2;
            out->kind = MoneyExpr::Ref;
            out->name = textOf(p, q);
            // Each spelling is asked once, and its name is the key under which evaluate() finds
            // the answer.
            if (!select->refs.contains(out->name))
                select->refs << out->name;
            return q;
        }
        return -1;
    }

    // The declared types of every reference, one probe statement per SELECT (each reference alone
    // when the whole probe does not prepare).
    void probe()
    {
        for (Select *select : m_selects) {
            if (select->refs.isEmpty() || select->from.isEmpty())
                continue;
            auto look = [&](const QStringList &refs) {
                // Each probe is prepared: a statement of many references probed one by one can
                // take long, so the analysis may be told to stop between them.
                if (m_stopped || (m_stop && (m_stopped = m_stop())))
                    return true;
                QList<bool> money;
                if (!m_declaredMoney(m_prefix + QStringLiteral("SELECT ") + refs.join(QStringLiteral(", ")) + QLatin1Char(' ')
                                         + select->from,
                                     &money)
                    || money.size() != refs.size())
                    return false;
                for (qsizetype i = 0; i < refs.size(); ++i)
                    select->money.insert(refs[i], money[i]);
                return true;
            };
            // A single reference that does not resolve, such as a column of the outer SELECT,
            // makes the common probe fail for all. Asked one by one, the others still get their
            // answer, and one that fails has no entry and so reads as not money.
            if (!look(select->refs))
                for (const QString &ref : select->refs)
                    look({ref});
        }
    }

    // Classes an expression and, on the way, records the SUM and TOTAL calls over money for
    // renaming. Because of this second task, parts are evaluated even where their class cannot
    // change the answer.
    MoneyClass evaluate(const MoneyExpr &e, const Select &select)
    {
        const Level level(this);
        if (level.tooDeep())
            return MoneyClass::Other;
        // Does not stop at the first Other: the operands after it may still contain sums to
        // record. Money plus literals is Money, literals alone are Number, and one Other decides
        // for Other.
        auto combine = [&](auto first, auto last) {
            bool money = false;
            bool other = false;
            for (auto it = first; it != last; ++it) {
                const MoneyClass c = evaluate(*it, select);
                money = money || c == MoneyClass::Money;
                other = other || c == MoneyClass::Other;
            }
            return other ? MoneyClass::Other : money ? MoneyClass::Money : MoneyClass::Number;
        };
        switch (e.kind) {
        case MoneyExpr::Ref:
            return select.money.value(e.name) ? MoneyClass::Money : MoneyClass::Other;
        case MoneyExpr::Number:
            return MoneyClass::Number;
        case MoneyExpr::Negate:
            return evaluate(e.parts.front(), select);
        case MoneyExpr::Add:
            return combine(e.parts.begin(), e.parts.end());
        case MoneyExpr::Subquery: {
            // Evaluated against its own references, not those of the SELECT around it. Only a
            // sub-select with exactly one item that is no star has a single value to class.
            Select &inner = m_nested[size_t(e.subquery)];
            if (inner.items.size() != 1 || inner.items.front().star)
                return MoneyClass::Other;
            return evaluate(inner.items.front().expr, inner) == MoneyClass::Money ? MoneyClass::Money : MoneyClass::Other;
        }
        case MoneyExpr::Call: {
            const QString &f = e.name;
            // Sums of other columns stay with SQLite's own functions. The renaming itself waits
            // until run() has classed all the items.
            if ((f == u"SUM" || f == u"TOTAL") && e.parts.size() == 1) {
                if (evaluate(e.parts.front(), select) != MoneyClass::Money)
                    return MoneyClass::Other;
                m_rewrites.push_back(e.nameToken);
                if (m_item)
                    m_item->rewritten = true;
                return MoneyClass::Money;
            }
            // These give back one of their arguments or its absolute value, so money stays money:
            // COALESCE(Amount, 0) is Money because the 0 is neutral. With literals only the result
            // is Other.
            if ((f == u"MIN" || f == u"MAX" || f == u"ABS" || f == u"COALESCE" || f == u"IFNULL" || f == u"JET_NZ")
                && !e.parts.empty()) {
                const MoneyClass c = combine(e.parts.begin(), e.parts.end());
                return c == MoneyClass::Money ? c : MoneyClass::Other;
            }
            // The two branches alone decide the class. The condition is evaluated for the sums it
            // may contain and its class is ignored.
            if (f == u"IIF" && e.parts.size() == 3) {
                evaluate(e.parts.front(), select);
                const MoneyClass c = combine(e.parts.begin() + 1, e.parts.end());
                return c == MoneyClass::Money ? c : MoneyClass::Other;
            }
            // The first argument must be money, and the number of places must be a known kind of
            // value: Round(Amount, 2) is Money, but with a column of unknown type as the places it
            // is Other.
            if (f == u"ROUND" && !e.parts.empty()) {
                const MoneyClass c = combine(e.parts.begin() + 1, e.parts.end());
                const MoneyClass value = evaluate(e.parts.front(), select);
                return value == MoneyClass::Money && c != MoneyClass::Other ? MoneyClass::Money : MoneyClass::Other;
            }
            combine(e.parts.begin(), e.parts.end());
            return MoneyClass::Other;
        }
        case MoneyExpr::Other:
            combine(e.parts.begin(), e.parts.end());
            return MoneyClass::Other;
        }
        return MoneyClass::Other;
    }
};

// SQLite may compute a deterministic call once and reuse the result, so functions that read the
// clock must pass false. data reaches the function through sqlite3_user_data() and is not owned by
// SQLite; no destructor is given.
void createFunction(sqlite3 *db, const char *name, int args, void (*fn)(sqlite3_context *, int, sqlite3_value **),
                    bool deterministic = true, void *data = nullptr)
{
    const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    sqlite3_create_function_v2(db, name, args, flags, data, fn, nullptr, nullptr, nullptr);
}

} // namespace

namespace jet {

// Works on the text alone and needs no database. The result calls jet_ functions, so it runs only
// on a connection that went through registerFunctions().
QString translate(const QString &sql)
{
    return Rewriter(tokenize(sql)).run();
}

// Returns the statement to run together with the money flags of its columns. declaredMoney is
// called with small probe statements and must fill one flag per column; stop may be empty.
MoneyColumns moneyColumns(const QString &sql, const std::function<bool(const QString &, QList<bool> *)> &declaredMoney,
                          const std::function<bool()> &stop)
{
    MoneyColumns out;
    std::vector<Token> tokens = tokenize(sql);
    MoneyAnalyser analyser(tokens, declaredMoney, stop);
    // The analyser can give up in the middle, after it has already changed some tokens. The
    // original text is returned then, with no flags set, so a half rewritten statement never gets
    // out.
    if (!analyser.run(&out) || analyser.tooDeep() || analyser.stopped()) {
        out = MoneyColumns();
        out.sql = sql;
        out.tooDeep = analyser.tooDeep();
        out.stopped = analyser.stopped();
        return out;
    }
    for (const Token &tok : tokens)
        out.sql += tok.text;
    return out;
}

// Measures how deeply the expressions nest, without recursion, so that it can be asked before
// anything recursive sees the text. Parentheses, CASE, and runs of signs or NOT each count: ((1))
// gives 2, and -(-(1)) gives 4. Above MaxNesting the number is only known to be too large, not
// exact.
int nestingDepth(const QString &sql)
{
    int deepest = 0;
    std::vector<int> levels;   // per open parenthesis or CASE: the depth inside it
    int run = 0;               // signs and NOTs just before the current token
    bool valueBefore = false;  // the token before ends a value: a sign after it is binary
    for (const Token &tok : tokenize(sql)) {
        if (tok.kind == Tok::Space || tok.kind == Tok::Comment)
            continue;
        const int outer = levels.empty() ? 0 : levels.back();
        const bool sign = tok.kind == Tok::Punct && (tok.text == u"-" || tok.text == u"+" || tok.text == u"~");
        if ((sign && !valueBefore) || isWord(tok, "NOT")) {
            ++run;
        } else if (isPunct(tok, "(") || isWord(tok, "CASE")) {
            // The signs waiting before the parenthesis are added to its level, because they stay
            // open around all of its content.
            levels.push_back(outer + run + 1);
            run = 0;
        } else if (isPunct(tok, ")") || isWord(tok, "END")) {
            // A closing token without an opening one is ignored instead of emptying the vector
            // below nothing.
            if (!levels.empty())
                levels.pop_back();
            run = 0;
        } else {
            run = 0;
        }
        deepest = std::max(deepest, std::max(levels.empty() ? 0 : levels.back(), outer + run));
        if (deepest > MaxNesting)
            return deepest;   // deep enough to refuse: the rest need not be read
        valueBefore = tok.kind == Tok::Number || tok.kind == Tok::String || tok.kind == Tok::QuotedId
            || tok.kind == Tok::Param || tok.kind == Tok::Date || isPunct(tok, ")")
            || (tok.kind == Tok::Word && (!keywords().contains(tok.upper) || tok.upper == u"END" || tok.upper == u"NULL"));
    }
    return deepest;
}

// Judged by the first verb outside parentheses. INSERT INTO x SELECT ... begins with INSERT and
// gives false. Behind WITH the names and bodies are passed over until the main verb comes. An
// empty statement, or one that begins with another word, gives false.
bool returnsRows(const QString &sql)
{
    int depth = 0;
    bool leading = true;
    bool with = false;
    for (const Token &tok : tokenize(sql)) {
        if (tok.kind == Tok::Space || tok.kind == Tok::Comment)
            continue;
        // Parentheses around the whole statement are skipped without counting, so that the SELECT
        // in (SELECT ...) is still seen at depth 0.
        if (leading && isPunct(tok, "("))
            continue;
        leading = false;
        if (isPunct(tok, "(")) {
            ++depth;
        } else if (isPunct(tok, ")")) {
            --depth;
        } else if (depth == 0 && tok.kind == Tok::Word) {
            if (tok.upper == u"SELECT" || tok.upper == u"VALUES" || tok.upper == u"EXPLAIN")
                return true;
            if (tok.upper == u"WITH")
                with = true;
            else if (!with || tok.upper == u"INSERT" || tok.upper == u"UPDATE" || tok.upper == u"DELETE"
                     || tok.upper == u"REPLACE")
                return false;
        } else if (depth == 0 && !with) {
            return false;
        }
    }
    return false;
}

// Looks up the flag for a result column, given the number of columns the statement really
// returned. Without a star the numbers must agree exactly, or no column is called money.
bool MoneyColumns::isMoney(int column, int columns) const
{
    if (!star)
        return columns == head.size() && column >= 0 && column < head.size() && head[column];
    if (columns < head.size() + tail.size() || column < 0 || column >= columns)
        return false;
    if (column < head.size())
        return head[column];
    // Position within tail, counted from the right end. With SELECT a, t.*, b and 6 columns,
    // column 5 gives 5 - (6 - 1) = 0, the flag of b; columns 1 to 4 come from the star, get a
    // negative position and answer false.
    const qsizetype fromEnd = column - (columns - tail.size());
    return fromEnd >= 0 && tail[fromEnd];
}

// Name of the first table in the FROM of the statement itself. A FROM inside parentheses, such as
// that of a sub-select among the items, is not considered. For FROM (a INNER JOIN b ON ...) the
// name is a; for FROM (SELECT ...) the first word is a keyword and the result is empty, as it is
// without any FROM.
QString mainTable(const QString &sql)
{
    const std::vector<Token> tokens = tokenize(sql);
    int depth = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &tok = tokens[i];
        if (isPunct(tok, "(")) {
            ++depth;
        } else if (isPunct(tok, ")")) {
            --depth;
        } else if (depth == 0 && isWord(tok, "FROM")) {
            // The first name after FROM, through the parentheses of a Jet join.
            for (size_t j = i + 1; j < tokens.size(); ++j) {
                const Token &next = tokens[j];
                if (next.kind == Tok::Space || next.kind == Tok::Comment || isPunct(next, "("))
                    continue;
                if (next.kind == Tok::Word && !keywords().contains(next.upper))
                    return next.text;
                if (next.kind == Tok::QuotedId)
                    return unquoteIdentifier(next);
                return {};
            }
            return {};
        }
    }
    return {};
}

// Whether the name occurs anywhere as a word, a quoted name or a string, without regard to case.
// It does not look at the role of the token, so a table, an alias or a literal of that spelling
// also gives true. Comments do not count.
bool namesColumn(const QString &sql, const QString &name)
{
    for (const Token &tok : tokenize(sql)) {
        QString text;
        if (tok.kind == Tok::Word || tok.kind == Tok::QuotedId)
            text = unquoteIdentifier(tok);
        else if (tok.kind == Tok::String && tok.text.size() >= 2)
            text = tok.text.mid(1, tok.text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        if (text.size() == name.size() && text.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Accepts a plain name: a letter or underscore, then letters, decimal digits and underscores, 128
// UTF-16 units at most. Letters of any script pass, while signs such as a superscript two, numbers
// but not decimal digits, do not. Keywords are not excluded.
bool isIdentifier(const QString &name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    if (!(name[0].isLetter() || name[0] == u'_'))
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'_') || (c.isNumber() && !c.isDigit()))
            return false;
    return true;
}

// Doubles the quotes inside, so any name stays one identifier: a"b becomes "a""b".
// unquoteIdentifier() is the way back.
QString quoteIdentifier(const QString &name)
{
    QString s = name;
    s.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Has to run once on each connection before translated statements are prepared there, since SQLite
// keeps functions per connection. Every argument count is a registration of its own; a call with
// another count does not prepare.
void registerFunctions(sqlite3 *db)
{
    static const char *const dateParts[] = {"jet_year", "jet_month", "jet_day", "jet_hour", "jet_minute", "jet_second"};
    // The index travels as the pointer value itself; nothing is allocated. datePartFunction()
    // turns it back into a number.
    for (quintptr i = 0; i < 6; ++i)
        createFunction(db, dateParts[i], 1, datePartFunction, true, reinterpret_cast<void *>(i));
    // These two are not deterministic: their result changes with the clock, so SQLite must not
    // treat it as constant.
    createFunction(db, "jet_now", 0, nowFunction, false);
    createFunction(db, "jet_date", 0, dateFunction, false);
    createFunction(db, "jet_isnull", 1, isNullFunction);
    createFunction(db, "jet_nz", 1, nzFunction);
    createFunction(db, "jet_nz", 2, nzFunction);
    createFunction(db, "jet_format", 1, formatFunction);
    createFunction(db, "jet_format", 2, formatFunction);
    createFunction(db, "jet_left", 2, leftRightFunction, true, nullptr);
    createFunction(db, "jet_right", 2, leftRightFunction, true, reinterpret_cast<void *>(1));
    createFunction(db, "jet_mid", 2, midFunction);
    createFunction(db, "jet_mid", 3, midFunction);
    createFunction(db, "jet_len", 1, lenFunction);
    createFunction(db, "jet_val", 1, valFunction);
    createFunction(db, "jet_cstr", 1, cstrFunction);
    createFunction(db, "jet_ucase", 1, caseFunction, true, reinterpret_cast<void *>(1));
    createFunction(db, "jet_lcase", 1, caseFunction, true, nullptr);
    createFunction(db, "jet_instr", 2, instrFunction);
    createFunction(db, "jet_instr", 3, instrFunction);
    createFunction(db, "jet_instr", 4, instrFunction);
    createFunction(db, "jet_dateadd", 3, dateAddFunction);
    createFunction(db, "jet_datediff", 3, dateDiffFunction);
    createFunction(db, "jet_datediff", 4, dateDiffFunction);
    // -1 stands for any number of arguments, because a chain of '&' becomes one call however long
    // it is.
    createFunction(db, "jet_concat", -1, concatFunction);
    // Aggregates leave the place of the plain function null and give a step and a final function
    // instead. Both share the step and differ only in what they return for a group without values
    // and in the type of a whole sum.
    sqlite3_create_function_v2(db, "jet_money_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, moneySumStep,
                               moneySumValue, nullptr);
    sqlite3_create_function_v2(db, "jet_money_total", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                               moneySumStep, moneyTotalValue, nullptr);
}

} // namespace jet
