#pragma once

#include "client/core/ConditionBuilder.h"
#include "client/core/FunctionTable.h"

#include <QDate>
#include <QList>
#include <QString>

class ClientDataSet;

namespace backoffice {

// The rules of the report designer, apart from its window.
namespace reportdesign {

// A definition as the designer's boxes hold it.
struct DefinitionBoxes
{
    QString tag;        // iTag
    QString rid;        // RID
    QString name;       // RName
    QString frmName;    // FrmName: the key of its grid layout
    QString sql0;
    QString sWhere;
    QString sOrder;
    QString sDate;
    QString iClass;
    QString fdField;
};

// The first box a definition cannot be saved without, as the operator is told ("tag不能为空！",
// "编号不能为空！", "报表名称不能为空！", "窗体名称不能为空！", "SQL内容不能为空！" in that order); empty
// when none is missing.
QString missingBox(const DefinitionBoxes &boxes);

// Another row of the catalogue (any but `ownRow`, a source row of `catalogue`) holding the same
// tag, compared as the database does (blanks around it and case aside). The tag is the key of
// the report's rights and of its report-bar item, so it names one report.
bool tagTaken(const ClientDataSet &catalogue, int ownRow, const QString &tag);

// What the preview runs: the same assembly as the report window, never restricted to a branch,
// and the panel's own condition (for the condition box). false with the reason when there is
// nothing to run (no layout key or no base query) or it cannot be built.
bool previewStatement(const DefinitionBoxes &boxes, const QDate &first, const QDate &last, const QList<FilterInput> &panel,
                      SqlCondition *statement, SqlCondition *panelCondition = nullptr, QString *error = nullptr);

// How the console runs a text: opened for its rows when it gives rows, otherwise executed and
// answered with the number of rows it changed.
enum class ConsoleRun { Query, Execute };
ConsoleRun consoleRun(const QString &sql);

// The error log line: the time of day, one blank, the message.
QString errorLine(const QTime &time, const QString &message);

} // namespace reportdesign

} // namespace backoffice
