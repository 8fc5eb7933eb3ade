/*
 * Sends rows through the sheet writers and readers without a server or a grid. One fixed list of
 * columns and one matching row go out through SheetWriter as .xlsx and .csv, and come back through
 * fixtures::readAll as pairs of sheet row number and cells. Other files are put together by hand
 * from XML parts or raw bytes, to show the reader what its own writer does not produce. Each test
 * writes under its own file names in one shared temporary folder, so no test needs another to have
 * run first.
 */
#include "SheetFixtures.h"

#include "client/backoffice/SheetReader.h"
#include "client/backoffice/SheetWriter.h"
#include "common/Currency.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using sheets::Cell;

// Spreadsheet files on their own: what the writers put in them, what the readers take out of
// files made here and elsewhere, and files made to hurt.
class TestSheetFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // One row of every column type, and the columns.
    static QList<sheets::SheetColumn> columns()
    {
        // The order is tied to sampleRow(): value n there belongs to column n here, and the tests
        // index the cells read back by the same positions. A column added here needs its value
        // there and new expectations in each test that uses the pair.
        return {{QStringLiteral("卡号"), FieldType::String},   {QStringLiteral("手机"), FieldType::String},
                {QStringLiteral("备注"), FieldType::Memo},     {QStringLiteral("次数"), FieldType::Integer},
                {QStringLiteral("折扣"), FieldType::Float},    {QStringLiteral("余额"), FieldType::Currency},
                {QStringLiteral("限期"), FieldType::Boolean},  {QStringLiteral("生日"), FieldType::DateTime},
                {QStringLiteral("入会"), FieldType::DateTime}, {QStringLiteral("空"), FieldType::String}};
    }
    static Row sampleRow()
    {
        // Each value is picked to break a careless writer: leading zeros, an 11-digit text that
        // looks like a number, a memo with the comma, quote and line break that force CSV quoting,
        // an amount with four decimals, a leap day. One date is at midnight and one has a time,
        // because the two are expected in different formats. The last value is null.
        return {QStringLiteral("0012"),
                QStringLiteral("13800138000"),
                QStringLiteral("逗号,引号\"与\n换行"),
                qint64(42),
                0.85,
                QVariant::fromValue(*Currency::parse(QStringLiteral("1234.5678"))),
                true,
                QDateTime(QDate(1980, 2, 29), QTime(0, 0)),
                QDateTime(QDate(2026, 12, 17), QTime(9, 30, 5)),
                QVariant()};
    }

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so path() is not used
    // with a folder that was never made.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void xlsxKeepsEveryColumnType()
    {
        const QString file = path(QStringLiteral("types.xlsx"));
        QString error;
        {
            // The block destroys the writer before the file is opened for reading, so nothing is
            // still held by it when the rows are read back.
            auto writer = sheets::SheetWriter::create(file, columns(), &error);
            QVERIFY2(writer, qPrintable(error));
            QVERIFY(writer->writeRow(sampleRow()));
            QVERIFY2(writer->finish(), qPrintable(writer->errorString()));
        }
        const auto rows = fixtures::readAll(file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Two rows: the titles that create() was given the columns for, and the one data row.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].second[0].text, QStringLiteral("卡号"));
        const sheets::CellRow &r = rows[1].second;
        // Digit texts stay texts, leading zeros and all.
        QCOMPARE(r[0].kind, Cell::Kind::Text);
        QCOMPARE(r[0].text, QStringLiteral("0012"));
        QCOMPARE(r[1].kind, Cell::Kind::Text);
        QCOMPARE(r[1].text, QStringLiteral("13800138000"));
        QCOMPARE(r[2].text, QStringLiteral("逗号,引号\"与\n换行"));
        QCOMPARE(r[3].kind, Cell::Kind::Number);
        QCOMPARE(r[3].number, 42.0);
        QCOMPARE(r[4].number, 0.85);
        QCOMPARE(r[5].kind, Cell::Kind::Number);
        // Compared as amounts parsed from the cell's text, so all four decimals are checked
        // without leaning on the cell's double.
        QCOMPARE(Currency::parse(r[5].text), Currency::parse(QStringLiteral("1234.5678")));
        QCOMPARE(r[6].kind, Cell::Kind::Boolean);
        // A boolean cell carries its value in number, with 1.0 for true.
        QCOMPARE(r[6].number, 1.0);
        QCOMPARE(r[7].kind, Cell::Kind::DateTime);
        QCOMPARE(r[7].dateTime, QDateTime(QDate(1980, 2, 29), QTime(0, 0)));
        QCOMPARE(r[8].dateTime, QDateTime(QDate(2026, 12, 17), QTime(9, 30, 5)));
        // A trailing null may come back as no cell at all or as an empty one. The size is tested
        // first, so r[9] is not touched when the row ends at nine cells.
        QVERIFY(r.size() <= 9 || r[9].isEmpty());
    }

    // Read by a reader that is not ours: the cells' types and formats as a spreadsheet program sees them.
    void xlsxIsReadTheSameByAnotherReader()
    {
        // The Makefile installs the reader: without it this check would be silently lost.
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0)
            QFAIL("python3-openpyxl is not installed: run the Makefile's deps");
        const QString file = path(QStringLiteral("other.xlsx"));
        QString error;
        {
            auto writer = sheets::SheetWriter::create(file, columns(), &error);
            QVERIFY2(writer, qPrintable(error));
            QVERIFY(writer->writeRow(sampleRow()));
            QVERIFY(writer->finish());
        }
        // ws[2] is the row below the titles, as openpyxl counts from 1. repr() writes the memo's
        // line break as an escape, so each of the nine cells stays on one output line and can be
        // found by its index.
        const QString script = QStringLiteral(
            "import openpyxl,sys\n"
            "ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
            "for c in ws[2][:9]: print(c.data_type, c.number_format, repr(c.value))\n");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file});
        QVERIFY(python.waitForFinished(30000));
        const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(u'\n');
        // Checked before any line is indexed. If the script fails it prints nothing to standard
        // output, and splitting an empty text gives one line, which stops the test here.
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0], QStringLiteral("s @ '0012'"));
        QCOMPARE(lines[1], QStringLiteral("s @ '13800138000'"));
        QCOMPARE(lines[3], QStringLiteral("n 0 42"));
        // The format shows two decimals while the stored value keeps all four: 1234.5678 must not
        // be rounded to what is displayed.
        QCOMPARE(lines[5], QStringLiteral("n 0.00 1234.5678"));
        QCOMPARE(lines[6], QStringLiteral("b General True"));
        // Both date columns are FieldType::DateTime. The value at midnight is expected with a
        // format for the date alone, the one at 09:30:05 with a format that shows the time too.
        QCOMPARE(lines[7], QStringLiteral("d yyyy-mm-dd datetime.datetime(1980, 2, 29, 0, 0)"));
        QCOMPARE(lines[8], QStringLiteral("d yyyy-mm-dd hh:mm:ss datetime.datetime(2026, 12, 17, 9, 30, 5)"));
    }

    void csvIsUtf8WithAMarkAndReadsBack()
    {
        const QString file = path(QStringLiteral("types.csv"));
        QString error;
        {
            auto writer = sheets::SheetWriter::create(file, columns(), &error);
            QVERIFY2(writer, qPrintable(error));
            QVERIFY(writer->writeRow(sampleRow()));
            QVERIFY(writer->finish());
        }
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // The raw bytes are looked at because a reader may swallow the mark. It must stand at the
        // very start, directly before the first title.
        QVERIFY(raw.readAll().startsWith("\xEF\xBB\xBF卡号,手机"));
        const auto rows = fixtures::readAll(file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), 2);
        QStringList texts;
        // Only the texts are gathered: a CSV file holds no cell types, so what counts is how each
        // value was spelled.
        for (const Cell &c : rows[1].second)
            texts << c.text;
        // True is written as 是, a date at midnight without its time, and the null as an empty
        // tenth cell that keeps its place.
        QCOMPARE(texts, QStringList({QStringLiteral("0012"), QStringLiteral("13800138000"), QStringLiteral("逗号,引号\"与\n换行"),
                                     QStringLiteral("42"), QStringLiteral("0.85"), QStringLiteral("1234.5678"), QStringLiteral("是"),
                                     QStringLiteral("1980-02-29"), QStringLiteral("2026-12-17 09:30:05"), QString()}));
    }

    void exportNameGetsTheFormatsExtension_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("csv");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "清单" << false << "清单.xlsx";
        QTest::newRow("no extension, csv chosen") << "清单" << true << "清单.csv";
        QTest::newRow("upper-case xlsx kept") << "清单.XLSX" << false << "清单.XLSX";
        QTest::newRow("csv kept under the xlsx filter") << "清单.csv" << false << "清单.csv";
        // Only the endings .xlsx and .csv count as the user's own choice. Any other ending is
        // taken as part of the name and the format's extension is added behind it, so 清单.xls
        // becomes 清单.xls.xlsx.
        QTest::newRow("old .xls is not written as such") << "清单.xls" << false << "清单.xls.xlsx";
    }
    void exportNameGetsTheFormatsExtension()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, csv);
        QFETCH(QString, written);
        QCOMPARE(sheets::exportFileName(chosen, csv ? sheets::SheetWriter::Format::Csv : sheets::SheetWriter::Format::Xlsx),
                 written);
    }

    // A workbook as a spreadsheet program saves it: shared texts with pronunciation guides, a card
    // number shown with leading zeros by its format, built-in date formats, a row left out.
    void workbookOfASpreadsheetProgramIsRead()
    {
        const QString file = path(QStringLiteral("program.xlsx"));
        // Cells refer to these texts by position from 0. Text 1 is split into two runs that must
        // be joined to 张三, while the rPh guide must stay out of it. Text 2 holds _x000D_, the
        // escape for a carriage return, so it has to be read as A, CR, B.
        const QByteArray shared =
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"3\" uniqueCount=\"3\">"
            "<si><t>卡号</t></si>"
            "<si><r><t>张</t></r><r><rPr><b/></rPr><t>三</t></r><rPh sb=\"0\" eb=\"2\"><t>zhang san</t></rPh></si>"
            "<si><t>A_x000D_B</t></si></sst>";
        // A cell's s attribute is a position in cellXfs, not a format number: s="1" leads to the
        // custom format 000000, and s="2" to built-in format 14, a date that is not declared in
        // numFmts.
        const QByteArray styles =
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"000000\"/></numFmts>"
            "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
        // The sheet is named by a relationship id only. The reader has to follow rId7 through the
        // relationships part to worksheets/members.xml, as there is no sheet1.xml here to fall
        // back on.
        const QByteArray book =
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheets><sheet name=\"会员\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>";
        const QByteArray rels =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId7\" Type=\"worksheet\" Target=\"worksheets/members.xml\"/></Relationships>";
        // C2 is left out, so D2 must still land in the fourth place. D2 is the day serial 29281,
        // which is 1980-03-01 (29221 is 1 January 1980, and January and the leap February add 60
        // days). F2 is a formula whose stored result, 001234, is what counts.
        const QByteArray rows =
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
            "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>1234</v></c><c r=\"B2\" t=\"s\"><v>1</v></c><c r=\"D2\" s=\"2\"><v>29281</v></c>"
            "<c r=\"E2\" t=\"b\"><v>1</v></c><c r=\"F2\" t=\"str\"><f>A2&amp;\"\"</f><v>001234</v></c>"
            "<c r=\"G2\"><v>13800138000</v></c><c r=\"H2\" t=\"s\"><v>2</v></c></row>"
            "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>after a gap</t></is></c></row>";
        QVERIFY(fixtures::writeZip(file, {{"xl/workbook.xml", book},
                                          {"xl/_rels/workbook.xml.rels", rels},
                                          {"xl/sharedStrings.xml", shared},
                                          {"xl/styles.xml", styles},
                                          {"xl/worksheets/members.xml", fixtures::sheetXml(rows)}}));
        QString error;
        const auto read = fixtures::readAll(file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read.size(), 3);
        QCOMPARE(read[1].first, 2);
        QCOMPARE(read[2].first, 4);   // the left-out row 3 is not made up
        const sheets::CellRow &r = read[1].second;
        QCOMPARE(r[0].kind, Cell::Kind::Number);
        // The six zeros of the format 000000 give the pad width. The cell itself stays the number
        // 1234, so whoever needs the card number 001234 has to apply the width.
        QCOMPARE(r[0].zeroPad, 6);
        QCOMPARE(r[1].text, QStringLiteral("张三"));
        // The missing C2 is filled with an empty cell, otherwise all later cells of the row would
        // shift one column to the left.
        QVERIFY(r[2].isEmpty());
        QCOMPARE(r[3].kind, Cell::Kind::DateTime);
        QCOMPARE(r[3].dateTime.date(), QDate(1980, 3, 1));
        QCOMPARE(r[4].kind, Cell::Kind::Boolean);
        QCOMPARE(r[5].text, QStringLiteral("001234"));
        // An eleven-digit number must come out as plain digits, with no exponent and no decimal
        // point, to serve as a phone number.
        QCOMPARE(r[6].text, QStringLiteral("13800138000"));
        QCOMPARE(r[7].text, QStringLiteral("A\rB"));
        QCOMPARE(read[2].second[0].text, QStringLiteral("after a gap"));

        QStringList titles;
        // The same file is read once more for its titles alone, which are also shared texts.
        QVERIFY(sheets::readHeader(file, &titles, &error));
        QCOMPARE(titles, QStringList{QStringLiteral("卡号")});
    }

    void headerStopsAtTheFirstEmptyTitle()
    {
        const QString file = path(QStringLiteral("header.csv"));
        // The third title is empty, so 手机 behind it is not reported although the column has data.
        QVERIFY(fixtures::writeFile(file, "\xEF\xBB\xBF卡号,姓名,,手机\r\n1,2,3,4\r\n"));
        QStringList titles;
        QString error;
        QVERIFY2(sheets::readHeader(file, &titles, &error), qPrintable(error));
        QCOMPARE(titles, QStringList({QStringLiteral("卡号"), QStringLiteral("姓名")}));
    }

    // FreeXL's .xls: every row to the very last one, texts, numbers and dates as the sheet has them.
    void xlsIsReadToItsLastRow()
    {
        QString error;
        const auto rows = fixtures::readAll(QStringLiteral(QM_SOURCE_DIR "/tests/backoffice/data/members20.xls"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The title row and 20 members. With the last row numbered 21 as well, no row was dropped
        // or skipped on the way.
        QCOMPARE(rows.size(), 21);
        QCOMPARE(rows.last().first, 21);
        const sheets::CellRow &last = rows.last().second;
        QCOMPARE(last[0].text, QStringLiteral("00020"));
        QCOMPARE(last[1].text, QStringLiteral("表格会员20"));
        QCOMPARE(last[2].kind, Cell::Kind::Number);
        // The phone is a number in this file. Eleven digits are far below 2^53, so a double holds
        // them exactly and the equality test is sound.
        QCOMPARE(last[2].number, 13800138019.0);
        QCOMPARE(last[3].kind, Cell::Kind::DateTime);
        QCOMPARE(last[3].dateTime.date(), QDate(1980, 8, 20));
        QCOMPARE(last[4].number, 104.75);
    }

    void hostileFilesAreRefusedWithAReason_data()
    {
        // kind chooses how the file is built and also gives its name; says is a piece of the
        // message that the reader must give.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("truncated workbook") << "truncated" << "不完整或已损坏";
        QTest::newRow("workbook damaged inside") << "damaged" << "已损坏";
        QTest::newRow("zip bomb") << "bomb" << "恶意构造的压缩包";
        QTest::newRow("one gigantic cell") << "giant-cell" << "超长的内容";
        QTest::newRow("csv in GBK") << "gbk" << "不是 UTF-8 编码";
        QTest::newRow("csv in UTF-16") << "utf16" << "不是 UTF-8 编码";
        QTest::newRow("csv with a cell over the limit") << "long-csv" << "超过 32767 个字符";
        QTest::newRow("a text file named .xlsx") << "not-zip" << "不完整或已损坏";
    }
    void hostileFilesAreRefusedWithAReason()
    {
        QFETCH(QString, kind);
        QFETCH(QString, says);
        // The CSV kinds replace this name below. The kind not-zip keeps it on purpose, since the
        // case is plain text behind an .xlsx name.
        QString file = path(kind + QStringLiteral(".xlsx"));
        QString error;
        if (kind == QLatin1String("truncated") || kind == QLatin1String("damaged")) {
            {
                // The damage is done to a file the writer finished properly, so the reader's
                // complaint can only come from the bytes changed afterwards.
                auto writer = sheets::SheetWriter::create(file, columns(), &error);
                QVERIFY(writer);
                for (int i = 0; i < 2000; ++i)
                    QVERIFY(writer->writeRow(sampleRow()));
                QVERIFY(writer->finish());
            }
            QFile f(file);
            // f lives only in this branch, so it is flushed and closed before readAll opens the
            // same file.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            if (kind == QLatin1String("truncated")) {
                // A zip keeps its directory at the end, so cutting off the second half loses it
                // and the file cannot be opened as an archive.
                bytes.truncate(bytes.size() / 2);
            } else {
                // XOR with a non-zero value changes every one of the 64 bytes. The end of the file
                // is left as it was, so the archive still opens and the fault shows only when its
                // content is unpacked.
                for (qsizetype i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i)
                    bytes[i] = char(bytes[i] ^ 0x5A);
            }
            // Reading left the position at the end. Shrinking the file to 0 moves it back to the
            // start, so the write does not leave a gap.
            f.resize(0);
            f.write(bytes);
        } else if (kind == QLatin1String("bomb")) {
            // 48 MiB of blanks pack into some 50 KiB.
            const QByteArray blanks(48 << 20, ' ');
            QVERIFY(fixtures::writeZip(file, {{"xl/worksheets/sheet1.xml", fixtures::sheetXml(blanks)}}));
            // The shift binds tighter than the comparison, so this asks for less than 1 MiB: the
            // file looks harmless by its size on disk.
            QVERIFY(QFileInfo(file).size() < 1 << 20);
        } else if (kind == QLatin1String("giant-cell")) {
            // One inline text of 3 MiB, in XML that is otherwise well formed, so only the length
            // of the cell can be the reason.
            const QByteArray cell = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + QByteArray(3 << 20, 'x') + "</t></is></c></row>";
            QVERIFY(fixtures::writeZip(file, {{"xl/worksheets/sheet1.xml", fixtures::sheetXml(cell)}}));
        } else if (kind == QLatin1String("gbk")) {
            file = path(QStringLiteral("gbk.csv"));
            // The first byte, 0xBB, can only continue a character in UTF-8 and not start one, so
            // the text is invalid from the start.
            QVERIFY(fixtures::writeFile(file, "\xBB\xE1\xD4\xB1\xBF\xA8\xBA\xC5,\xD0\xD5\xC3\xFB\r\n0001,\xD5\xC5\xC8\xFD\r\n"));
        } else if (kind == QLatin1String("utf16")) {
            file = path(QStringLiteral("utf16.csv"));
            // The lengths are given because the text has zero bytes in it, at which a plain C
            // string would end. 0xFF never occurs in UTF-8.
            QVERIFY(fixtures::writeFile(file, QByteArray("\xFF\xFE", 2) + QByteArray("a\0,\0b\0", 6)));
        } else if (kind == QLatin1String("long-csv")) {
            file = path(QStringLiteral("long.csv"));
            // 40000 characters against the limit of 32767; the title row before it is sound.
            QVERIFY(fixtures::writeFile(file, "a,b\r\n1," + QByteArray(40000, 'y') + "\r\n"));
        } else {
            QVERIFY(fixtures::writeFile(file, "卡号,姓名\r\n"));
        }
        const auto rows = fixtures::readAll(file, &error);
        // Only the reason is compared. The message is also printed on failure, so an empty or a
        // different reason can be told apart.
        QVERIFY2(error.contains(says), qPrintable(error));
    }
};

// No window is made here, so a core application is enough, and QProcess has one to run under. The
// .moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestSheetFiles)
#include "tst_sheetfiles.moc"
