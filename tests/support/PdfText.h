#pragma once

#include <QString>

// The text of a PDF as pdftotext lays it out, normalized (NFKC) so that radicals the fonts map
// compare as the plain characters; empty when pdftotext is not installed.
QString pdfText(const QString &pdf);
