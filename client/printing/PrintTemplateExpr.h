#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ClientDataSet;
class QObject;

// The data a template is printed with: the caller's datasets under their link names and the
// variables (company data, what the caller sets). Names are matched without regard to case.
// Nothing here moves a dataset's cursor: rows are read by index.
class PrintData
{
public:
    // The link name under which templates address a caller's dataset.
    static QString linkName(const QString &dataSetName) { return QStringLiteral("RMDS") + dataSetName; }
    // One link per named ClientDataSet among the caller's children, in the caller's order.
    static PrintData fromCaller(const QObject *caller);

    void addDataSet(const QString &name, const ClientDataSet *dataSet);
    const ClientDataSet *dataSet(const QString &name) const;
    QStringList dataSetNames() const;
    // The last dataset added is the main one: a data band that names none prints its rows.
    QString mainDataSet() const { return m_dataSets.isEmpty() ? QString() : m_dataSets.last().first; }

    void setVariable(const QString &name, const QVariant &value);
    void setVariables(const QList<std::pair<QString, QVariant>> &variables);
    std::optional<QVariant> variable(const QString &name) const;
    QStringList variableNames() const;

private:
    QList<std::pair<QString, const ClientDataSet *>> m_dataSets;
    QList<std::pair<QString, QVariant>> m_variables;
};

// Where an expression is evaluated: the data, the row each dataset is on while a data band
// repeats (otherwise a dataset's own current row), page numbers and the time of printing.
struct PrintScope
{
    const PrintData *data = nullptr;
    QString defaultDataSet;            // fields named without a dataset come from here
    QString sumDataSet;                // what Sum and Count without a band run over
    QHash<QString, int> rows;          // dataset name (lower case) -> row being printed
    std::function<QString(const QString &)> bandDataSet;   // band name -> its dataset, empty if none
    int page = 0;
    int pages = 0;
    QDateTime now;
};

// One expression: dataset fields (RMDSTCD.Total), variables (CompanyName, golPub.CompanyBank),
// numbers, 'text' or "text", + - * / with parentheses, & for concatenation (+ with text also
// concatenates), and the functions Sum(expr[, band]), Count([band]), MoneyToCase(amount),
// FormatFloat('#,##0.00', n), FormatDateTime('yyyy-MM-dd', d), Date, Time, Now, Page, Pages.
// Function names ignore case. Page, Pages, Date, Time and Now are reserved: a field of that name
// is reached through its dataset.
class PrintExpr
{
public:
    struct Node;

    bool parse(const QString &text, QString *error);
    bool evaluate(PrintScope &scope, QVariant *result, QString *error) const;
    bool usesPageCount() const;

    // How a value appears in printed text: money with two places, dates as yyyy-MM-dd hh:mm:ss.
    static QString displayText(const QVariant &value);

private:
    std::shared_ptr<const Node> m_root;
};

// Text with expressions in square brackets; "[[" is a literal "[".
class PrintText
{
public:
    bool parse(const QString &text, QString *error);
    bool evaluate(PrintScope &scope, QString *result, QString *error) const;
    bool usesPageCount() const;
    bool isConstant() const;

private:
    struct Part
    {
        QString literal;
        std::optional<PrintExpr> expr;
    };
    QList<Part> m_parts;
};

// Number format: '0' a digit always shown, '#' a digit shown when needed,
// ',' in the whole part groups thousands, text before and after is kept: "¥#,##0.00".
QString formatPrintNumber(const QString &format, const QVariant &value, bool *ok = nullptr);
