#pragma once

#include <QString>

// The shop database template that the build lays out (build/app/template/QMTemplate).
QString shopTemplatePath();

// A writable copy of the template as `fileName` in `folder`; empty on failure.
QString copyShopTemplate(const QString &folder, const QString &fileName = QStringLiteral("DEZire.db"));
