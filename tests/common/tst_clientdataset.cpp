/*
 * Checks an editable in-memory dataset and the item model placed on top of it. Most tests load a
 * small packet of rows with setData, change it through edit, insert or append, setValue and post,
 * and then look at the visible rows and at the log of pending changes. Rows and changes are turned
 * into short typed text, so one string comparison covers values, types and order together. Many
 * cases are lambdas kept in data tables and run against a freshly loaded dataset. The later tests
 * attach a model and check that its signals, roles and edits agree with the dataset.
 */
#include "common/ClientDataSet.h"
#include "common/Currency.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using Script = std::function<void(ClientDataSet &)>;
// Makes the function type known to the meta-type system, so that a whole sequence of steps can be
// stored in a test table column and read back with QFETCH.
Q_DECLARE_METATYPE(Script)

namespace {

// Only the four properties given here are set; anything else in the definition keeps its default.
// The key and where marks must be added by the caller, as members() does for its first field.
FieldDef makeField(const QString &name, FieldType type, bool required = false, bool readOnly = false)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.required = required;
    f.readOnly = readOnly;
    return f;
}

// The parse result is dereferenced unchecked, so the text must be a valid currency literal. Going
// through text also keeps amounts such as 10.5 away from floating point.
QVariant money(const char *text)
{
    return QVariant::fromValue(*Currency::parse(QString::fromLatin1(text)));
}

// Aut_ID, Name (required), Amount, Qty, Paid.
DataPacket members()
{
    // The rows are chosen for their edge cases: mixed case in the names, an amount of zero beside
    // a Qty that is null, and a read-only key. Many expected strings and row numbers below depend
    // on these values and on their order.
    DataPacket p;
    FieldDef id = makeField("Aut_ID", FieldType::AutoInc, false, true);
    id.key = id.where = true;
    p.fields = {id, makeField("Name", FieldType::String, true), makeField("Amount", FieldType::Currency),
                makeField("Qty", FieldType::Integer), makeField("Paid", FieldType::Boolean)};
    p.rows = {
        {qint64(1), QString("Ann"), money("10.5"), qint64(2), true},
        {qint64(2), QString("bob"), money("3"), qint64(1), false},
        {qint64(3), QString("Cid"), money("0"), QVariant(), false},
    };
    return p;
}

// A value with its type, so that a comparison catches a currency that became a double.
QString cell(const QVariant &v)
{
    // Null comes first because a QVariant can carry a type and still be null; both forms print
    // alike, so tests do not distinguish an unset field from a typed null.
    if (!v.isValid() || v.isNull())
        return "null";
    const int id = v.metaType().id();
    // Currency is a registered type whose id is known only at run time, so it cannot be a case
    // label in the switch below.
    if (id == qMetaTypeId<Currency>())
        return "c" + v.value<Currency>().toPlainString();
    switch (id) {
    case QMetaType::LongLong: return "i" + QString::number(v.toLongLong());
    case QMetaType::Bool: return v.toBool() ? "btrue" : "bfalse";
    case QMetaType::QString: return "s" + v.toString();
    case QMetaType::Double: return "f" + QString::number(v.toDouble());
    case QMetaType::QDateTime: return "d" + v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
    // Types the dataset is not expected to hold print with their full type name. A plain int 4
    // gives "int:4" rather than "i4", so a value that was not widened to 64 bits fails the
    // comparison.
    default: return QString::fromLatin1(v.typeName()) + ":" + v.toString();
    }
}

// Cells follow field order, so the second member row reads "[i2,sbob,c3,i1,bfalse]".
QString describe(const Row &row)
{
    QStringList cells;
    for (const QVariant &v : row)
        cells << cell(v);
    return "[" + cells.join(',') + "]";
}

QString describe(const QList<Row> &rows)
{
    QStringList out;
    for (const Row &r : rows)
        out << describe(r);
    return out.join("; ");
}

// Insert normally has no old row and delete no new one. If the log carries one anyway, it is
// appended as "old" or "new" text, which makes the comparison fail instead of hiding the stray
// row.
QString describe(const QList<Change> &changes)
{
    QStringList out;
    for (const Change &c : changes) {
        switch (c.kind) {
        case ChangeKind::Insert:
            out << "insert " + describe(c.newRow) + (c.oldRow.isEmpty() ? "" : " old " + describe(c.oldRow));
            break;
        case ChangeKind::Modify:
            out << "modify " + describe(c.oldRow) + " -> " + describe(c.newRow);
            break;
        case ChangeKind::Delete:
            out << "delete " + describe(c.oldRow) + (c.newRow.isEmpty() ? "" : " new " + describe(c.newRow));
            break;
        }
    }
    return out.join("; ");
}

// Visible rows as "Name" or "Name:Amount".
QString names(const ClientDataSet &ds, bool withAmount = false)
{
    // Goes through the view, not the stored data: filtered and deleted rows are absent and the
    // current sort order applies. Stored data is checked through data() instead.
    QStringList out;
    const int name = ds.fieldIndex("Name"), amount = ds.fieldIndex("Amount");
    for (int r = 0; r < ds.rowCount(); ++r)
        out << ds.valueAt(r, name).toString()
                + (withAmount ? ":" + ds.valueAt(r, amount).value<Currency>().toPlainString() : QString());
    return out.join(',');
}

// The row number is a position in the view at the time of the call. The edit is posted before
// returning, so the dataset is back in browse state with the cursor on that row, unless a filter
// hides it on posting. A failed QVERIFY leaves only this helper, not the test that called it.
void editRow(ClientDataSet &ds, int row, const QString &field, const QVariant &value)
{
    QVERIFY(ds.setCurrentRow(row));
    QVERIFY(ds.edit());
    QVERIFY2(ds.setValue(field, value), qPrintable(ds.errorString()));
    QVERIFY2(ds.post(), qPrintable(ds.errorString()));
}

// An amount left out is not set at all, so the field stays null rather than zero. Without a filter
// the cursor ends on the new row, which lets callers go on with deleteRow() or revertRecord()
// directly.
void appendRow(ClientDataSet &ds, const QString &name, const QVariant &amount = {})
{
    QVERIFY(ds.append());
    QVERIFY(ds.setValue("Name", name));
    if (amount.isValid())
        QVERIFY(ds.setValue("Amount", amount));
    QVERIFY2(ds.post(), qPrintable(ds.errorString()));
}

