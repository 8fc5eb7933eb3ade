/*
 * Imports the rows of a spreadsheet into one database table, as a whole or not at all as far as
 * its own checks go. run() calls prepare() to match the template with the table's columns and
 * rules, then readRow() converts and checks each row and collects them in chunks. flush() compares
 * a chunk with the stored rows and the sheet's earlier ones and stages it on the server. Only when
 * the sheet has been read to its end with no row refused does run() store what was staged. A
 * refused row does not stop the reading, so the operator learns of further bad rows in the same
 * run.
 */
#include "SheetImport.h"

#include "ImportTables.h"
#include "UBaseEdit.h"

#include "client/member/MemberSettlement.h"
#include "client/member/MemberValues.h"

#include "common/Currency.h"
#include "common/JetSql.h"
#include "common/LocalTime.h"
#include "common/ServerConnection.h"

#include <QDateTime>
#include <QFileInfo>

#include <cmath>

namespace sheets {

namespace {

const QString Provider = QStringLiteral("DPSQL1");

// A default QVariant and a typed null both count as no value.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

bool isText(const FieldDef &f)
{
    return f.type == FieldType::String || f.type == FieldType::Memo;
}

// As the database compares texts (NOCASE folds ASCII letters only).
QString folded(const QString &text)
{
    QString out = text;
    // "A" (65) becomes "a" (97), while "É" stays as it is. toLower() would fold both and report
    // clashes the database does not see.
    for (QChar &c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

// Password columns hold hashes the server checks: a clear text from a sheet must never land there.
bool isPasswordColumn(const QString &field)
{
    return field.compare(QLatin1String("VIPPWD"), Qt::CaseInsensitive) == 0
        || field.compare(QLatin1String("U_PWD"), Qt::CaseInsensitive) == 0;
}

// A whole number as a sheet keeps it, written without exponent or decimals ("13800138000").
QString numberText(const Cell &cell)
{
    const double n = cell.number;
    // Below 1e15 a double holds whole numbers exactly, so the detour through qint64 loses no
    // digit. Fractions and larger numbers keep the text of the file.
    if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15) {
        QString text = QString::number(qint64(n));
        // A cell holding 42 with a zeroPad of 6 gives "000042". Negative numbers are not padded.
        if (cell.zeroPad > text.size() && n >= 0)
            text = text.rightJustified(cell.zeroPad, u'0');
        return text;
    }
    return cell.text.isEmpty() ? QString::number(n, 'g', 15) : cell.text;
}

QDateTime parseDateTime(const QString &input)
{
    const QString text = input.trimmed();
    static const QStringList forms = {
        QStringLiteral("yyyy-M-d H:m:s"), QStringLiteral("yyyy-M-d H:m"), QStringLiteral("yyyy-M-d"),
        QStringLiteral("yyyy/M/d H:m:s"), QStringLiteral("yyyy/M/d H:m"), QStringLiteral("yyyy/M/d"),
        QStringLiteral("yyyy.M.d"),       QStringLiteral("yyyyMMdd"),     QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
    };
    // The first form that fits the whole text wins. A form without a time gives midnight, so
    // "2026/1/5" becomes 5 January 2026, 00:00.
    for (const QString &form : forms) {
        const QDateTime dt = QDateTime::fromString(text, form);
        if (dt.isValid())
            return localzone::wallTime(dt.date(), dt.time());
    }
    // "2026年12月17日"
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy年M月d日"));
    return d.isValid() ? localzone::wallTime(d, QTime(0, 0)) : QDateTime();
}

std::optional<bool> parseBoolean(const QString &input)
{
    const QString t = input.trimmed().toLower();
    static const QStringList yes = {QStringLiteral("是"), QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                    QStringLiteral("y"), QStringLiteral("√")};
    static const QStringList no = {QStringLiteral("否"), QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("no"),
                                   QStringLiteral("n"), QStringLiteral("×")};
    if (yes.contains(t))
        return true;
    if (no.contains(t))
        return false;
    // A text in neither list gives no value, so convert() can report it instead of taking it for
    // "no".
    return std::nullopt;
}

} // namespace

ImportRules ImportRules::forTable(const QString &table)
{
    ImportRules rules;
    if (table.compare(QLatin1String("P_VIP"), Qt::CaseInsensitive) == 0) {
        // The member card editor's checks of a new card, and its card-code binding.
        rules.nameField = QStringLiteral("P_VIP");
        rules.nameMessage = QStringLiteral("2030");
        // Each entry names the row's field, the stored column it is compared with, the scope, the
        // message code and whether empty values are skipped. The second entry compares a new P_VIP
        // with the VIPCardNo of other rows, so field and column may differ.
        rules.unique = {
            {QStringLiteral("P_VIP"), QStringLiteral("P_VIP"), {}, QStringLiteral("2031"), true},
            {QStringLiteral("P_VIP"), QStringLiteral("VIPCardNo"), {}, QStringLiteral("2032"), true},
            {QStringLiteral("P_Code"), QStringLiteral("P_Code"), {}, QStringLiteral("2057"), true},
        };
        // prepare() clears the update mark of these columns and fails a template that would bring
        // a value for one of them.
        rules.neverImported = {QStringLiteral("VIPMoney"),    QStringLiteral("VIPRecord"),  QStringLiteral("VIPNoRecord"),
                               QStringLiteral("VIPUseRecord"), QStringLiteral("VIPTotal"),  QStringLiteral("VIPUseTimes")};
        // The card editor's discount box takes 0 to 1.
        rules.ranges = {{QStringLiteral("Discount"), Currency(), Currency::fromInt(1), QStringLiteral("2184")}};
        // A card of another type would be counted by no rule of the books.
        rules.choices = {{QStringLiteral("VIPType"), books::cardTypes(), QString::number(member::MsgUnknownCardType)}};
        return rules;
    }
    const BaseEditSetup setup = baseEditSetup(table);
    // A table without an editor setup gets empty rules: its rows are checked only for their types
    // and the required columns.
    if (setup.table.isEmpty())
        return rules;
    rules.nameField = setup.nameField;
    rules.nameMessage = setup.nameMessage;
    // Without a code message an empty code is accepted. A code that is given must still be unique,
    // by the rule added below.
    if (!setup.codeMessage.isEmpty()) {
        rules.codeField = setup.codeField;
        rules.codeMessage = setup.codeMessage;
    }
    if (!setup.codeField.isEmpty())
        rules.unique.append({setup.codeField, setup.codeField, setup.scopeField, QStringLiteral("3001"), true});
    // With a scope field, the same name may occur once in each scope.
    rules.unique.append({setup.nameField, setup.nameField, setup.scopeField, QStringLiteral("3002"), true});
    return rules;
}

QVariantMap ImportRules::newRowFills(const QString &table, const QDate &today, const QString &branch,
                                     const ListDefaults &lists)
{
    QVariantMap fills;
    if (table.compare(QLatin1String("P_VIP"), Qt::CaseInsensitive) != 0)
        return fills;
    // Takes the first type of the list that the books know. If there is none, VIPType gets no
    // fill.
    for (const QString &type : lists.cardTypes)
        if (books::isCardType(type)) {
            fills.insert(QStringLiteral("VIPType"), type);
            break;
        }
    // Without a mode the settlement would not know whether to upgrade the card.
    fills.insert(QStringLiteral("VIPUpgrad"), member::defaultUpgradeMode(lists.upgradeModes));
    // 1 is the upper end of the range forTable() allows for Discount, so the fill passes that
    // check.
    fills.insert(QStringLiteral("Discount"), QVariant::fromValue(Currency::fromInt(1)));
    fills.insert(QStringLiteral("VIPStatus"), member::StatusInUse);
    fills.insert(QStringLiteral("JoinDate"), QDateTime(today, QTime(0, 0)));
    // 365 days, not a calendar year: a card joined on 1 March 2027 ends on 29 February 2028.
    fills.insert(QStringLiteral("EndDate"), QDateTime(today.addDays(365), QTime(0, 0)));
    if (!branch.isEmpty())
        fills.insert(QStringLiteral("EFD"), branch);
    return fills;
}

SheetImport::SheetImport(ServerConnection *connection)
    : m_connection(connection)
{
}

QString SheetImport::text(const QString &code) const
{
    // Without a messageText callback the operator sees the bare code.
    return messageText ? messageText(code) : code;
}

// Compares names without regard to case, since templates, rules and fills may spell a column
// differently from the database. The callers rely on -1 for a column the table lacks.
int SheetImport::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Turns one cell into a value of the column's type. An empty cell succeeds with a null value;
// whether null is acceptable is decided later in readRow(). On failure *value stays null and *why
// holds the end of a sentence, which the caller puts after the column's label.
bool SheetImport::convert(const Cell &cell, const FieldDef &field, QVariant *value, QString *why)
{
    *value = QVariant();
    if (cell.isEmpty())
        return true;
    // The cell as text, for text columns and for the messages. A date at midnight is written
    // without its time, so a plain date does not gain "00:00:00".
    const QString asText = cell.kind == Cell::Kind::Number     ? numberText(cell)
        : cell.kind == Cell::Kind::Boolean                      ? QString(cell.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
        : cell.kind == Cell::Kind::DateTime                     ? cell.dateTime.toString(cell.dateTime.time() == QTime(0, 0)
                                                                                             ? QStringLiteral("yyyy-MM-dd")
                                                                                             : QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                                : cell.text;
    switch (field.type) {
    case FieldType::String:
    case FieldType::Memo:
        // Numbers that are really texts (card and phone numbers) keep every digit, and leading
        // zeros when the sheet shows them.
        if (field.size > 0 && asText.size() > field.size) {
            *why = QStringLiteral("超过 %1 个字符（%2 个字符）").arg(field.size).arg(asText.size());
            return false;
        }
        *value = asText;
        return true;
    case FieldType::SmallInt:
    case FieldType::Integer: {
        bool ok = false;
        qint64 n = 0;
        if (cell.kind == Cell::Kind::Number || cell.kind == Cell::Kind::Boolean) {
            // Below 9e15 every whole number has an exact double, so the conversion to qint64 is
            // exact. 12.0 passes and 12.5 is refused.
            ok = std::isfinite(cell.number) && cell.number == std::floor(cell.number) && std::fabs(cell.number) < 9e15;
            n = qint64(cell.number);
        } else {
            n = asText.trimmed().toLongLong(&ok);
        }
        // 40000 fits an Integer column but is refused for a SmallInt one.
        if (ok && field.type == FieldType::SmallInt && (n < -32768 || n > 32767))
            ok = false;
        if (!ok) {
            *why = QStringLiteral("“%1”不是整数").arg(asText);
            return false;
        }
        *value = n;
        return true;
    }
    case FieldType::Float: {
        bool ok = true;
        // Only number cells are taken directly. A boolean cell arrives here as "TRUE" or "FALSE"
        // and is refused, unlike in an integer column, where it counts as 1 or 0.
        const double n = cell.kind == Cell::Kind::Number ? cell.number : asText.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(n)) {
            *why = QStringLiteral("“%1”不是数字").arg(asText);
            return false;
        }
        *value = n;
        return true;
    }
    case FieldType::Currency: {
        std::optional<Currency> amount;
        if (cell.kind == Cell::Kind::Number) {
            // The number as the file wrote it is exact; its double only nearly so.
            amount = Currency::parse(cell.text);
            // The double is used only when the file's text cannot be parsed as an amount.
            if (!amount && std::isfinite(cell.number) && std::fabs(cell.number) < 9e14)
                amount = Currency::fromDouble(cell.number);
        } else {
            QString t = asText.trimmed();
            // One leading currency sign is dropped: "¥12.50" is read as "12.50".
            if (t.startsWith(u'￥') || t.startsWith(u'¥'))
                t.remove(0, 1);
            amount = Currency::parse(t);
        }
        if (!amount) {
            *why = QStringLiteral("“%1”不是金额").arg(asText);
            return false;
        }
        *value = QVariant::fromValue(*amount);
        return true;
    }
    case FieldType::Boolean: {
        std::optional<bool> b;
        if (cell.kind == Cell::Kind::Boolean || cell.kind == Cell::Kind::Number)
            b = cell.number != 0;
        else
            b = parseBoolean(asText);
        if (!b) {
            *why = QStringLiteral("“%1”不是“是”或“否”").arg(asText);
            return false;
        }
        *value = *b;
        return true;
    }
    case FieldType::DateTime: {
        // A plain number in a date column is read as a spreadsheet's serial day number.
        QDateTime dt = cell.kind == Cell::Kind::DateTime ? cell.dateTime
            : cell.kind == Cell::Kind::Number            ? serialToDateTime(cell.number)
                                                         : parseDateTime(asText);
        if (!dt.isValid()) {
            *why = QStringLiteral("“%1”不是日期").arg(asText);
            return false;
        }
        *value = dt;
        return true;
    }
    default:
        *why = QStringLiteral("这一列不能从表格导入");
        return false;
    }
}

QString SheetImport::shopName(const QString &field) const
{
    const QString known = importables::fieldTitle(table, field);
    return known.isEmpty() ? field : known;
}

// A column as the operator knows it: by the sheet's title (or the shop's name of the column) and
// where it is in the sheet, never by its name in the database.
QString SheetImport::columnLabel(const Mapping &m, const QString &field) const
{
    const QString name = !m.title.trimmed().isEmpty() && m.title != field ? m.title.trimmed() : shopName(field);
    if (m.column <= 0)
        return name;
    QString letters;
    // Letters count from 1 without a zero, hence the n - 1. Column 28 gives B first (27 % 26 = 1),
    // then 27 / 26 = 1 gives A in front: "AB". Column 26 gives "Z".
    for (int n = m.column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return QStringLiteral("%1（%2 列）").arg(name, letters);
}

// Sets up what the row loop needs: the fields with their write marks, rules, fills and template
// columns. The order matters, because fills, rules and template columns are kept as indexes into
// m_fields, which must be loaded first. Any failure sets the outcome and the error and returns
// false before a row has been read.
bool SheetImport::prepare(Result *result)
{
    auto failed = [result](const QString &why) {
        result->outcome = Result::Outcome::Failed;
        result->error = why;
        return false;
    };
    // The table name goes into the SQL text as it stands, so it must be a plain identifier.
    if (!jet::isIdentifier(table))
        return failed(QStringLiteral("“%1”不是可以导入的表。").arg(table));
    QList<Mapping> mappings;
    QString error;
    if (!templates::readMappings(templatePath, &mappings, &error))
        return failed(error + QStringLiteral("请先在“模版设置”（Ctrl+F2）中为表 %1 做好导入模版，另存为“%2”。")
                                  .arg(table, QFileInfo(templatePath).fileName()));
    if (mappings.isEmpty())
        return failed(QStringLiteral("导入模版“%1”中没有任何要导入的列，请在“模版设计”中添加匹配结果，保存后再另存模版。")
                          .arg(QFileInfo(templatePath).fileName()));
    // A condition that is never true returns the columns and no rows. flush() passes the same
    // statement along with the rows to insert.
    m_sql = QStringLiteral("select * from %1 where 1<>1").arg(table);
    DataPacket packet;
    if (!m_connection->open(Provider, m_sql, {}, &packet, &error))
        return failed(QStringLiteral("无法读取表 %1 的结构：%2").arg(table, error));
    m_fields = packet.fields;
    // Marks of an insert: every column is written but the auto number, none identifies a row.
    for (FieldDef &f : m_fields) {
        f.where = false;
        f.update = f.type != FieldType::AutoInc;
    }
    m_rules = ImportRules::forTable(table);
    // Left to the database's defaults, whatever the template says.
    for (FieldDef &f : m_fields)
        if (m_rules.neverImported.contains(f.name, Qt::CaseInsensitive))
            f.update = false;
    m_fills.clear();
    for (auto it = fills.cbegin(); it != fills.cend(); ++it) {
        // Fills for columns the table lacks, and fills without a value, are dropped without an
        // error.
        const int i = fieldIndex(it.key());
        if (i >= 0 && !isNull(it.value()))
            m_fills.append({i, it.value()});
    }
    m_nameField = m_rules.nameField.isEmpty() ? -1 : fieldIndex(m_rules.nameField);
    // Tied to the message, not the field: without a codeMessage the code may stay empty and
    // readRow() skips the check.
    m_codeField = m_rules.codeMessage.isEmpty() ? -1 : fieldIndex(m_rules.codeField);
    m_ruleColumns.clear();
    for (const ImportRules::Unique &rule : std::as_const(m_rules.unique)) {
        RuleColumns rc{fieldIndex(rule.field), fieldIndex(rule.against), rule.scope.isEmpty() ? -1 : fieldIndex(rule.scope)};
        // A rule with any column missing from the table is switched off as a whole. Its
        // placeholder is still appended, because m_ruleColumns and m_rules.unique are read with
        // the same index.
        if (rc.field < 0 || rc.against < 0 || (!rule.scope.isEmpty() && rc.scope < 0))
            rc = RuleColumns();
        m_ruleColumns.append(rc);
    }
    m_columns.clear();
    for (const Mapping &m : std::as_const(mappings)) {
        Column c;
        // A template column the table lacks fails the import; skipping it would lose the sheet's
        // data unnoticed.
        c.field = fieldIndex(m.field);
        if (c.field < 0)
            return failed(QStringLiteral("导入模版中的列“%1”不在表 %2 中，请在模版设置中改正。").arg(m.field, table));
        const FieldDef &f = m_fields[c.field];
        if (f.type == FieldType::AutoInc || f.readOnly)
            continue;   // numbered by the database
        if (m.column < 0 || m.column > SheetReader::ColumnLimit)
            return failed(QStringLiteral("导入模版中“%1”的列数 %2 无效。").arg(m.field).arg(m.column));
        c.sheetColumn = m.column;
        c.label = columnLabel(m, f.name);
        // Column 0 means a fixed value: the mapping's own, else the default for the whole import.
        // It is converted once here, so a bad one fails the import before any row is read.
        if (m.column == 0) {
            const QString fixed = m.fixedValue.isEmpty() ? defaultValue : m.fixedValue;
            QString why;
            if (!convert(Cell::fromText(fixed), f, &c.fixed, &why))
                return failed(QStringLiteral("导入模版中“%1”的默认值%2。").arg(m.field, why));
        }
        // Fails only when the mapping would bring a value; one with column 0 and nothing fixed is
        // let through.
        if (isPasswordColumn(f.name) && (c.sheetColumn > 0 || !isNull(c.fixed)))
            return failed(QStringLiteral("导入模版把密码列“%1”列入了导入：密码不能从表格导入，请在模版设置中删去这一行。").arg(f.name));
        if (m_rules.neverImported.contains(f.name, Qt::CaseInsensitive)) {
            if (c.sheetColumn > 0 || !isNull(c.fixed))
                return failed(QStringLiteral("导入模版把“%1”列入了导入：余额、积分、次数和消费金额只能通过充值、消费等业务改变，"
                                             "不能从表格导入，请在模版设置中删去这一行。").arg(f.name));
            // A mapping that brings nothing is dropped, so the column keeps its cleared update
            // mark and is not written.
            continue;
        }
        m_columns.append(c);
    }
    return true;
}

// The reasons of the first rows refused, in the sheet's order (rows fail their checks out of order:
// types as they are read, uniqueness a part at a time).
void SheetImport::refuse(int row, const QString &why, Result *result)
{
    // Counts each refused row, also those whose reason is not kept; run() and flush() decide by
    // this count.
    ++result->refused;
    // Keeps the reasons sorted by row number. When the list is full, a reason for an earlier row
    // pushes out the last one, so the first MaxReasons rows remain.
    auto at = std::upper_bound(m_reasons.begin(), m_reasons.end(), row,
                               [](int r, const QPair<int, QString> &reason) { return r < reason.first; });
    m_reasons.insert(at, {row, why});
    if (m_reasons.size() > MaxReasons)
        m_reasons.removeLast();
    // Rebuilt from m_reasons each time, so the result is up to date wherever run() returns.
    result->reasons.clear();
    for (const auto &[r, text] : std::as_const(m_reasons))
        result->reasons.append(QStringLiteral("第 %1 行：%2").arg(r).arg(text));
}

// Returns true for a refused row as well, so that reading goes on; false means that flush() failed
// and the import must end. A row is refused for its first fault only, so it adds one to the count.
bool SheetImport::readRow(int number, const CellRow &cells, Result *result)
{
    // One value per table field, in the order of m_fields. Columns the template does not name stay
    // null.
    Row values(m_fields.size());
    for (const Column &c : std::as_const(m_columns)) {
        if (c.sheetColumn == 0) {
            values[c.field] = c.fixed;
            continue;
        }
        // Sheet columns count from 1. A row shorter than the mapped column gives an empty cell.
        const Cell cell = c.sheetColumn <= cells.size() ? cells[c.sheetColumn - 1] : Cell();
        QString why;
        if (!convert(cell, m_fields[c.field], &values[c.field], &why)) {
            refuse(number, QStringLiteral("%1%2").arg(c.label, why), result);
            return true;
        }
    }
    // Fills replace missing values and blank texts, but not what the sheet gives. They come before
    // the checks, so a filled column satisfies the rules for ranges, choices and required fields.
    for (const auto &[field, value] : std::as_const(m_fills))
        if (isNull(values[field]) || (isText(m_fields[field]) && values[field].toString().trimmed().isEmpty()))
            values[field] = value;
    for (const ImportRules::Range &range : std::as_const(m_rules.ranges)) {
        const int i = fieldIndex(range.field);
        if (i < 0 || isNull(values[i]))
            continue;
        const Currency v = values[i].value<Currency>();
        // Both ends are allowed: with 0 to 1, a discount of 1 passes and 1.05 is refused. A null
        // value is not checked.
        if (v < range.low || v > range.high) {
            refuse(number, QStringLiteral("%1（%2）").arg(text(range.message), v.toPlainString()), result);
            return true;
        }
    }
    for (const ImportRules::Choice &choice : std::as_const(m_rules.choices)) {
        const int i = fieldIndex(choice.field);
        // The comparison is exact, including case. A null value passes here; if the column is
        // required, the check further down catches it.
        if (i < 0 || isNull(values[i]) || choice.allowed.contains(values[i].toString()))
            continue;
        refuse(number, QStringLiteral("%1（%2）").arg(text(choice.message), values[i].toString()), result);
        return true;
    }
    if (m_nameField >= 0 && (isNull(values[m_nameField]) || values[m_nameField].toString().trimmed().isEmpty())) {
        refuse(number, text(m_rules.nameMessage), result);
        return true;
    }
    if (m_codeField >= 0 && (isNull(values[m_codeField]) || values[m_codeField].toString().trimmed().isEmpty())) {
        refuse(number, text(m_rules.codeMessage), result);
        return true;
    }
    // Auto numbers are exempt because the database assigns them.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].required && m_fields[i].type != FieldType::AutoInc && isNull(values[i])) {
            refuse(number, QStringLiteral("%1必须填写").arg(shopName(m_fields[i].name)), result);
            return true;
        }
    m_chunk.append({number, values});
    // The row waits in the chunk until ChunkRows are collected, so uniqueness is asked of the
    // server for many rows at once.
    return m_chunk.size() < ChunkRows || flush(result);
}

QString SheetImport::key(const Row &values, int field, int scope)
{
    // The separator keeps scope and value apart: "a" with "bc" and "ab" with "c" would otherwise
    // give the same key. Without a scope the key starts with the separator. stored() builds its
    // keys the same way, and the two must stay alike.
    return (scope >= 0 ? folded(values[scope].toString()) : QString()) + QChar(0x1F) + folded(values[field].toString());
}

// The keys (scope and value, as key() forms them) that stored rows hold in the rule's column,
// among the values the rows bring.
bool SheetImport::stored(const QList<PendingRow> &rows, int ruleIndex, QSet<QString> *held, QString *error)
{
    const ImportRules::Unique &rule = m_rules.unique[ruleIndex];
    const RuleColumns &rc = m_ruleColumns[ruleIndex];
    if (rc.field < 0)
        return true;
    QVariantList values;
    QSet<QString> asked;
    for (const PendingRow &r : rows) {
        const QString v = r.values[rc.field].toString();
        // Values that differ only in ASCII case are asked once, since their keys are equal.
        if ((v.isEmpty() && rule.skipEmpty) || asked.contains(folded(v)))
            continue;
        asked.insert(folded(v));
        values.append(v);
    }
    const QString columns = jet::quoteIdentifier(rule.against) + (rule.scope.isEmpty() ? QString() : QStringLiteral(", ") + jet::quoteIdentifier(rule.scope));
    // At most 500 values go into one query: 1200 values take three, with 500, 500 and 200
    // placeholders.
    for (qsizetype from = 0; from < values.size(); from += 500) {
        const QVariantList part = values.mid(from, 500);
        QStringList marks(part.size(), QStringLiteral("?"));
        const QString sql = QStringLiteral("select %1 from %2 where %3 in (%4)")
                                .arg(columns, table, jet::quoteIdentifier(rule.against), marks.join(u','));
        DataPacket found;
        if (!m_connection->open(QStringLiteral("DPSQL"), sql, part, &found, error))
            return false;
        // The query does not restrict the scope, so matches from other scopes come back too; the
        // scope in the key tells them apart.
        for (const Row &row : std::as_const(found.rows))
            held->insert((rule.scope.isEmpty() ? QString() : folded(row.value(1).toString())) + QChar(0x1F)
                         + folded(row.value(0).toString()));
    }
    return true;
}

// Checks the rows read so far against the stored ones and the earlier ones of the sheet, and
// stages those that pass while no row has failed (after a failure only the count matters).
bool SheetImport::flush(Result *result)
{
    if (m_chunk.isEmpty())
        return true;
    // One set of keys per rule, by the rule's index, filled before the rows are gone through.
    QList<QSet<QString>> held(m_rules.unique.size());
    for (int i = 0; i < m_rules.unique.size(); ++i) {
        QString error;
        if (!stored(m_chunk, i, &held[i], &error)) {
            result->outcome = Result::Outcome::Failed;
            result->error = QStringLiteral("与服务器的通讯出错：%1").arg(error);
            return false;
        }
    }
    QList<Change> delta;
    for (const PendingRow &r : std::as_const(m_chunk)) {
        bool clash = false;
        for (int i = 0; i < m_rules.unique.size() && !clash; ++i) {
            const ImportRules::Unique &rule = m_rules.unique[i];
            const RuleColumns &rc = m_ruleColumns[i];
            if (rc.field < 0)
                continue;
            const QString value = r.values[rc.field].toString();
            if (value.isEmpty() && rule.skipEmpty)
                continue;
            const QString k = key(r.values, rc.field, rc.scope);
            // m_seen is kept per compared column and lasts for the whole run, so duplicates are
            // found across chunks, not just within one.
            const auto seen = m_seen.constFind(rc.against);
            if (held[i].contains(k) || (seen != m_seen.cend() && seen->contains(k))) {
                refuse(r.number, QStringLiteral("%1（%2）").arg(text(rule.message), value), result);
                clash = true;
            }
        }
        // A refused row leaves no keys behind, so a later row with the same value is not refused
        // because of it.
        if (clash)
            continue;
        // Later rows are checked against this one as if it had been entered before them.
        for (int i = 0; i < m_rules.unique.size(); ++i) {
            const RuleColumns &rc = m_ruleColumns[i];
            // Records the row's value in the compared column, not in the checked field: for the
            // VIPCardNo rule, a later row's P_VIP is looked up among the VIPCardNo values of
            // earlier rows. Empty values are left out where the rule skips them, or two rows
            // without a code would clash.
            if (rc.against >= 0 && !(r.values[rc.against].toString().isEmpty() && m_rules.unique[i].skipEmpty))
                m_seen[rc.against].insert(key(r.values, rc.against, rc.scope));
        }
        Change change;
        change.kind = ChangeKind::Insert;
        change.newRow = r.values;
        delta.append(change);
    }
    m_chunk.clear();
    // Once a row has been refused nothing will be stored, so sending more rows would be wasted.
    // Those staged by earlier chunks are dropped when run() ends.
    if (result->refused > 0 || delta.isEmpty())
        return true;
    ServerConnection::Batch part;
    part.apply(Provider, m_sql, m_fields, delta);
    QString error;
    // The second argument is true only while nothing is staged, so the first chunk starts afresh
    // and later ones add to it. m_staged carries the number that run() hands to the final batch.
    if (!m_connection->stage(part, m_staged == 0, &m_staged, &error)) {
        result->outcome = Result::Outcome::Failed;
        result->error = QStringLiteral("与服务器的通讯出错：%1").arg(error);
        return false;
    }
    return true;
}

SheetImport::Result SheetImport::run(const QString &sheetPath)
{
    Result result;
    // Clears what an earlier run left behind, so the same object can import again.
    m_chunk.clear();
    m_seen.clear();
    m_reasons.clear();
    m_staged = 0;
    // Whatever ends the import early, nothing staged may wait on the server for a later batch.
    auto dropStaged = [this] {
        if (m_staged > 0) {
            QString ignored;
            // An empty batch marked as the first replaces what is staged. Its error is ignored so
            // that the outcome already found is the one reported.
            m_connection->stage({}, true, nullptr, &ignored);
        }
        m_staged = 0;
    };
    if (!prepare(&result))
        return result;
    QString error;
    const std::unique_ptr<SheetReader> reader = SheetReader::open(sheetPath, &error);
    if (!reader) {
        result.outcome = Result::Outcome::Failed;
        result.error = error;
        return result;
    }

    // Data starts in row 2, and expected is the number the next row must have. With rows 1, 2, 3
    // and 5 in the file, rows 2 and 3 are imported and row 5 ends the reading, because row 4 is
    // missing.
    int expected = 2;
    int number = 0;
    CellRow cells;
    while (reader->next(&number, &cells)) {
        if (number < expected)
            continue;   // the title row
        // Down to the first row whose column A is empty (a row the file leaves out is empty).
        if (number > expected || cells.isEmpty() || cells.first().isEmpty())
            break;
        ++expected;
        // Counts the rows read, including those refused later.
        ++result.rows;
        if (!readRow(number, cells, &result)) {
            dropStaged();
            return result;
        }
        // Asked after every 100 rows; returning false cancels the import.
        if (progress && result.rows % 100 == 0 && !progress(reader->progress(), result.rows)) {
            dropStaged();
            result.outcome = Result::Outcome::Cancelled;
            return result;
        }
    }
    // next() also returns false on a read error. Without this test a damaged file would pass for a
    // short one and be stored in part.
    if (!reader->errorString().isEmpty()) {
        dropStaged();
        result.outcome = Result::Outcome::Failed;
        result.error = reader->errorString();
        return result;
    }
    // The last chunk is usually not full, so its rows have yet to be checked and staged.
    if (!flush(&result)) {
        dropStaged();
        return result;
    }
    // The last chance to cancel: after this the rows are stored.
    if (progress && !progress(1.0, result.rows)) {
        dropStaged();
        result.outcome = Result::Outcome::Cancelled;
        return result;
    }
    // One refused row is enough to store none, so the operator can correct the sheet and import it
    // again without meeting rows from the first attempt.
    if (result.refused > 0) {
        dropStaged();
        result.outcome = Result::Outcome::Refused;
        return result;
    }
    if (result.rows == 0) {
        result.outcome = Result::Outcome::Empty;
        return result;
    }
    ServerConnection::Batch store;
    store.useStaged(m_staged);
    // Reset before the call, so that no later step tries to drop rows the batch has taken.
    m_staged = 0;   // the batch uses them up, whatever its outcome
    if (!m_connection->batch(store, nullptr, &error)) {
        // NotStored is kept apart from Failed: every row passed the checks here, and it was the
        // final batch that reported an error.
        result.outcome = Result::Outcome::NotStored;
        result.error = error;
        return result;
    }
    result.outcome = Result::Outcome::Stored;
    return result;
}

} // namespace sheets
