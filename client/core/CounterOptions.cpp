/*
 * Reads and writes the counter options through one table that pairs each INI key with a pointer to
 * the member it fills. The alternative held in a table row (list position, flag or text) decides
 * how the value is parsed and printed. Reading starts from the defaults and lets take() replace
 * those for which the file holds a usable value. Writing reads the file the same way and compares
 * the printed values, so that only real differences reach the file.
 */
#include "CounterOptions.h"

#include "common/IniFile.h"

#include <QDebug>

#include <variant>

namespace client {

const QString CounterOptions::FileName = QStringLiteral("VIPOPT.ini");
const QString CounterOptions::Section = QStringLiteral("VIPSet");

namespace {

// Valid positions run from 0 to count - 1: a count of 4 accepts 0 to 3.
struct Choice { int CounterOptions::*field; int count; };
using Flag = bool CounterOptions::*;
using Text = QString CounterOptions::*;

// A new option needs a member in CounterOptions and a row in Keys; without the row it is neither
// read nor written, yet operator== still compares it.
struct Key
{
    const char *name;
    std::variant<Choice, Flag, Text> field;
};

// The order in which the options are written.
const Key Keys[] = {
    {"comSKType", Choice{&CounterOptions::comSKType, 2}},
    {"edtVIP", &CounterOptions::edtVIP},
    {"bGathReturn", &CounterOptions::bGathReturn},
    {"bGathEmp", &CounterOptions::bGathEmp},
    {"bCloseCalc", &CounterOptions::bCloseCalc},
    {"bPOS", &CounterOptions::bPOS},
    {"bPOSPrint", &CounterOptions::bPOSPrint},
    {"comBOXType", Choice{&CounterOptions::comBOXType, 4}},
    {"edtFile", &CounterOptions::edtFile},
    {"comCustBoxType", Choice{&CounterOptions::comCustBoxType, 2}},
    {"comPort", Choice{&CounterOptions::comPort, 4}},
};

// Returns null for an unknown key, which choices() turns into 0 and text() into empty text.
const Key *findKey(const QString &name)
{
    for (const Key &key : Keys)
        if (name.compare(QLatin1String(key.name), Qt::CaseInsensitive) == 0)
            return &key;
    return nullptr;
}

// This form goes into the file, into the log and into the comparison in write(). The flag words
// must stay the exact ones take() accepts.
QString textOf(const CounterOptions &o, const Key &key)
{
    if (const auto *c = std::get_if<Choice>(&key.field))
        return QString::number(o.*(c->field));
    if (const auto *f = std::get_if<Flag>(&key.field))
        return o.*(*f) ? QStringLiteral("true") : QStringLiteral("false");
    return o.*std::get<Text>(key.field);
}

void complain(const QString &path, const Key &key, const QString &value, const QString &used)
{
    qWarning().noquote() << path << ": the counter option" << key.name << "holds" << value
                         << "which it cannot use; it counts as" << used;
}

// Sets the option from the file's text: empty, absent or the key's own name give the default.
void take(CounterOptions &o, const Key &key, const IniFile &ini, const QString &path, bool quiet = false)
{
    const QString name = QLatin1String(key.name);
    // Returning early leaves the member as it is, which is the default because callers pass a
    // freshly made object.
    if (!ini.contains(CounterOptions::Section, name))
        return;
    const QString value = ini.value(CounterOptions::Section, name);
    if (value.isEmpty() || value == name)
        return;
    if (const auto *c = std::get_if<Choice>(&key.field)) {
        bool ok = false;
        const int n = value.toInt(&ok);
        // For comBOXType with its 4 entries, "3" is stored, while "4", "-1" and "x" keep the
        // default and are logged unless quiet.
        if (ok && n >= 0 && n < c->count)
            o.*(c->field) = n;
        else if (!quiet)
            complain(path, key, value, textOf(o, key));
    } else if (const auto *f = std::get_if<Flag>(&key.field)) {
        // The comparison is exact, so "True" or "1" is not a flag and leaves the default in place.
        if (value == QLatin1String("true"))
            o.*(*f) = true;
        else if (value == QLatin1String("false"))
            o.*(*f) = false;
        else if (!quiet)
            complain(path, key, value, textOf(o, key));
    } else {
        o.*std::get<Text>(key.field) = value;
    }
}

// A text as the INI file keeps it: one line, without surrounding blanks.
QString storable(const QString &text)
{
    QString out = text;
    // Line breaks turn into blanks before the trim, so one at either end disappears. Inside the
    // text "a\r\nb" becomes "a", two blanks, "b".
    out.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out.trimmed();
}

} // namespace

QStringList CounterOptions::keys()
{
    QStringList out;
    for (const Key &key : Keys)
        out << QLatin1String(key.name);
    return out;
}

int CounterOptions::choices(const QString &key)
{
    const Key *k = findKey(key);
    // Flags and texts have no list, so for them the pointer is null and the count 0.
    const auto *c = k ? std::get_if<Choice>(&k->field) : nullptr;
    return c ? c->count : 0;
}

CounterOptions CounterOptions::asStored() const
{
    CounterOptions o = *this;
    o.edtVIP = storable(edtVIP);
    o.edtFile = storable(edtFile);
    return o;
}

QString CounterOptions::text(const QString &key) const
{
    const Key *k = findKey(key);
    return k ? textOf(*this, *k) : QString();
}

CounterOptions CounterOptions::read(const QString &path, bool quiet)
{
    CounterOptions o;
    IniFile ini;
    ini.setPath(path);
    QString error;
    if (!ini.load(&error)) {
        if (!quiet)
            qWarning().noquote() << "cannot read the counter options" << path << ":" << error;
        // Nothing has been taken yet, so these are the plain defaults.
        return o;
    }
    for (const Key &key : Keys)
        take(o, key, ini, path, quiet);
    return o;
}

bool CounterOptions::write(const QString &path, QString *error) const
{
    // Texts as the file will hold them, so that the comparison below sees what will be read back.
    const CounterOptions wanted = asStored();
    // Only what reads differently is written: a key the shop left absent or spelled its own way
    // stays as it is while it means the same.
    const CounterOptions stored = read(path, true);
    // Leaves before IniFile::edit, so an unchanged set does not touch the file.
    if (stored == wanted)
        return true;
    return IniFile::edit(path, [&](IniFile &ini) {
        // Starts from the defaults and is filled from the content being edited, not from the
        // earlier read. An absent comPort therefore counts as 0: wanting 0 writes nothing, wanting
        // 2 adds the key.
        CounterOptions now;
        for (const Key &key : Keys) {
            take(now, key, ini, path, true);
            if (textOf(now, key) != textOf(wanted, key))
                ini.setValue(Section, QLatin1String(key.name), textOf(wanted, key));
        }
    }, error);
}

} // namespace client
