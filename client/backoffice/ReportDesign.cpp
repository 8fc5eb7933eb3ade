/*
 * Holds the checks and the preview of the report designer as plain functions without state. The
 * boxes go through missingBox() and tagTaken() to test a definition, while previewStatement()
 * turns them into a runnable statement through the shared report assembly. The console helpers
 * choose how a text is run and format its errors.
 */
#include "ReportDesign.h"

#include "ReportStatement.h"

#include "common/ClientDataSet.h"
#include "common/JetSql.h"

#include <QTime>

namespace backoffice::reportdesign {

// The first empty box in list order wins, and a box with only blanks counts as empty.
QString missingBox(const DefinitionBoxes &boxes)
{
    const std::pair<const QString *, const char *> checks[] = {
        {&boxes.tag, "报表号不能为空！"},      {&boxes.rid, "编号不能为空！"},        {&boxes.name, "报表名称不能为空！"},
        {&boxes.frmName, "窗体名称不能为空！"}, {&boxes.sql0, "查询语句不能为空！"},
    };
    for (const auto &[text, message] : checks)
        if (text->trimmed().isEmpty())
            return QString::fromUtf8(message);
    return {};
}

bool tagTaken(const ClientDataSet &catalogue, int ownRow, const QString &tag)
{
    const QString wanted = tag.trimmed();
    const int column = catalogue.fieldIndex(QStringLiteral("iTag"));
    // An empty tag is not called taken; missingBox() reports it. Otherwise " r01 " matches "R01".
    if (wanted.isEmpty() || column < 0)
        return false;
    // Visible rows: the deleted ones are gone from the view and free their tag.
    for (int row = 0; row < catalogue.rowCount(); ++row) {
        if (row == ownRow)
            continue;
        if (catalogue.valueAt(row, column).toString().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool previewStatement(const DefinitionBoxes &boxes, const QDate &first, const QDate &last, const QList<FilterInput> &panel,
                      SqlCondition *statement, SqlCondition *panelCondition, QString *error)
{
    if (boxes.frmName.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("窗体名称为空，不能预览");
        return false;
    }
    client::ReportRequest request;
    request.frmName = boxes.frmName;
    request.name = boxes.name;
    request.rid = boxes.rid;
    request.sql0 = boxes.sql0;
    request.sDate = boxes.sDate;
    request.sWhere = boxes.sWhere;
    request.sOrder = boxes.sOrder;
    request.fdField = boxes.fdField;
    ReportStatement report(request);
    report.setPeriod(first, last);
    report.setPanel(panel);
    // Built first and only if the caller asked for it; if it fails, the statement is not built at
    // all.
    if (panelCondition && !report.panelCondition(panelCondition, error))
        return false;
    return report.build(statement, error);
}

ConsoleRun consoleRun(const QString &sql)
{
    // The answer depends on the text alone; nothing is run to find it out.
    return jet::returnsRows(sql) ? ConsoleRun::Query : ConsoleRun::Execute;
}

QString errorLine(const QTime &time, const QString &message)
{
    // At five past nine and seven seconds the line starts with "09:05:07 ".
    return time.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + message;
}

} // namespace backoffice::reportdesign
