/*
 * Rewrites SQL by cutting it into tokens, changing a few of them and joining them again. Since
 * tokens keep their exact text, blanks included, whatever is not rewritten comes out as it went
 * in. toPostgres() does the rewriting, while firstTable() and overSeveralTables() only look at the
 * tokens. All three count parentheses, so that words and commas inside a subquery or a call are
 * not taken for those of the statement itself.
 */
#include "HqDialect.h"

#include <QList>

namespace hqdialect {

namespace {

// A piece of the statement with its kind. Quoted strings, quoted names and [bracketed] names are
// Text, which is() and sym() do not match, so a column called [from] is not taken for the keyword.
struct Token
{
    enum Kind { Space, Word, Number, Text, Symbol } kind;
    QString text;
    bool is(const char *word) const { return kind == Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; }
    bool sym(QChar c) const { return kind == Symbol && text.size() == 1 && text.at(0) == c; }
};

// Each character lands in exactly one token, so joining the tokens gives the statement back.
QList<Token> tokenize(const QString &sql)
{
    QList<Token> tokens;
    int i = 0;
    const int n = int(sql.size());
    while (i < n) {
        const QChar c = sql.at(i);
        int j = i + 1;
        Token::Kind kind;
        if (c.isSpace()) {
            while (j < n && sql.at(j).isSpace())
                ++j;
            kind = Token::Space;
        } else if (c.isLetter() || c == u'_' || c == u'@' || c == u'#') {
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_'))
                ++j;
            kind = Token::Word;
        } else if (c.isDigit()) {
            while (j < n && (sql.at(j).isDigit() || sql.at(j) == u'.'))
                ++j;
            kind = Token::Number;
        } else if (c == u'\'' || c == u'"' || c == u'[') {
            const QChar close = c == u'[' ? u']' : c;
            // 'it''s' is one token: the doubled quote is stepped over and the single one ends it.
            // A text that is not closed runs to the end of the statement.
            while (j < n) {
                if (sql.at(j) == close) {
                    // A doubled quote stays inside the text.
                    if (j + 1 < n && sql.at(j + 1) == close && close != u']') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            kind = Token::Text;
        } else {
            // Two-character operators stay one token, so "<>" or "<=" is never mistaken for "=".
            if (j < n && QStringLiteral("<>!:").contains(c) && QStringLiteral("=>:").contains(sql.at(j)))
                ++j;
            kind = Token::Symbol;
        }
        tokens.append({kind, sql.mid(i, j - i)});
        i = j;
    }
    return tokens;
}

// A negative end means up to the last token; an end of 0 gives an empty text.
QString join(const QList<Token> &tokens, int from = 0, int to = -1)
{
    QString out;
    if (to < 0)
        to = int(tokens.size());
    for (int i = from; i < to; ++i)
        out += tokens.at(i).text;
    return out;
}

// Returns an index at or past the end when only blanks are left, so callers compare it with the
// size before they use it.
int nextSolid(const QList<Token> &tokens, int i)
{
    while (i < tokens.size() && tokens.at(i).kind == Token::Space)
        ++i;
    return i;
}

// The top-level select list: from just after SELECT (and TOP n) to its FROM or the end.
QString rewriteSelectList(const QList<Token> &items)
{
    QStringList parts;
    QList<Token> current;
    int depth = 0;
    // Closes the current item. For " Total = sum(Qty) " the name is Total and the expression
    // sum(Qty), and the item becomes " sum(Qty) as Total ". An item that does not begin with a
    // word followed by "=" is passed on as it is.
    auto flush = [&] {
        const int first = nextSolid(current, 0);
        const int eq = nextSolid(current, first + 1);
        if (first < current.size() && current.at(first).kind == Token::Word && eq < current.size() && current.at(eq).sym(u'=')) {
            // "Name=expression" is SQL Server's alias form; the blanks around the item stay.
            int last = int(current.size());
            while (last > eq + 1 && current.at(last - 1).kind == Token::Space)
                --last;
            const QString expression = join(current, nextSolid(current, eq + 1), last);
            parts << join(current, 0, first) + expression + QStringLiteral(" as ") + current.at(first).text + join(current, last);
        } else {
            parts << join(current);
        }
        current.clear();
    };
    for (const Token &t : items) {
        if (t.sym(u'('))
            ++depth;
        else if (t.sym(u')'))
            --depth;
        // Only commas outside parentheses part the items, so coalesce(a,0) stays whole.
        if (depth == 0 && t.sym(u',')) {
            flush();
            continue;
        }
        current << t;
    }
    // The last item has no comma after it and is still waiting.
    flush();
    return parts.join(QLatin1Char(','));
}

} // namespace

QString toPostgres(const QString &sql)
{
    QList<Token> tokens = tokenize(sql);
    // Function forms first.
    for (int i = 0; i < tokens.size(); ++i) {
        if (tokens.at(i).is("getdate")) {
            const int open = nextSolid(tokens, i + 1);
            const int close = nextSolid(tokens, open + 1);
            // Needs an empty pair of parentheses; a column merely named getdate is left alone. The
            // parentheses are dropped with their blanks, as the new text brings its own.
            if (open < tokens.size() && tokens.at(open).sym(u'(') && close < tokens.size() && tokens.at(close).sym(u')')) {
                tokens[i].text = QStringLiteral("localtimestamp(0)");
                tokens.remove(i + 1, close - i);
            }
        } else if (tokens.at(i).is("isnull")) {
            const int open = nextSolid(tokens, i + 1);
            // Only the call form is renamed; the arguments stay as they are.
            if (open < tokens.size() && tokens.at(open).sym(u'('))
                tokens[i].text = QStringLiteral("coalesce");
        }
    }

    const int select = nextSolid(tokens, 0);
    // Other statements get only the function forms; aliases and TOP are handled for a leading
    // SELECT.
    if (select >= tokens.size() || !tokens.at(select).is("select"))
        return join(tokens);
    const int listStart = select + 1;
    QString limit;
    int k = nextSolid(tokens, listStart);
    if (k < tokens.size() && tokens.at(k).is("distinct"))
        k = nextSolid(tokens, k + 1);
    if (k < tokens.size() && tokens.at(k).is("top")) {
        const int count = nextSolid(tokens, k + 1);
        // Only a plain number after TOP is taken. "select top 5 Name from T" loses "top 5" here
        // and ends as "select  Name from T limit 5".
        if (count < tokens.size() && tokens.at(count).kind == Token::Number) {
            limit = tokens.at(count).text;
            tokens.remove(k, count - k + 1);
        }
    }
    // The select list ends at the top-level FROM.
    int depth = 0;
    // Without a FROM the list reaches to the end and the last join adds nothing.
    int from = int(tokens.size());
    for (int i = listStart; i < tokens.size(); ++i) {
        if (tokens.at(i).sym(u'('))
            ++depth;
        else if (tokens.at(i).sym(u')'))
            --depth;
        else if (depth == 0 && tokens.at(i).is("from")) {
            from = i;
            break;
        }
    }
    QString out = join(tokens, 0, listStart) + rewriteSelectList(tokens.mid(listStart, from - listStart)) + join(tokens, from);
    if (!limit.isEmpty()) {
        // The limit has to come before a closing semicolon, so that and trailing blanks are cut
        // off first.
        while (out.endsWith(u';') || (!out.isEmpty() && out.back().isSpace()))
            out.chop(1);
        out += QStringLiteral(" limit ") + limit;
    }
    return out;
}

// Besides FROM it looks for INTO and UPDATE, whichever comes first at the top level, so "insert
// into A select x from B" gives "a". A subquery or a quoted name in that place gives an empty
// text.
QString firstTable(const QString &sql)
{
    const QList<Token> tokens = tokenize(sql);
    int depth = 0;
    for (int i = 0; i < tokens.size(); ++i) {
        if (tokens.at(i).sym(u'('))
            ++depth;
        else if (tokens.at(i).sym(u')'))
            --depth;
        else if (depth == 0 && (tokens.at(i).is("from") || tokens.at(i).is("into") || tokens.at(i).is("update"))) {
            const int name = nextSolid(tokens, i + 1);
            if (name < tokens.size() && tokens.at(name).kind == Token::Word)
                return tokens.at(name).text.toLower();
            return {};
        }
    }
    return {};
}

bool overSeveralTables(const QString &sql)
{
    const QList<Token> tokens = tokenize(sql);
    int depth = 0;
    bool inFrom = false;
    for (const Token &t : tokens) {
        if (t.sym(u'('))
            ++depth;
        else if (t.sym(u')'))
            --depth;
        // Whatever stands in parentheses is skipped, so a join within a subquery does not count.
        if (depth != 0)
            continue;
        if (t.is("join"))
            return true;
        // Commas count only between FROM and the next clause; those in the select list or in ORDER
        // BY separate columns, not tables.
        if (t.is("from"))
            inFrom = true;
        else if (t.is("where") || t.is("group") || t.is("order") || t.is("limit"))
            inFrom = false;
        else if (inFrom && t.sym(u','))
            return true;
    }
    return false;
}

} // namespace hqdialect
