#pragma once

// Stands in for the spreadsheet windows while it lives: records which one a window's button
// opened ("import TABLE" or "export TABLE") and puts the real ones back afterwards.

#include "client/core/UBaseList.h"

#include <QStringList>

struct SpreadsheetSpy
{
    QStringList opened;

    SpreadsheetSpy()
        : m_in(TFrmBaseList::Spreadsheet)
        , m_out(TFrmBaseList::SpreadsheetOut)
    {
        TFrmBaseList::Spreadsheet = [this](QWidget *, DataGrid *, const QString &table, const QString &) {
            opened << QStringLiteral("import ") + table;
            return true;
        };
        TFrmBaseList::SpreadsheetOut = [this](QWidget *, DataGrid *, const QString &table, const QString &) {
            opened << QStringLiteral("export ") + table;
            return true;
        };
    }
    ~SpreadsheetSpy()
    {
        TFrmBaseList::Spreadsheet = m_in;
        TFrmBaseList::SpreadsheetOut = m_out;
    }
    SpreadsheetSpy(const SpreadsheetSpy &) = delete;
    SpreadsheetSpy &operator=(const SpreadsheetSpy &) = delete;

private:
    TFrmBaseList::SpreadsheetWindow m_in;
    TFrmBaseList::SpreadsheetWindow m_out;
};
