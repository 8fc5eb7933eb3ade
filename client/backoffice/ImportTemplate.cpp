/*
 * Reads, copies and edits import templates, which are small SQLite files. An import needs just the
 * mapping rows and takes them through a read-only connection that is gone when the call returns.
 * The designer works on a document instead: open() loads four tables into datasets, edits stay in
 * memory, and save() replaces the content of all four tables in one transaction. Failures come
 * back as false with a sentence for the operator in *error, which these functions write without a
 * null test, so callers must pass a valid pointer.
 */
#include "ImportTemplate.h"

#include "common/ShippedFiles.h"

#include "client/core/ProgramFolder.h"
#include "common/JetSql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace sheets {

namespace {

struct TableColumns
{
    const char *table;
    QStringList columns;
};

// The position in this list matters: open() and save() pair entry i with entry i of their own
// array of datasets (info, table fields, sheet columns, mappings). Reordering one without the
// others would load a table into the wrong dataset. The column order here becomes the field order
// of the dataset.
const QList<TableColumns> &templateTables()
{
    static const QList<TableColumns> tables = {
        {"TINF", {QStringLiteral("Caption"), QStringLiteral("Remark"), QStringLiteral("TableName")}},
        {"TmpIN", {QStringLiteral("Field")}},
        {"TmpXLS", {QStringLiteral("XColTitle"), QStringLiteral("XCol")}},
        {"ININF",
         {QStringLiteral("Field"), QStringLiteral("XColTitle"), QStringLiteral("XCol"), QStringLiteral("FTableName"),
          QStringLiteral("KeyField"), QStringLiteral("ValueField")}},
    };
    return tables;
}

QString noTemplate(const QString &path)
{
    return QStringLiteral("“%1”不是导入模版。").arg(QFileInfo(path).fileName());
}

// A template is a single file that is copied around: no write-ahead log beside it.
bool openTemplateFile(SqliteDb &db, const QString &path, SqliteDb::OpenMode mode, QString *error)
{
    // Tested first so that a missing file gets its own message with the full path; the later
    // messages give the file name and the database's reason.
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("找不到导入模版“%1”。").arg(QDir::toNativeSeparators(path));
        return false;
    }
    QString reason;
    if (!db.open(path, mode, &reason)) {
        *error = QStringLiteral("无法打开导入模版“%1”：%2").arg(QFileInfo(path).fileName(), reason);
        return false;
    }
    // Setting the journal mode may write to the file, so a read-only open leaves it alone. If it
    // fails the connection is closed again, so isOpen() does not report a half-opened document.
    if (mode != SqliteDb::OpenMode::ReadOnly && !db.execNative(QStringLiteral("PRAGMA journal_mode=DELETE"), &reason)) {
        *error = QStringLiteral("无法打开导入模版“%1”：%2").arg(QFileInfo(path).fileName(), reason);
        db.close();
        return false;
    }
    return true;
}

} // namespace

namespace templates {

QString folderName()
{
    return QStringLiteral("Exel");
}

QString fileFor(const QString &appDir, const QString &table)
{
    return client::pathIn(appDir, folderName() + u'/' + table + QStringLiteral(".qpt"));
}

QString shippedFile(const QString &appDir)
{
    return client::pathIn(appDir, QStringLiteral("INTMP.mdb"));
}

QString workingCopy(const QString &appDir)
{
    return client::pathIn(appDir, QStringLiteral("TT.mdb"));
}

bool readMappings(const QString &path, QList<Mapping> *mappings, QString *error)
{
    // Cleared before anything can fail: after false the list is empty and holds no rows of an
    // earlier template.
    mappings->clear();
    SqliteDb db;
    if (!openTemplateFile(db, path, SqliteDb::OpenMode::ReadOnly, error))
        return false;
    DataPacket packet;
    QString reason;
    // A file without this table or one of these columns makes the query fail, and that is how a
    // file that is no template is recognised. The row indexes below follow this column order.
    if (!db.query(QStringLiteral("select Field, XColTitle, XCol, FTableName, KeyField, ValueField from ININF order by rowid"), {},
                  &packet, &reason)) {
        *error = noTemplate(path);
        return false;
    }
    for (const Row &row : std::as_const(packet.rows)) {
        Mapping m;
        m.field = row.value(0).toString();
        m.title = row.value(1).toString();
        // An empty or non-numeric cell gives 0, which means that the column does not come from the
        // worksheet.
        m.column = row.value(2).toInt();
        m.fixedValue = row.value(3).toString();
        m.keyField = row.value(4).toString();
        m.valueField = row.value(5).toString();
        mappings->append(m);
    }
    return true;
}

bool ensureWorkingCopy(const QString &appDir, QString *error)
{
    const QString copy = workingCopy(appDir);
    // Only the existence of the file counts; what it holds is not looked at here.
    if (QFileInfo::exists(copy))
        return true;
    // The shop's own empty template, else the installation's.
    return copyTemplate(shipped::readPath(appDir, QStringLiteral("INTMP.mdb")), copy, error);
}

bool copyTemplate(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取模版“%1”：%2").arg(QFileInfo(source).fileName(), in.errorString());
        return false;
    }
    // QSaveFile does not create folders, so the target's folder has to exist before the open.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("无法写入“%1”：%2").arg(QDir::toNativeSeparators(target), out.errorString());
        return false;
    }
    // Copies in blocks of 256 KiB, so a file of 600 KiB takes three: 256, 256 and 88. Both breaks
    // leave the decision to the test after the loop: a read error shows in in.error(), and a
    // failed write makes commit() return false.
    while (!in.atEnd()) {
        const QByteArray block = in.read(256 * 1024);
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(block) != block.size())
            break;
    }
    // The read error is tested first, so commit() is not reached after a broken read and a partial
    // copy cannot replace the target. The new content takes the target's name only in commit().
    if (in.error() != QFileDevice::NoError || !out.commit()) {
        const QString reason = in.error() != QFileDevice::NoError ? in.errorString() : out.errorString();
        out.cancelWriting();
        *error = QStringLiteral("无法写入“%1”：%2").arg(QDir::toNativeSeparators(target), reason);
        return false;
    }
    return true;
}

} // namespace templates

