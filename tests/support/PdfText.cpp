/*
 * Runs pdftotext on the file and returns what it prints, or an empty string when the tool is not
 * on the PATH.
 */
#include "PdfText.h"

#include <QProcess>
#include <QStandardPaths>

QString pdfText(const QString &pdf)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return {};
    QProcess p;
    p.start(tool, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}