// The member rows as describe() prints them straight after loading. They must be kept in step with
// members(), since the expected deltas are built from them.
const QString annRow = "[i1,sAnn,c10.5,i2,btrue]";
const QString bobRow = "[i2,sbob,c3,i1,bfalse]";
const QString cidRow = "[i3,sCid,c0,null,bfalse]";

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once for each table row.
class TestClientDataSet : public QObject
{
    Q_OBJECT
private slots:
    void deltaContent_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("delta");
        // The lambda is wrapped in Script explicitly because the type streamed into a test row
        // must match the column type, and a bare lambda has a type of its own.
        QTest::newRow("modify") << Script([](ClientDataSet &ds) { editRow(ds, 1, "Name", "Bobby"); })
                                << "modify " + bobRow + " -> [i2,sBobby,c3,i1,bfalse]";
        // Searching and sorting ignore case, but change detection must not: "bob" to "BOB" has to
        // reach the log.
        QTest::newRow("case change is a change")
            << Script([](ClientDataSet &ds) { editRow(ds, 1, "Name", "BOB"); })
            << "modify " + bobRow + " -> [i2,sBOB,c3,i1,bfalse]";
        // The log keeps one entry per row. Its old side stays at the loaded values and only the
        // new side moves on: amount 3 becomes 4.25 while the old row still shows c3, and the
        // intermediate state with only the name changed is not recorded.
        QTest::newRow("modify twice keeps the first original")
            << Script([](ClientDataSet &ds) {
                   editRow(ds, 1, "Name", "X");
                   editRow(ds, 1, "Amount", "4.25");
               })
            << "modify " + bobRow + " -> [i2,sX,c4.25,i1,bfalse]";
        // After the second post the new row equals the original, so the entry is removed
        // altogether instead of staying as a modify with two equal sides.
        QTest::newRow("modify back to the original drops the change")
            << Script([](ClientDataSet &ds) {
                   editRow(ds, 1, "Name", "X");
                   editRow(ds, 1, "Name", "bob");
               })
            << "";
        // "10.5000" becomes a currency equal to the loaded 10.5, so the comparison is by value and
        // extra zeros do not count as a change.
        QTest::newRow("post without a change records nothing")
            << Script([](ClientDataSet &ds) { editRow(ds, 0, "Amount", "10.5000"); }) << "";
        // No row is selected first, so this also relies on the cursor standing on the first row
        // after setData. Text "12.345" becomes a currency, the double 7.0 a 64-bit integer and the
        // text "0" a false boolean.
        QTest::newRow("values coerced to the field type")
            << Script([](ClientDataSet &ds) {
                   QVERIFY(ds.edit());
                   QVERIFY(ds.setValue("Amount", "12.345"));
                   QVERIFY(ds.setValue("Qty", 7.0));
                   QVERIFY(ds.setValue("Paid", "0"));
                   QVERIFY(ds.post());
               })
            << "modify " + annRow + " -> [i1,sAnn,c12.345,i7,bfalse]";
        // Fields not set stay null in the new row. That includes Aut_ID, which the client does not
        // number itself, and Paid, which is null and not false.
        QTest::newRow("insert") << Script([](ClientDataSet &ds) {
                                       QVERIFY(ds.append());
                                       QVERIFY(ds.setValue("Name", "Eve"));
                                       QVERIFY(ds.setValue("Amount", 7));
                                       QVERIFY(ds.setValue("Qty", "4"));
                                       QVERIFY(ds.post());
                                   })
                                << "insert [null,sEve,c7,i4,null]";
        // The row has no original on the other side yet, so a later edit is folded into the
        // insert: its amount becomes 8 and no separate modify appears.
        QTest::newRow("modified insert stays an insert")
            << Script([](ClientDataSet &ds) {
                   appendRow(ds, "Eve", 7);
                   editRow(ds, 3, "Amount", 8);
               })
            << "insert [null,sEve,c8,null,null]";
        QTest::newRow("delete") << Script([](ClientDataSet &ds) { QVERIFY(ds.deleteRow()); }) << "delete " + annRow;
        // The old row must be the one loaded, with the name Ann. The posted "Anna" was never
        // merged, so a delete describing it would not match the source.
        QTest::newRow("modify then delete is a delete of the original")
            << Script([](ClientDataSet &ds) {
                   editRow(ds, 0, "Name", "Anna");
                   QVERIFY(ds.deleteRow());
               })
            << "delete " + annRow;
        // deleteRow() acts on the appended row because appendRow leaves the cursor there. Insert
        // and delete cancel each other out.
        QTest::newRow("insert then delete leaves nothing")
            << Script([](ClientDataSet &ds) {
                   appendRow(ds, "Eve");
                   QVERIFY(ds.deleteRow());
               })
            << "";
        // The log follows the order of the operations and not of the rows: row 2 is modified
        // first, then row 0 is deleted, then a row is appended.
        QTest::newRow("changes in the order made")
            << Script([](ClientDataSet &ds) {
                   editRow(ds, 2, "Qty", 5);
                   QVERIFY(ds.setCurrentRow(0));
                   QVERIFY(ds.deleteRow());
                   appendRow(ds, "Eve");
               })
            << "modify " + cidRow + " -> [i3,sCid,c0,i5,bfalse]; delete " + annRow + "; insert [null,sEve,null,null,null]";
        // The delete takes the place of the modify, so a new row reusing a key comes after it.
        QTest::newRow("delete of a modified row keeps its place")
            << Script([](ClientDataSet &ds) {
                   editRow(ds, 0, "Name", "Anna");
                   appendRow(ds, "Ann");
                   QVERIFY(ds.setCurrentRow(0));
                   QVERIFY(ds.deleteRow());
               })
            << "delete " + annRow + "; insert [null,sAnn,null,null,null]";
        // The script ends with the edit still open. Values in the edit buffer must count neither
        // in the delta nor in changeCount() or hasChanges().
        QTest::newRow("unposted edit is not in the delta")
            << Script([](ClientDataSet &ds) {
                   QVERIFY(ds.edit());
                   QVERIFY(ds.setValue("Name", "Z"));
               })
            << "";
        QTest::newRow("cancelled edit leaves nothing")
            << Script([](ClientDataSet &ds) {
                   QVERIFY(ds.edit());
                   QVERIFY(ds.setValue("Name", "Z"));
                   ds.cancel();
               })
            << "";
        // next() posts the pending edit before it moves, so leaving a row keeps its values;
        // cancel() is the way to drop them.
        QTest::newRow("moving the cursor posts the edit")
            << Script([](ClientDataSet &ds) {
                   QVERIFY(ds.edit());
                   QVERIFY(ds.setValue("Qty", 9));
                   QVERIFY(ds.next());
               })
            << "modify " + annRow + " -> [i1,sAnn,c10.5,i9,btrue]";
    }
    void deltaContent()
    {
        QFETCH(Script, script);
        QFETCH(QString, delta);
        ClientDataSet ds;
        ds.setData(members());
        script(ds);
        // A failed check inside the script returns only from the lambda or helper. Without this
        // test the function would carry on and report misleading follow-up failures.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(describe(ds.delta()), delta);
        // The count, the flag and the list have to agree, also while an edit is open and unposted.
        QCOMPARE(ds.changeCount(), int(ds.delta().size()));
        QCOMPARE(ds.hasChanges(), !delta.isEmpty());
    }

    void insertThenDeleteLeavesNoChange_data()
    {
        QTest::addColumn<Script>("script");
        QTest::newRow("posted") << Script([](ClientDataSet &ds) { appendRow(ds, "Eve"); });
        QTest::newRow("posted then modified") << Script([](ClientDataSet &ds) {
            appendRow(ds, "Eve");
            editRow(ds, 3, "Qty", 4);
        });
        // insert() places the new row in front of the current one, so it takes position 1 and bob
        // moves to 2. Posting must not move the cursor off it.
        QTest::newRow("inserted in the middle") << Script([](ClientDataSet &ds) {
            QVERIFY(ds.setCurrentRow(1));
            QVERIFY(ds.insert());
            QVERIFY(ds.setValue("Name", "Eve"));
            QVERIFY(ds.post());
            QCOMPARE(ds.currentRow(), 1);
        });
        // The row is still in its insert buffer when deleteRow() is called, so the delete has to
        // abandon the insert and go back to browse state.
        QTest::newRow("not posted") << Script([](ClientDataSet &ds) {
            QVERIFY(ds.append());
            QVERIFY(ds.setValue("Name", "Eve"));
        });
    }
    void insertThenDeleteLeavesNoChange()
    {
        QFETCH(Script, script);
        ClientDataSet ds;
        ds.setData(members());
        script(ds);
        if (QTest::currentTestFailed())
            return;
        // The inserted row is counted even in the case where it was not posted, giving 3 + 1 rows.
        QCOMPARE(ds.rowCount(), 4);
        QVERIFY(ds.deleteRow());
        QCOMPARE(ds.state(), ClientDataSet::State::Browse);
        QVERIFY(!ds.hasChanges());
        QCOMPARE(ds.changeCount(), 0);
        QVERIFY(ds.delta().isEmpty());
        // Compares stored rows as well as the log, since a row could be gone from the delta and
        // still linger in the data.
        QCOMPARE(describe(ds.data().rows), describe(members().rows));
    }

    void editThenRevert_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("delta");
        // Two posted edits of one row share a single log entry, so one revertRecord() undoes both
        // the amount and the name.
        QTest::newRow("modify") << Script([](ClientDataSet &ds) {
            editRow(ds, 1, "Amount", "99");
            editRow(ds, 1, "Name", "Bo");
            QVERIFY(ds.revertRecord());
        }) << "Ann,bob,Cid" << "";
        // The posted amount and the unposted Qty both go: reverting closes the open edit and then
        // restores the row as loaded.
        QTest::newRow("modify with an edit pending") << Script([](ClientDataSet &ds) {
            editRow(ds, 1, "Amount", "99");
            QVERIFY(ds.edit());
            QVERIFY(ds.setValue("Qty", 8));
            QVERIFY(ds.revertRecord());
            QCOMPARE(ds.state(), ClientDataSet::State::Browse);
        }) << "Ann,bob,Cid" << "";
        // Reverting an insert removes the row. It was the last one, at position 3, so the cursor
        // falls back to position 2.
        QTest::newRow("insert") << Script([](ClientDataSet &ds) {
            appendRow(ds, "Eve");
            QVERIFY(ds.revertRecord());
            QCOMPARE(ds.currentRow(), 2);
        }) << "Ann,bob,Cid" << "";
        // A row not yet posted has no log entry, but revertRecord() still succeeds by dropping it.
        // Position 1 then belongs to bob again.
        QTest::newRow("pending insert") << Script([](ClientDataSet &ds) {
            QVERIFY(ds.setCurrentRow(1));
            QVERIFY(ds.insert());
            QVERIFY(ds.revertRecord());
            QCOMPARE(ds.currentRow(), 1);
            QCOMPARE(ds.value("Name").toString(), QString("bob"));
        }) << "Ann,bob,Cid" << "";
        // A deleted row is not in the view and cannot be the current one, so it is brought back
        // through its index in the change log with revertChange().
        QTest::newRow("delete comes back in place") << Script([](ClientDataSet &ds) {
            QVERIFY(ds.setCurrentRow(1));
            QVERIFY(ds.deleteRow());
            QCOMPARE(names(ds), QString("Ann,Cid"));
            QVERIFY(ds.revertChange(0));
        }) << "Ann,bob,Cid" << "";
        // Log indexes shift as entries leave. bob is change 0 and Ann change 1; once bob is
        // reverted Ann becomes change 0, hence the same index twice.
        QTest::newRow("neighbours deleted, later one reverted first") << Script([](ClientDataSet &ds) {
            QVERIFY(ds.setCurrentRow(1));
            QVERIFY(ds.deleteRow());
            QVERIFY(ds.setCurrentRow(0));
            QVERIFY(ds.deleteRow());
            QVERIFY(ds.revertChange(0));   // bob
            QCOMPARE(names(ds), QString("bob,Cid"));
            QVERIFY(ds.revertChange(0));   // Ann
        }) << "Ann,bob,Cid" << "";
        // The same deletions undone in the other order: taking out change 1 leaves bob at index 0.
        // Both orders must restore the loaded sequence, even though each row's neighbour was
        // missing for a while.
        QTest::newRow("neighbours deleted, earlier one reverted first") << Script([](ClientDataSet &ds) {
            QVERIFY(ds.setCurrentRow(1));
            QVERIFY(ds.deleteRow());
            QVERIFY(ds.setCurrentRow(0));
            QVERIFY(ds.deleteRow());
            QVERIFY(ds.revertChange(1));   // Ann
            QCOMPARE(names(ds), QString("Ann,Cid"));
            QVERIFY(ds.revertChange(0));   // bob
        }) << "Ann,bob,Cid" << "";
        // Cid was deleted at position 2, but Eve has since been put in front. It must come back
        // behind bob, at position 3, so a position remembered at the time of the delete would not
        // be enough.
        QTest::newRow("delete with rows inserted before it") << Script([](ClientDataSet &ds) {
            QVERIFY(ds.setCurrentRow(2));
            QVERIFY(ds.deleteRow());
            QVERIFY(ds.setCurrentRow(0));
            QVERIFY(ds.insert());
            QVERIFY(ds.setValue("Name", "Eve"));
            QVERIFY(ds.post());
            QVERIFY(ds.revertChange(0));
        }) << "Eve,Ann,bob,Cid" << "insert [null,sEve,null,null,null]";
        // The revert goes back to the loaded amount 10.5 and not to the 1 posted just before the
        // delete.
        QTest::newRow("modify then delete regains the original") << Script([](ClientDataSet &ds) {
            editRow(ds, 0, "Amount", "1");
            QVERIFY(ds.deleteRow());
            QVERIFY(ds.revertChange(0));
        }) << "Ann,bob,Cid" << "";
        QTest::newRow("other changes stay") << Script([](ClientDataSet &ds) {
            editRow(ds, 0, "Qty", 5);
            editRow(ds, 2, "Qty", 6);
            QVERIFY(ds.setCurrentRow(0));
            QVERIFY(ds.revertRecord());
        }) << "Ann,bob,Cid" << "modify " + cidRow + " -> [i3,sCid,c0,i6,bfalse]";
        // Reverting an unchanged row, or an index outside the log, returns false and leaves the
        // data alone.
        QTest::newRow("nothing to revert") << Script([](ClientDataSet &ds) {
            QVERIFY(!ds.revertRecord());
            QVERIFY(!ds.revertChange(0));
        }) << "Ann,bob,Cid" << "";
        // Covers a modify, an insert, a delete and an open edit at once. After bob is deleted the
        // cursor is on Cid, so the unposted "Zed" belongs to that row and has to be discarded too.
        QTest::newRow("cancel every update") << Script([](ClientDataSet &ds) {
            editRow(ds, 0, "Qty", 5);
            appendRow(ds, "Eve");
            QVERIFY(ds.setCurrentRow(1));
            QVERIFY(ds.deleteRow());
            QVERIFY(ds.edit());
            QVERIFY(ds.setValue("Name", "Zed"));
            ds.cancelUpdates();
            QCOMPARE(ds.state(), ClientDataSet::State::Browse);
        }) << "Ann,bob,Cid" << "";
    }
    void editThenRevert()
    {
        QFETCH(Script, script);
        QFETCH(QString, visible);
        QFETCH(QString, delta);
        ClientDataSet ds;
        ds.setData(members());
        script(ds);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(names(ds), visible);
        QCOMPARE(describe(ds.delta()), delta);
        // An empty delta means everything was undone, so the stored rows and the status of the
        // visible rows must also be back to what was loaded.
        if (delta.isEmpty()) {
            QVERIFY(!ds.hasChanges());
            QCOMPARE(describe(ds.data().rows), describe(members().rows));
            for (int r = 0; r < ds.rowCount(); ++r)
                QCOMPARE(ds.rowStatus(r), ClientDataSet::RowStatus::Unchanged);
        }
    }

    void failedChangesStayPending_data()
    {
        // The failed numbers are indexes into the delta as it stood before the merge: 0 is the
        // modify of bob, 1 the insert of Eve and 2 the delete of Cid.
        QTest::addColumn<QList<int>>("failed");
        QTest::addColumn<QStringList>("pending");
        QTest::addColumn<QString>("afterCancel");
        const QString modify = "modify " + bobRow + " -> [i2,sbob,c25,i1,bfalse]";
        const QString insert = "insert [null,sEve,c7,null,null]";
        const QString del = "delete " + cidRow;
        QTest::newRow("none failed") << QList<int>{} << QStringList{} << "Ann:10.5,bob:25,Eve:7";
        QTest::newRow("all failed") << QList<int>{0, 1, 2} << QStringList{modify, insert, del} << "Ann:10.5,bob:3,Cid:0";
        QTest::newRow("modify failed") << QList<int>{0} << QStringList{modify} << "Ann:10.5,bob:3,Eve:7";
        QTest::newRow("insert failed") << QList<int>{1} << QStringList{insert} << "Ann:10.5,bob:25";
        // Cid stays pending as a delete while Eve is merged. Cancelling brings Cid back to its old
        // place in front of Eve, not to the end.
        QTest::newRow("delete failed") << QList<int>{2} << QStringList{del} << "Ann:10.5,bob:25,Cid:0,Eve:7";
        // The indexes are given out of order on purpose. What stays pending keeps the order of the
        // log, not that of the list.
        QTest::newRow("first and last failed") << QList<int>{2, 0} << QStringList{modify, del} << "Ann:10.5,bob:3,Cid:0,Eve:7";
        // Indexes outside the log must neither fail nor keep a change back, so the result equals
        // that of the case where nothing failed.
        QTest::newRow("unknown index ignored") << QList<int>{7, -1} << QStringList{} << "Ann:10.5,bob:25,Eve:7";
    }
    void failedChangesStayPending()
    {
        QFETCH(QList<int>, failed);
        QFETCH(QStringList, pending);
        QFETCH(QString, afterCancel);
        ClientDataSet ds;
        ds.setData(members());
        editRow(ds, 1, "Amount", 25);
        appendRow(ds, "Eve", 7);
        // Eve was appended at position 3, so Cid is still at 2. The order of these three steps
        // fixes the indexes used in the table.
        QVERIFY(ds.setCurrentRow(2));
        QVERIFY(ds.deleteRow());
        QCOMPARE(ds.changeCount(), 3);

        ds.mergeChangeLog(failed);
        QCOMPARE(describe(ds.delta()), pending.join("; "));
        QCOMPARE(ds.changeCount(), int(pending.size()));
        // What merged is now the data; cancelling takes back only what stayed pending.
        ds.cancelUpdates();
        QCOMPARE(names(ds, true), afterCancel);
        QVERIFY(!ds.hasChanges());
    }

    void mergedRowsBecomeTheNewOriginal()
    {
        // Merging moves the baseline: the posted 25 becomes the old value, so the next edit is
        // logged as 25 to 30 and not as 3 to 30.
        ClientDataSet ds;
        ds.setData(members());
        editRow(ds, 1, "Amount", 25);
        ds.mergeChangeLog();
        QVERIFY(!ds.hasChanges());
        QCOMPARE(ds.rowStatus(1), ClientDataSet::RowStatus::Unchanged);
        QCOMPARE(cell(ds.oldValue("Amount")), QString("c25"));
        editRow(ds, 1, "Amount", 30);
        QCOMPARE(describe(ds.delta()), "modify [i2,sbob,c25,i1,bfalse] -> [i2,sbob,c30,i1,bfalse]");
    }

    void filterHidesButKeepsChanges()
    {
        ClientDataSet ds;
        ds.setData(members());
        editRow(ds, 1, "Qty", 9);   // bob
        const int name = ds.fieldIndex("Name");
        // The second argument of a filter is a row number in the stored data, to be used with
        // sourceValue(). valueAt() takes positions in the view, which is just being rebuilt here.
        QVERIFY(ds.setFilter([name](const ClientDataSet &d, int source) {
            return !d.sourceValue(source, name).toString().startsWith('b', Qt::CaseInsensitive);
        }));
        QCOMPARE(names(ds), QString("Ann,Cid"));
        // The changed row is bob, which is now hidden; his entry must stay in the log.
        QCOMPARE(ds.changeCount(), 1);

        QVERIFY(ds.setCurrentRow(1));
        QVERIFY(ds.deleteRow());                  // Cid
        appendRow(ds, "bea");                     // posted, then hidden by the filter
        QCOMPARE(names(ds), QString("Ann"));
        editRow(ds, 0, "Name", "Bill");           // Ann leaves the view once posted
        // Ann has left the view, Cid is deleted and bob and bea are hidden, so no row is left to
        // stand on and the current row becomes -1.
        QCOMPARE(ds.rowCount(), 0);
        QCOMPARE(ds.currentRow(), -1);
        QCOMPARE(ds.changeCount(), 4);

        QVERIFY(ds.clearFilter());
        // Rows return in data order with Bill in Ann's old place, and the cursor, which had no
        // row, is on the first one again.
        QCOMPARE(names(ds), QString("Bill,bob,bea"));
        QCOMPARE(ds.value("Name").toString(), QString("Bill"));
        QCOMPARE(describe(ds.delta()),
                 "modify " + bobRow + " -> [i2,sbob,c3,i9,bfalse]; delete " + cidRow
                     + "; insert [null,sbea,null,null,null]; modify " + annRow + " -> [i1,sBill,c10.5,i2,btrue]");
        // data() holds every row, the filter notwithstanding.
        QVERIFY(ds.setFilter([](const ClientDataSet &, int) { return false; }));
        // Three rows are Bill, bob and bea. Cid is deleted and so left out, although the delete is
        // still pending.
        QCOMPARE(ds.data().rows.size(), 3);
    }

    void locateIgnoresCase_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("found");
        QTest::newRow("upper case") << QStringList{"Name"} << QVariantList{"BOB"} << "bob";
        // Field names are matched without regard to case as well: "name" finds Name.
        QTest::newRow("lower case") << QStringList{"name"} << QVariantList{"ann"} << "Ann";
        QTest::newRow("no partial match") << QStringList{"Name"} << QVariantList{"An"} << "";
        QTest::newRow("blanks count") << QStringList{"Name"} << QVariantList{"Ann "} << "";
        QTest::newRow("integer from text") << QStringList{"Qty"} << QVariantList{"1"} << "bob";
        QTest::newRow("currency from text") << QStringList{"Amount"} << QVariantList{"10.50"} << "Ann";
        QTest::newRow("currency from integer") << QStringList{"Amount"} << QVariantList{3} << "bob";
        QTest::newRow("boolean") << QStringList{"Paid"} << QVariantList{true} << "Ann";
        // A null key value is a search for null and not a wildcard. Only Cid has no Qty.
        QTest::newRow("null matches null") << QStringList{"Qty"} << QVariantList{QVariant()} << "Cid";
        QTest::newRow("two fields") << QStringList{"Name", "Paid"} << QVariantList{"CID", false} << "Cid";
        QTest::newRow("two fields, one differs") << QStringList{"Name", "Qty"} << QVariantList{"ann", 1} << "";
        // A value that cannot be converted to the field's type is simply not found, as are an
        // unknown field and a list of values shorter than the list of fields.
        QTest::newRow("value of another type") << QStringList{"Qty"} << QVariantList{"many"} << "";
        QTest::newRow("unknown field") << QStringList{"Nope"} << QVariantList{"x"} << "";
        QTest::newRow("values missing") << QStringList{"Name", "Qty"} << QVariantList{"Ann"} << "";
    }
    void locateIgnoresCase()
    {
        QFETCH(QStringList, fields);
        QFETCH(QVariantList, values);
        QFETCH(QString, found);
        ClientDataSet ds;
        ds.setData(members());
        // Starting on Cid shows both outcomes: a hit has to move the cursor to the matching row,
        // and a miss must leave it where it was.
        QVERIFY(ds.setCurrentRow(2));
        QCOMPARE(ds.locate(fields, values), !found.isEmpty());
        QCOMPARE(ds.value("Name").toString(), found.isEmpty() ? QString("Cid") : found);
    }

    void locateSeesOnlyVisibleRows()
    {
        ClientDataSet ds;
        ds.setData(members());
        // locate() works on the view, so bob is not found although the data still holds him.
        QVERIFY(ds.setFilter([](const ClientDataSet &d, int source) { return d.sourceValue(source, "Name") != "bob"; }));
        QVERIFY(!ds.locate({"Name"}, {"bob"}));
        QVERIFY(ds.setCurrentRow(0));
        QVERIFY(ds.deleteRow());
        QVERIFY(!ds.locate({"Name"}, {"Ann"}));   // deleted rows are not found either
        QVERIFY(ds.locate({"Name"}, {"cid"}));
        // With bob hidden and Ann deleted, Cid is the only visible row, so the position is 0 and
        // not his place in the data.
        QCOMPARE(ds.currentRow(), 0);
    }

    void sortIsStable_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QList<bool>>("descending");
        QTest::addColumn<QString>("order");
        // Rows 2, 3 and 6 hold "A", "a" and "a", which compare equal and so keep their data order;
        // row 4 has a null group and comes first.
        QTest::newRow("text ignores case, nulls first") << QStringList{"Grp"} << QList<bool>{} << "4,2,3,6,1,5";
        // Descending turns the groups round but not the ties: 1,5 and 2,3,6 stay in data order, so
        // reversing the ascending result would be wrong. An empty list of flags, as in the row
        // above, means ascending.
        QTest::newRow("text descending") << QStringList{"Grp"} << QList<bool>{true} << "1,5,2,3,6,4";
        QTest::newRow("two fields") << QStringList{"grp", "Seq"} << QList<bool>{false, true} << "4,6,3,2,5,1";
        // The null of row 5 comes first, then -1, 0.5, 2, 2 and 10. Compared as text, 10 would
        // sort before 2.
        QTest::newRow("currency by value") << QStringList{"Amt"} << QList<bool>{} << "5,2,6,3,4,1";
        QTest::newRow("no fields: data order") << QStringList{} << QList<bool>{} << "1,2,3,4,5,6";
    }
    void sortIsStable()
    {
        QFETCH(QStringList, fields);
        QFETCH(QList<bool>, descending);
        QFETCH(QString, order);
        DataPacket p;
        p.fields = {makeField("Seq", FieldType::Integer), makeField("Grp", FieldType::String),
                    makeField("Amt", FieldType::Currency)};
        p.rows = {{qint64(1), "b", money("10")},   {qint64(2), "A", money("-1")}, {qint64(3), "a", money("2")},
                  {qint64(4), QVariant(), money("2")}, {qint64(5), "B", QVariant()},  {qint64(6), "a", money("0.5")}};
        ClientDataSet ds;
        ds.setData(p);
        // The sort by Grp puts row 4 before row 3. Both have the amount 2, so if sorting by Amt
        // started from that order it would give 4,3 instead of the expected 3,4.
        QVERIFY(ds.sort({"Grp"}));             // a previous order must not leak into the next sort
        QVERIFY(ds.locate({"Seq"}, {3}));
        QVERIFY(ds.sort(fields, descending));
        QStringList seen;
        for (int r = 0; r < ds.rowCount(); ++r)
            seen << ds.valueAt(r, 0).toString();
        QCOMPARE(seen.join(','), order);
        QCOMPARE(ds.value("Seq").toInt(), 3);   // the cursor stays on its row

        // The order survives a filter.
        QVERIFY(ds.setFilter([](const ClientDataSet &d, int source) { return d.sourceValue(source, 0).toInt() != 3; }));
        QStringList rest = order.split(',');
        rest.removeAll("3");
        const QString expected = rest.join(',');
        seen.clear();
        for (int r = 0; r < ds.rowCount(); ++r)
            seen << ds.valueAt(r, 0).toString();
        QCOMPARE(seen.join(','), expected);
    }

    void sortByMissingFieldRefused()
    {
        ClientDataSet ds;
        ds.setData(members());
        // One unknown name refuses the whole sort. Name alone would be valid, but it must not be
        // applied in part.
        QVERIFY(!ds.sort({"Name", "Nope"}));
        QVERIFY(ds.errorString().contains("Nope"));
        QCOMPARE(names(ds), QString("Ann,bob,Cid"));
    }

    void requiredFieldRefused()
    {
        ClientDataSet ds;
        ds.setData(members());
        QVERIFY(ds.append());
        QVERIFY(ds.setValue("Amount", 1));
        // Required fields are checked when the row is posted and not when values are set. A
        // refusal keeps the insert open, so the missing value can still be supplied.
        QVERIFY(!ds.post());
        QVERIFY2(ds.errorString().contains("Name"), qPrintable(ds.errorString()));
        QCOMPARE(ds.state(), ClientDataSet::State::Insert);
        QVERIFY(!ds.next());                       // nor can the cursor leave the row
        QCOMPARE(ds.state(), ClientDataSet::State::Insert);
        QVERIFY(ds.setValue("Name", "Gus"));       // the autoinc key may stay null
        QVERIFY2(ds.post(), qPrintable(ds.errorString()));
        QCOMPARE(describe(ds.delta()), QString("insert [null,sGus,c1,null,null]"));

        QVERIFY(ds.setCurrentRow(0));
        QVERIFY(ds.edit());
        // Setting a required field to null is accepted in the buffer and refused by post(). After
        // cancel() the loaded name is back, and the single change counted below is the insert of
        // Gus.
        QVERIFY(ds.setValue("Name", QVariant()));
        QVERIFY(!ds.post());
        ds.cancel();
        QCOMPARE(ds.value("Name").toString(), QString("Ann"));
        QCOMPARE(ds.changeCount(), 1);
    }

    void autoNumberNeedNotBeSetOnInsert()
    {
        DataPacket p = members();
        // Makes the number writable and required, so the exemption shown here comes from its
        // AutoInc type and not from being read-only. Qty is made required as well, as an ordinary
        // field for contrast.
        p.fields[0].readOnly = false;
        p.fields[0].required = true;   // the database numbers the row
        p.fields[3].required = true;
        ClientDataSet ds;
        ds.setData(p);
        QVERIFY(ds.append());
        QVERIFY(ds.setValue("Name", "Eve"));
        QVERIFY(!ds.post());
        QVERIFY2(ds.errorString().contains("Qty"), qPrintable(ds.errorString()));
        // Zero satisfies a required field; only null counts as missing.
        QVERIFY(ds.setValue("Qty", 0));
        QVERIFY2(ds.post(), qPrintable(ds.errorString()));
    }

    void nestedRowsAreNotAChangeByThemselves()
    {
        DataPacket detail;
        // A field can hold a whole packet of detail rows. An edit that touches nothing must see
        // the old and new packet as equal, or else every post of a master row would log a change.
        detail.fields = {makeField("Line", FieldType::Integer)};
        detail.rows = {{qint64(1)}, {qint64(2)}};
        DataPacket p;
        p.fields = {makeField("Bill", FieldType::String), makeField("Lines", FieldType::DataSet)};
        p.rows = {{"B1", QVariant::fromValue(detail)}};
        ClientDataSet ds;
        ds.setData(p);
        QVERIFY(ds.edit());
        QVERIFY(ds.post());
        QVERIFY(!ds.hasChanges());
        QVERIFY(ds.edit());
        QVERIFY(ds.setValue("Bill", "B2"));
        QVERIFY(ds.post());
        const QList<Change> delta = ds.delta();
        QCOMPARE(delta.size(), 1);
        QCOMPARE(delta[0].kind, ChangeKind::Modify);
        // When another field does change, the nested rows travel along in the new row, both of
        // them intact.
        QCOMPARE(delta[0].newRow[1].value<DataPacket>().rows.size(), 2);
    }

    void invalidValueRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("editing");
        QTest::newRow("currency from letters") << "Amount" << QVariant("abc") << true;
        // Exponent notation is refused for a currency even though it would be a valid number
        // elsewhere.
        QTest::newRow("currency with exponent") << "Amount" << QVariant("1e3") << true;
        QTest::newRow("integer with a fraction") << "Qty" << QVariant("1.5") << true;
        // A fraction is refused and not rounded, whether it comes as text or as a double; 7.0,
        // which has none, is accepted in the delta tests.
        QTest::newRow("integer from a fractional double") << "Qty" << QVariant(2.5) << true;
        QTest::newRow("boolean from a word") << "Paid" << QVariant("maybe") << true;
        QTest::newRow("read-only field") << "Aut_ID" << QVariant(9) << true;
        QTest::newRow("unknown field") << "Nope" << QVariant(1) << true;
        QTest::newRow("not editing") << "Name" << QVariant("X") << false;
    }
    void invalidValueRefused()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(bool, editing);
        ClientDataSet ds;
        ds.setData(members());
        if (editing)
            QVERIFY(ds.edit());
        // For the unknown field there is no real index, so this also covers reading a value
        // through the index that fieldIndex() gives for a missing name.
        const QVariant before = ds.value(ds.fieldIndex(field));
        QVERIFY(!ds.setValue(field, value));
        QVERIFY(!ds.errorString().isEmpty());
        // The message must name the field so that a user can find it. Two cases are exempt: the
        // unknown field, and the call made without an open edit.
        if (editing && field != "Nope")
            QVERIFY2(ds.errorString().contains(field), qPrintable(ds.errorString()));
        QCOMPARE(cell(ds.value(ds.fieldIndex(field))), cell(before));
        // A refused value leaves the edit open and the row unchanged, so post() succeeds and logs
        // nothing. In the case that never started an edit, post() returns false.
        QVERIFY(ds.post() == editing);
        QVERIFY(!ds.hasChanges());
    }

    void navigation()
    {
        ClientDataSet ds;
        // A dataset without fields or rows counts as being at its end, which lets a loop over it
        // stop at once. Moving, editing, deleting and appending are all refused.
        QVERIFY(ds.atEnd());
        QCOMPARE(ds.currentRow(), -1);
        QVERIFY(!ds.first());
        QVERIFY(!ds.edit());
        QVERIFY(!ds.deleteRow());
        QVERIFY(!ds.append());   // no fields

        ds.setData(members());
        QStringList seen;
        // next() on the last row sets the end flag but keeps the cursor there, so the loop ends
        // while currentRow() is still 2. first() clears the flag again.
        for (ds.first(); !ds.atEnd(); ds.next())
            seen << ds.value("Name").toString();
        QCOMPARE(seen.join(','), QString("Ann,bob,Cid"));
        QCOMPARE(ds.currentRow(), 2);
        QVERIFY(!ds.setCurrentRow(3));
        QVERIFY(ds.first());
        QVERIFY(!ds.atEnd());

        QSignalSpy moved(&ds, &ClientDataSet::currentChanged);
        QVERIFY(ds.setCurrentRow(1));
        QVERIFY(ds.deleteRow());
        QCOMPARE(ds.value("Name").toString(), QString("Cid"));   // the next row takes its place
        // One signal for moving to bob and one for the delete. The position stays 1 in the second
        // case, but a different row is now current, so listeners must be told.
        QCOMPARE(moved.size(), 2);
        QVERIFY(ds.deleteRow());
        QCOMPARE(ds.value("Name").toString(), QString("Ann"));   // the last one: back one row
        QVERIFY(ds.deleteRow());
        QCOMPARE(ds.currentRow(), -1);
        QVERIFY(ds.isEmpty());
        QVERIFY(ds.insert());                                     // insert on an empty dataset
        QVERIFY(ds.setValue("Name", "Eve"));
        QVERIFY(ds.post());
        QCOMPARE(ds.currentRow(), 0);
        // Three deletes of loaded rows and one insert; the log survives the view becoming empty.
        QCOMPARE(ds.changeCount(), 4);
    }

    void cancelledInsertReturnsToPreviousRow()
    {
        ClientDataSet ds;
        ds.setData(members());
        QVERIFY(ds.setCurrentRow(1));
        // append() moves the cursor from 1 to the new row at 3. Cancelling has to return to the
        // remembered row 1, not to the row nearest the removed one.
        QVERIFY(ds.append());
        QCOMPARE(ds.currentRow(), 3);
        // A row being inserted has no original, so its old value is an invalid variant.
        QCOMPARE(ds.oldValue("Name"), QVariant());
        ds.cancel();
        QCOMPARE(ds.currentRow(), 1);
        QCOMPARE(ds.rowCount(), 3);
        QVERIFY(!ds.hasChanges());
    }

    void modelFollowsDataSet()
    {
        ClientDataSet ds;
        ds.setData(members());
        DataSetModel model(&ds);
        // The tester listens to the model's signals and checks them against its contents, so a
        // wrong or missing begin/end notification fails the test even where the final contents are
        // right.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Compares through the edit role, which gives the raw value; the display role would give
        // formatted text.
        auto sameAsDataSet = [&] {
            QCOMPARE(model.rowCount(), ds.rowCount());
            QCOMPARE(model.columnCount(), 5);
            for (int r = 0; r < ds.rowCount(); ++r)
                QCOMPARE(model.index(r, 1).data(Qt::EditRole), ds.valueAt(r, 1));
        };

        QVERIFY(ds.setCurrentRow(1));
        QVERIFY(ds.insert());
        QCOMPARE(inserted.size(), 1);
        // Arguments 1 and 2 of the row signals are the first and last row affected; argument 0 is
        // the parent index.
        QCOMPARE(inserted.last().at(1).toInt(), 1);
        QVERIFY(ds.setValue("Name", "Eve"));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(model.index(1, 1).data().toString(), QString("Eve"));   // the edit buffer shows
        QVERIFY(ds.post());
        sameAsDataSet();

        // An insert that is given up must be seen by the model as a row added and then removed,
        // here at position 4 behind the four existing rows.
        QVERIFY(ds.append());
        ds.cancel();
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.last().at(1).toInt(), 4);
        sameAsDataSet();

        QVERIFY(ds.setCurrentRow(2));   // bob
        QVERIFY(ds.deleteRow());
        QCOMPARE(removed.last().at(1).toInt(), 2);
        // Change 0 is the insert of Eve and change 1 the delete of bob, who must reappear in the
        // model at position 2.
        QVERIFY(ds.revertChange(1));
        QCOMPARE(inserted.last().at(1).toInt(), 2);
        sameAsDataSet();

        QVERIFY(ds.setFilter([](const ClientDataSet &d, int source) { return d.sourceValue(source, "Paid") == false; }));
        sameAsDataSet();
        QVERIFY(ds.sort({"Name"}, {true}));
        sameAsDataSet();
        // Sorted by name downwards, Cid is at position 0. Paying him breaks the filter condition,
        // so posting the edit removes the row from the model.
        editRow(ds, 0, "Paid", true);   // leaves the view
        sameAsDataSet();
        ds.cancelUpdates();
        sameAsDataSet();
        // Loading an empty packet takes away the columns too, so the model has to follow a change
        // of structure and not only of rows.
        ds.setData(DataPacket{});
        QCOMPARE(model.columnCount(), 0);
        QCOMPARE(model.rowCount(), 0);
    }

    void modelRoles()
    {
        DataPacket p;
        p.fields = {makeField("Amount", FieldType::Currency), makeField("Stamp", FieldType::DateTime),
                    makeField("Paid", FieldType::Boolean), makeField("Qty", FieldType::Integer),
                    makeField("Rate", FieldType::Float), makeField("Name", FieldType::String)};
        const QDateTime stamp(QDate(2026, 12, 17), QTime(15, 4, 5));
        p.rows = {{money("1234.565"), stamp, true, qint64(-3), 0.25, "Ann"},
                  {QVariant(), QVariant(), false, QVariant(), QVariant(), QVariant()}};
        ClientDataSet ds;
        ds.setData(p);
        DataSetModel model(&ds);
        // The display shows two decimals. 1234.565 lies exactly between .56 and .57 and goes to
        // the even digit 6, while the edit and user roles below keep the third decimal.
        QCOMPARE(model.index(0, 0).data().toString(), QString("1234.56"));   // half to even
        QCOMPARE(model.index(0, 1).data().toString(), QString("2026-12-17 15:04:05"));
        // A boolean has no display text, only a check state; a text column in turn has no check
        // state, so views draw no box for it.
        QCOMPARE(model.index(0, 2).data(), QVariant());
        QCOMPARE(model.index(0, 2).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(model.index(1, 2).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(model.index(0, 3).data().toString(), QString("-3"));
        QCOMPARE(model.index(0, 4).data().toString(), QString("0.25"));
        QCOMPARE(model.index(0, 5).data(Qt::CheckStateRole), QVariant());
        // The second row is null apart from its boolean, and a null shows as empty text and not as
        // 0 or an invalid date.
        for (int c = 0; c < 6; ++c)
            QCOMPARE(model.index(1, c).data().toString(), QString());
        QCOMPARE(cell(model.index(0, 0).data(Qt::EditRole)), QString("c1234.565"));
        QCOMPARE(cell(model.index(0, 0).data(Qt::UserRole)), QString("c1234.565"));
        QCOMPARE(model.index(0, 1).data(Qt::UserRole).toDateTime(), stamp);
        QVERIFY(model.index(1, 0).data(Qt::UserRole).isNull());

        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Amount"));
        // The caption is looked up by field name without regard to case and replaces only the
        // header text.
        model.setHeader("AMOUNT", "金额");
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("金额"));
    }

    void modelEditsGoThroughDataSet()
    {
        ClientDataSet ds;
        ds.setData(members());
        DataSetModel model(&ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A model is read-only until setEditable(true), and setData() enforces this itself instead
        // of relying on views to respect the flags.
        QVERIFY(!(model.flags(model.index(1, 1)) & Qt::ItemIsEditable));
        QVERIFY(!model.setData(model.index(1, 1), "Bobby"));
        model.setEditable(true);
        QVERIFY(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
        QVERIFY(!(model.flags(model.index(1, 0)) & Qt::ItemIsEditable));   // read-only key
        QVERIFY(model.flags(model.index(1, 4)) & Qt::ItemIsUserCheckable);

        // With no edit open, one setData() on the model does the whole cycle of selecting the row,
        // editing, setting and posting, so the dataset is in browse state again and the change is
        // already in the log.
        QVERIFY(model.setData(model.index(1, 1), "Bobby"));
        QCOMPARE(ds.state(), ClientDataSet::State::Browse);
        QVERIFY(model.setData(model.index(0, 4), int(Qt::Unchecked), Qt::CheckStateRole));
        QCOMPARE(describe(ds.delta()), "modify " + bobRow + " -> [i2,sBobby,c3,i1,bfalse]; modify " + annRow
                                           + " -> [i1,sAnn,c10.5,i2,bfalse]");

        QVERIFY(!model.setData(model.index(2, 2), "abc"));               // not a currency
        QVERIFY(!model.setData(model.index(2, 0), 9));                   // read-only
        // Must come before the call: it expects a warning that mentions Name, and the test fails
        // if none is issued. The value passes into the buffer and it is post() that refuses it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Name"));
        QVERIFY(!model.setData(model.index(2, 1), QVariant()));          // required
        // After a refusal the model must not leave an edit hanging, so the state is browse, the
        // log still holds two changes and Cid keeps his name.
        QCOMPARE(ds.state(), ClientDataSet::State::Browse);
        QCOMPARE(ds.changeCount(), 2);
        QCOMPARE(model.index(2, 1).data().toString(), QString("Cid"));

        // A row being inserted by code takes the value into its buffer and stays in insert.
        QVERIFY(ds.append());
        QVERIFY(model.setData(model.index(3, 1), "Eve"));
        QCOMPARE(ds.state(), ClientDataSet::State::Insert);
        QVERIFY(ds.post());
        QCOMPARE(ds.changeCount(), 3);
    }

    // A list opened at its end: the rows before its first come in front, nearest first from the
    // source, through the filter, and the cursor, the change log and the model keep to their rows.
    void rowsBeforeTheFirstComeInFront()
    {
        DataPacket tail = members();
        tail.rows = {{qint64(4), QString("Dan"), money("4"), qint64(1), false},
                     {qint64(5), QString("Eve"), money("5"), qint64(1), true},
                     {qint64(6), QString("Fay"), money("6"), qint64(1), false}};
        // Pages as a cursor over the list read backwards gives them: Cid and bob, then Ann.
        const QList<QList<Row>> pages = {{members().rows[2], members().rows[1]}, {members().rows[0]}};
        // This counter and the pages are captured by reference, so they are declared ahead of the
        // dataset that calls the function.
        int served = 0;
        ClientDataSet ds;
        // The function hands over one page per call, nearest row first, and reports through more
        // whether another remains: true after the first page (1 < 2), false after the second (2 <
        // 2). The empty second argument leaves nothing to fetch at the other end.
        ds.setData(tail, {}, [&](QList<Row> *rows, bool *more, QString *) {
            *rows = pages.at(served++);
            *more = served < pages.size();
            return true;
        });
        DataSetModel model(&ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QVERIFY(!ds.canFetchMore());
        QVERIFY(ds.canFetchEarlier());
        QVERIFY(ds.isPartial());
        // Those not paid are shown; Eve's amount is changed and she is the current row.
        QVERIFY(ds.setFilter([](const ClientDataSet &d, int source) { return d.sourceValue(source, "Name") != QString("bob"); }));
        editRow(ds, 1, "Amount", money("7"));
        QCOMPARE(names(ds), QString("Dan,Eve,Fay"));

        // The page arrives as Cid, bob and is stored as bob, Cid in front of Dan. The view gains a
        // single row at 0, and the cursor goes from 1 to 2 to stay on Eve.
        QVERIFY(ds.fetchEarlier());
        QCOMPARE(names(ds), QString("Cid,Dan,Eve,Fay"));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.last().at(1).toInt(), 0);
        QCOMPARE(inserted.last().at(2).toInt(), 0);
        QCOMPARE(ds.currentRow(), 2);
        QCOMPARE(ds.value("Name").toString(), QString("Eve"));
        QVERIFY(ds.canFetchEarlier());

        // Fetches the remaining page with Ann. The pending change must still point at Eve although
        // three rows have been put in front of hers since it was made.
        QVERIFY(ds.fetchAll());
        QCOMPARE(names(ds, true), QString("Ann:10.5,Cid:0,Dan:4,Eve:7,Fay:6"));
        QVERIFY(!ds.isPartial());
        QCOMPARE(ds.value("Name").toString(), QString("Eve"));
        QCOMPARE(describe(ds.delta()), "modify [i5,sEve,c5,i1,btrue] -> [i5,sEve,c7,i1,btrue]");
        // With the filter gone bob shows between Ann and Cid, which proves that the backward pages
        // were stored in forward order.
        QVERIFY(ds.clearFilter());
        QCOMPARE(names(ds), QString("Ann,bob,Cid,Dan,Eve,Fay"));
    }

    void modelSurvivesTheDataSet()
    {
        // Created on the heap without a parent so that it can be destroyed while the model is
        // still alive. The model must notice this and report itself empty instead of using the old
        // pointer.
        auto *ds = new ClientDataSet;
        ds->setData(members());
        DataSetModel model(ds);
        delete ds;
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
    }
};

// Runs with a core application only, as item models need no GUI. The moc output is included below
// because the class with Q_OBJECT is declared in a source file, and it must follow the class
// definition.
QTEST_GUILESS_MAIN(TestClientDataSet)
#include "tst_clientdataset.moc"