TemplateDocument::TemplateDocument() = default;

TemplateDocument::~TemplateDocument()
{
    close();
}

bool TemplateDocument::open(const QString &path, QString *error)
{
    close();
    if (!openTemplateFile(m_db, path, SqliteDb::OpenMode::ReadWrite, error))
        return false;
    // Set before the tables are loaded, because load() names this file in its message; close()
    // clears it again if a table fails.
    m_path = path;
    ClientDataSet *sets[] = {&m_info, &m_tableFields, &m_sheetColumns, &m_mappings};
    for (int i = 0; i < 4; ++i) {
        const TableColumns &t = templateTables()[i];
        if (!load(QString::fromLatin1(t.table), t.columns, sets[i], error)) {
            close();
            return false;
        }
    }
    // The one row that describes the template.
    if (m_info.isEmpty()) {
        // The row exists only in memory until save() writes it.
        m_info.append();
        m_info.post();
    }
    return true;
}

// Edits not yet saved are dropped without a question, also from the destructor and when open() is
// called again; a caller that wants to keep them asks hasChanges() first.
void TemplateDocument::close()
{
    m_db.close();
    m_path.clear();
    for (ClientDataSet *set : {&m_info, &m_tableFields, &m_sheetColumns, &m_mappings})
        set->clear();
}

bool TemplateDocument::load(const QString &table, const QStringList &columns, ClientDataSet *into, QString *error)
{
    DataPacket packet;
    QString reason;
    if (!m_db.query(QStringLiteral("select %1 from %2 order by rowid").arg(columns.join(QStringLiteral(", ")), table), {},
                    &packet, &reason)) {
        *error = noTemplate(m_path);
        return false;
    }
    // The designer edits these datasets, so a read-only mark that came with the query result must
    // not stay on a field.
    for (FieldDef &f : packet.fields)
        f.readOnly = false;
    into->setData(packet);
    return true;
}

// Replaces the whole table: deletes its rows, then inserts the dataset's rows in their order. The
// new rowids rise in that order, which is what load() sorts by, so the order survives a save. It
// must run inside the transaction of save(), or a failed insert would leave the table emptied or
// half filled.
bool TemplateDocument::store(const QString &table, ClientDataSet *from, QString *error)
{
    if (!m_db.exec(QStringLiteral("delete from %1").arg(table), {}, nullptr, error))
        return false;
    const QList<FieldDef> &fields = from->fields();
    QStringList names, marks;
    for (const FieldDef &f : fields) {
        names << jet::quoteIdentifier(f.name);
        marks << QStringLiteral("?");
    }
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3)").arg(table, names.join(u','), marks.join(u','));
    const DataPacket rows = from->data();
    for (const Row &row : rows.rows)
        if (!m_db.exec(sql, row, nullptr, error))
            return false;
    return true;
}

bool TemplateDocument::hasChanges() const
{
    // A row still being edited or inserted counts as a change even though it has not been posted.
    for (const ClientDataSet *set : {&m_info, &m_tableFields, &m_sheetColumns, &m_mappings})
        if (set->hasChanges() || set->state() != ClientDataSet::State::Browse)
            return true;
    return false;
}

bool TemplateDocument::save(QString *error)
{
    if (!m_db.isOpen()) {
        *error = QStringLiteral("没有打开的模版。");
        return false;
    }
    ClientDataSet *sets[] = {&m_info, &m_tableFields, &m_sheetColumns, &m_mappings};
    // Pending edits are posted before the transaction begins, so a row that its dataset rejects
    // stops the save while the file is still untouched.
    for (ClientDataSet *set : sets)
        if (set->state() != ClientDataSet::State::Browse && !set->post()) {
            *error = set->errorString();
            return false;
        }
    QString reason;
    if (!m_db.begin(&reason)) {
        *error = reason;
        return false;
    }
    for (int i = 0; i < 4; ++i)
        if (!store(QString::fromLatin1(templateTables()[i].table), sets[i], &reason)) {
            m_db.rollback();
            *error = reason;
            return false;
        }
    if (!m_db.commit(&reason)) {
        m_db.rollback();
        *error = reason;
        return false;
    }
    // Only after the commit: a save that failed earlier keeps its change log, so hasChanges()
    // still reports the edits and the save can be repeated.
    for (ClientDataSet *set : sets)
        set->mergeChangeLog();
    return true;
}

} // namespace sheets
