#pragma once

#include "common/ClientDataSet.h"
#include "common/SqliteDb.h"

#include <QList>
#include <QString>

namespace sheets {

// One mapping row of an import template (table ININF): which worksheet column fills which
// column of the target table, or the fixed value it takes.
struct Mapping
{
    QString field;         // Field: the target table's column
    QString title;         // XColTitle: the worksheet column's header (information only)
    int column = 0;        // XCol: 1 = column A; 0 = not from the worksheet
    QString fixedValue;    // FTableName: the value when column is 0; empty: the caller's default
    QString keyField;      // KeyField, ValueField: kept for the administrator, not used
    QString valueField;
};

// Import templates: SQLite files (".qpt" in the folder "Exel", the working copy "TT.mdb", the
// empty one shipped as "INTMP.mdb") with four tables: TINF (title, remark, target table), TmpIN
// (the table's columns), TmpXLS (the sample sheet's header cells) and ININF (the mapping).
namespace templates {

QString folderName();                               // "Exel"
QString fileFor(const QString &appDir, const QString &table);   // appDir/Exel/<table>.qpt
QString shippedFile(const QString &appDir);          // appDir/INTMP.mdb
QString workingCopy(const QString &appDir);          // appDir/TT.mdb

// The mapping rows, in their order; false with the reason (in words for the operator) when the
// file is missing or no template.
bool readMappings(const QString &path, QList<Mapping> *mappings, QString *error);

// Makes the working copy from the shipped empty template when there is none; an existing one is
// kept with what it holds.
bool ensureWorkingCopy(const QString &appDir, QString *error);

// "Save as": copies the template `source` over `target` at once (a reader sees the old file or the
// new one, never half of it).
bool copyTemplate(const QString &source, const QString &target, QString *error);

} // namespace templates

// A template open in the designer: its four tables as datasets, held in memory until save().
class TemplateDocument
{
public:
    TemplateDocument();
    ~TemplateDocument();

    bool open(const QString &path, QString *error);
    void close();
    bool isOpen() const { return m_db.isOpen(); }
    QString path() const { return m_path; }

    ClientDataSet *info() { return &m_info; }               // TINF: Caption, Remark, TableName
    ClientDataSet *tableFields() { return &m_tableFields; } // TmpIN: Field
    ClientDataSet *sheetColumns() { return &m_sheetColumns; }   // TmpXLS: XColTitle, XCol
    ClientDataSet *mappings() { return &m_mappings; }       // ININF

    // Writes the four tables as the datasets hold them, in one transaction.
    bool save(QString *error);
    // Whether the datasets hold anything not yet written.
    bool hasChanges() const;

private:
    bool load(const QString &table, const QStringList &columns, ClientDataSet *into, QString *error);
    bool store(const QString &table, ClientDataSet *from, QString *error);

    SqliteDb m_db;
    QString m_path;
    ClientDataSet m_info;
    ClientDataSet m_tableFields;
    ClientDataSet m_sheetColumns;
    ClientDataSet m_mappings;
};

} // namespace sheets
