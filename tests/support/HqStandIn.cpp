/*
 * Plays headquarters for the link: it accepts connections, reads framed CBOR requests and answers
 * them from a PostgreSQL database. Each connection gets a Session with a database connection of
 * its own, which must see hello, then login, before it serves data. open reads rows and marks
 * which fields may be written; apply, exec and batch change rows in transactions. The sessions
 * share the owner's cache of table layouts. createDatabase() and addBranch() prepare the data, and
 * setTls() has to come before listen(), which picks the kind of server.
 */
#include "HqStandIn.h"

#include "HqDialect.h"

#include "common/Password.h"
#include "common/Wire.h"
#include "server/hqlink/PgPacket.h"

#include <QCborArray>
#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// The nested field that nestLines() adds to each bill.
const QString DetailField = QStringLiteral("QueryLStockDetail");

// The "ok" value is more than news for the branch: handle() and batch() decide by it whether to
// commit or roll back.
QCborMap failure(const QString &error)
{
    return QCborMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QCborMap success()
{
    return QCborMap{{QStringLiteral("ok"), true}};
}

// Field and table names are put into the SQL text, since only values can be bound as parameters;
// hence this check. A letter or underscore and up to 62 further characters make 63, the usual
// length limit of a PostgreSQL name.
bool isName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return pattern.match(name).hasMatch();
}

// One statement that reads or changes rows; never a schema change or a second statement.
bool allowedStatement(const QString &sql, bool readOnly, QString *why)
{
    // Closing semicolons are taken off first, so that one at the end does not count as the start
    // of a second statement.
    QString text = sql.trimmed();
    while (text.endsWith(u';'))
        text.chop(1);
    bool quoted = false;
    for (QChar c : std::as_const(text)) {
        // A doubled quote inside a text flips the flag twice and so leaves it as it was: in
        // 'a'';b' the semicolon still counts as quoted.
        if (c == u'\'')
            quoted = !quoted;
        else if (c == u';' && !quoted) {
            *why = QStringLiteral("One statement per request");
            return false;
        }
    }
    // The first word reaches up to the first blank, so "select*" is refused while "select *"
    // passes.
    const QString first = text.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0).toLower();
    const QStringList reads = {QStringLiteral("select"), QStringLiteral("with")};
    const QStringList writes = {QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete")};
    if (reads.contains(first) || (!readOnly && writes.contains(first)))
        return true;
    *why = QStringLiteral("Statement not allowed here: %1").arg(first);
    return false;
}

} // namespace

// The provider names a request may use; open(), exec() and apply() refuse others, comparing
// without regard to case.
const QStringList &HqStandIn::providerNames()
{
    static const QStringList names = {QStringLiteral("DSPQuery"), QStringLiteral("DSPLStock"), QStringLiteral("DSPStore"),
                                      QStringLiteral("dsSaleOut"), QStringLiteral("DSPimgList"), QStringLiteral("DSPimg"),
                                      QStringLiteral("DSPQuery1")};
    return names;
}

// One branch's connection: frames in, one answer per request, in order.
class HqStandIn::Session : public QObject
{
public:
    // Takes over the socket, which is destroyed with the session. The database connection is only
    // described here; hello() opens it.
    Session(HqStandIn *owner, QTcpSocket *socket)
        : m_owner(owner)
        , m_socket(socket)
        , m_db(owner->m_pg, owner->m_database)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Session::readReady);
        connect(socket, &QTcpSocket::disconnected, this, &Session::end);
    }

    void readReady()
    {
        m_frames.append(m_socket->readAll());
        // One read may bring several requests or only part of one, so the loop goes on until the
        // frame reader asks for more.
        for (;;) {
            QCborMap request;
            const auto status = m_frames.next(&request);
            if (status == wire::FrameReader::Status::NeedMore)
                return;
            if (status == wire::FrameReader::Status::Error) {
                qWarning("stand-in: broken frame: %s", qPrintable(m_frames.errorString()));
                // After a broken frame there is no telling where the next one begins, so the
                // connection is dropped without an answer.
                m_socket->abort();
                return;
            }
            const QCborValue id = request.value(QStringLiteral("id"));
            QCborMap answer = handle(request);
            // The id is handed back only when it is an integer, letting the branch match the
            // answer to its request.
            if (id.isInteger())
                answer.insert(QStringLiteral("id"), id);
            m_socket->write(wire::frame(answer));
            if (m_closeAfter) {
                // The refusal is flushed before the connection is closed, and requests that came
                // after it are not read.
                m_socket->flush();
                m_socket->disconnectFromHost();
                return;
            }
        }
    }

    // The session leaves the owner's set first, so the owner's destructor does not delete it
    // again. The deletion is put off because abort() or disconnectFromHost() in readReady() can
    // lead here while that method is still running.
    void end()
    {
        m_owner->m_sessions.remove(this);
        m_db.close();
        deleteLater();
    }

private:
    // Lets requests through in stages: nothing before hello, then ping and login, and the rest
    // only once m_branch is set. An unknown operation before login is therefore answered with "Not
    // logged in".
    QCborMap handle(const QCborMap &request)
    {
        const QString op = request.value(QStringLiteral("op")).toString();
        if (!m_saidHello && op != QLatin1String("hello")) {
            m_closeAfter = true;
            return failure(QStringLiteral("The first request must be hello"));
        }
        if (op == QLatin1String("hello"))
            return hello(request);
        if (op == QLatin1String("ping"))
            return success();
        if (op == QLatin1String("login"))
            return login(request);
        if (m_branch.isEmpty())
            return failure(QStringLiteral("Not logged in"));
        if (op == QLatin1String("providers")) {
            QCborArray names;
            for (const QString &name : providerNames())
                names << name;
            QCborMap answer = success();
            answer.insert(QStringLiteral("names"), names);
            return answer;
        }
        if (op == QLatin1String("open"))
            return open(request);
        // A single apply or exec gets its transaction here. Neither method begins one itself,
        // because batch() calls them within a transaction of its own.
        if (op == QLatin1String("apply") || op == QLatin1String("exec")) {
            if (!m_db.begin())
                return failure(QStringLiteral("Cannot begin a transaction"));
            QCborMap answer = op == QLatin1String("apply") ? apply(request) : exec(request);
            // apply() answers ok even when some of its changes failed, so the ones that succeeded
            // are committed.
            if (answer.value(QStringLiteral("ok")).toBool()) {
                QString why;
                if (!m_db.commit(&why))
                    return failure(why);
            } else {
                m_db.rollback();
            }
            return answer;
        }
        if (op == QLatin1String("batch"))
            return batch(request);
        return failure(QStringLiteral("Unknown operation: %1").arg(op));
    }

    QCborMap hello(const QCborMap &request)
    {
        // Set before the class is checked: a wrong class is refused, but the connection stays and
        // hello may be sent again.
        m_saidHello = true;
        const QString cls = request.value(QStringLiteral("class")).toString();
        // The object may be asked for by its name or by its class identifier, in upper or lower
        // case.
        if (cls.compare(QStringLiteral("VozOvazer.FDServer"), Qt::CaseInsensitive) != 0
            && cls.compare(QStringLiteral("{7CC981AB-6DEB-4D23-93CF-F507EB435E7C}"), Qt::CaseInsensitive) != 0)
            return failure(QStringLiteral("Object not available: %1").arg(cls));
        QString why;
        // A repeated hello keeps the database connection that is already open.
        if (!m_db.isOpen() && !m_db.open(&why))
            return failure(QStringLiteral("Headquarters database: %1").arg(why));
        QCborMap answer = success();
        answer.insert(QStringLiteral("server"), QStringLiteral("QMHeadquarters"));
        answer.insert(QStringLiteral("version"), wire::ProtocolVersion);
        answer.insert(QStringLiteral("dbVersion"), 0);
        return answer;
    }

    // A branch proves itself with its number and password; a failure says nothing of which was wrong.
    QCborMap login(const QCborMap &request)
    {
        const QString user = request.value(QStringLiteral("user")).toString();
        const QString typed = request.value(QStringLiteral("password")).toString();
        DataPacket rows;
        QString why;
        if (!m_db.isOpen() || !pgpacket::query(m_db, QStringLiteral("select L_ID, L_Name, isReg, GUID, PWD from L_FD where L_ID = ?"),
                                               {user}, &rows, &why))
            return failure(why.isEmpty() ? QStringLiteral("No database") : why);
        const bool found = rows.rows.size() == 1;
        // Column 4 is PWD, as the select lists it; the order of the columns there and the indexes
        // here belong together.
        const QString stored = found ? rows.rows.first().at(4).toString() : QString();
        if (!found || !password::verify(stored, typed)) {
            ++m_failures;
            qWarning("stand-in: refused login of branch \"%s\"", qPrintable(user.left(30)));
            // The pause grows by 200 ms with each refusal in a row on this connection: 200 for the
            // first, 600 for the third, and 2000 from the tenth on. It blocks the thread, so other
            // sessions served by it wait too.
            QThread::msleep(qMin(2000, 200 * m_failures));
            return failure(QString::fromLatin1(wire::LoginRefused));
        }
        m_failures = 0;
        m_branch = user;
        QCborMap row;
        // Stops before column 4, so the stored password hash is not part of the answer.
        for (int i = 0; i < 4; ++i)
            row.insert(rows.fields.at(i).name, wire::encodeValue(rows.rows.first().at(i), rows.fields.at(i).type));
        QCborMap answer = success();
        answer.insert(QStringLiteral("operator"), row);
        return answer;
    }

    // Marks the fields of a statement over one table: its columns may be written, its key finds rows.
    void markFields(const QString &sql, DataPacket *packet)
    {
        // With several tables a column cannot be assigned to one of them, so the fields keep the
        // marks the query gave them.
        if (hqdialect::overSeveralTables(sql))
            return;
        const TableInfo *info = m_owner->table(m_db, hqdialect::firstTable(sql));
        if (!info)
            return;
        for (FieldDef &f : packet->fields) {
            const QString name = f.name.toLower();
            // An expression or an alias that is no column of the table is left as it is.
            if (!info->columns.contains(name))
                continue;
            // Key columns find the row; identity columns and the password are not to be written. A
            // key that is also an identity gets key, where and readOnly, but not update.
            // applyChange() goes by these same marks when they come back in the fields of an apply
            // request.
            f.key = info->key.contains(name);
            f.where = f.key;
            f.readOnly = info->identity.contains(name) || name == QLatin1String("pwd");
            f.update = !f.readOnly;
        }
    }

    // Used for the statement of open() and for the bill lines alike, so both pass the same check
    // and marking. A password column stays in the packet, with null in each row.
    bool read(const QString &sql, const QVariantList &params, DataPacket *packet, QString *why)
    {
        if (!allowedStatement(sql, true, why))
            return false;
        if (!pgpacket::query(m_db, sql, params, packet, why))
            return false;
        markFields(sql, packet);
        // A password hash never leaves headquarters.
        const int pwd = packet->indexOf(QStringLiteral("pwd"));
        if (pwd >= 0)
            for (Row &row : packet->rows)
                row[pwd] = QVariant();
        return true;
    }

    QCborMap open(const QCborMap &request)
    {
        const QString provider = request.value(QStringLiteral("provider")).toString();
        if (!providerNames().contains(provider, Qt::CaseInsensitive))
            return failure(QStringLiteral("Provider not found: %1").arg(provider));
        QString sql = request.value(QStringLiteral("sql")).toString();
        // Two providers have a statement of their own for a request without one. The condition
        // 1<>1 holds for no row, so DSPLStock then answers with the columns of L_SaleOut alone.
        if (sql.trimmed().isEmpty()) {
            if (provider.compare(QStringLiteral("DSPLStock"), Qt::CaseInsensitive) == 0)
                sql = QStringLiteral("select * from L_SaleOut where 1<>1");
            else if (provider.compare(QStringLiteral("DSPimgList"), Qt::CaseInsensitive) == 0)
                sql = QStringLiteral("select Aut_ID, fileName, fTime from imgList order by Aut_ID");
            else
                return failure(QStringLiteral("No statement for %1").arg(provider));
        }
        // Rewritten before read() checks it, so the check sees the text that is going to be
        // executed.
        sql = hqdialect::toPostgres(sql);
        QString why;
        const QVariantList params = wire::decodeParams(request.value(QStringLiteral("params")).toArray(), &why);
        if (!why.isEmpty())
            return failure(QStringLiteral("Invalid parameter: %1").arg(why));
        DataPacket packet;
        if (!read(sql, params, &packet, &why))
            return failure(why);
        if (provider.compare(QStringLiteral("DSPLStock"), Qt::CaseInsensitive) == 0 && !nestLines(&packet, &why))
            return failure(why);
        QCborMap answer = success();
        const QCborMap encoded = wire::encodePacket(packet, &why);
        answer.insert(QStringLiteral("fields"), encoded.value(QStringLiteral("fields")));
        answer.insert(QStringLiteral("rows"), encoded.value(QStringLiteral("rows")));
        return answer;
    }

    // Every bill of DSPLStock carries its lines.
    bool nestLines(DataPacket *bills, QString *why)
    {
        const int oid = bills->indexOf(QStringLiteral("o_id"));
        FieldDef detail;
        detail.name = DetailField;
        detail.type = FieldType::DataSet;
        detail.update = false;
        detail.readOnly = true;
        // The field is added even when there are no bills, so an empty answer also shows the
        // branch the nested structure.
        bills->fields << detail;
        const QString sql = QStringLiteral("select * from L_SaleOutDetail where O_ID = ? order by Aut_ID");
        for (Row &row : bills->rows) {
            DataPacket lines;
            // Without an o_id column a null is bound, and as "O_ID = null" is true for no row, the
            // bill gets an empty set of lines.
            if (!read(sql, {oid >= 0 ? row.at(oid) : QVariant()}, &lines, why))
                return false;
            // Adds the one value that belongs to the new last field, keeping the row as long as
            // the field list.
            row << QVariant::fromValue(lines);
        }
        return true;
    }

    // Runs within the caller's transaction. affected is filled only after success, for the row
    // count that batch() may have to check.
    QCborMap exec(const QCborMap &request, qint64 *affected = nullptr)
    {
        const QString provider = request.value(QStringLiteral("provider")).toString();
        if (!providerNames().contains(provider, Qt::CaseInsensitive))
            return failure(QStringLiteral("Provider not found: %1").arg(provider));
        const QString sql = hqdialect::toPostgres(request.value(QStringLiteral("sql")).toString());
        QString why;
        if (!allowedStatement(sql, false, &why))
            return failure(why);
        // Writes to the branch list are refused here altogether. A branch changes its own row
        // through apply, where applyChange() looks at the columns; reading the list is allowed.
        if (hqdialect::firstTable(sql) == QLatin1String("l_fd") && !sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive))
            return failure(QStringLiteral("Branches are kept by headquarters"));
        const QVariantList params = wire::decodeParams(request.value(QStringLiteral("params")).toArray(), &why);
        if (!why.isEmpty())
            return failure(QStringLiteral("Invalid parameter: %1").arg(why));
        int rows = 0;
        if (!m_db.exec(sql, pgpacket::bindValues(params), &why, &rows))
            return failure(why);
        if (affected)
            *affected = rows;
        QCborMap answer = success();
        answer.insert(QStringLiteral("rowsAffected"), rows);
        return answer;
    }

    // One change as one statement, in a savepoint so that a failing one leaves the others.
    bool applyChange(const QString &table, const QList<FieldDef> &fields, const Change &change, QString *why)
    {
        QStringList columns;
        QVariantList values;
        QStringList where;
        QVariantList whereValues;
        // When at least one field is marked for finding the row, only such fields go into the
        // condition. Otherwise the old values of all fields but blobs and nested sets are
        // compared.
        const bool anyWhere = std::any_of(fields.begin(), fields.end(), [](const FieldDef &f) { return f.where; });
        for (int i = 0; i < fields.size(); ++i) {
            const FieldDef &f = fields.at(i);
            if (f.type == FieldType::DataSet)
                continue;
            if (!isName(f.name)) {
                *why = QStringLiteral("Invalid field name: %1").arg(f.name.left(40));
                return false;
            }
            const bool writable = f.update && !f.readOnly;
            // A column without a value is left out of the insert, so the database fills in its
            // default.
            if (change.kind == ChangeKind::Insert && writable && change.newRow.value(i).isValid()) {
                columns << f.name;
                values << change.newRow.value(i);
            }
            // Only columns that differ are written. Changing Qty from 2 to 3 in the row with key
            // Aut_ID 7 gives "Qty = ?" with 3, and "Aut_ID = ?" with 7 for the condition.
            if (change.kind == ChangeKind::Modify && writable && !sameValue(change.oldRow.value(i), change.newRow.value(i))) {
                columns << f.name + QStringLiteral(" = ?");
                values << change.newRow.value(i);
            }
            if (change.kind != ChangeKind::Insert && (anyWhere ? f.where : f.type != FieldType::Blob)) {
                const QVariant old = change.oldRow.value(i);
                // An old null needs "is null", since "= ?" with a null would match no row; it adds
                // no value to bind.
                if (old.isValid()) {
                    where << f.name + QStringLiteral(" = ?");
                    whereValues << old;
                } else {
                    where << f.name + QStringLiteral(" is null");
                }
            }
        }
        if (table == QLatin1String("l_fd")) {
            // A branch may enrol itself and stamp its uploads, nothing else.
            static const QSet<QString> own = {QStringLiteral("isreg"), QStringLiteral("guid"), QStringLiteral("updatatime")};
            // Equals the number of fields when there is no l_id, which the test below checks
            // before using it as an index.
            const int number = int(std::find_if(fields.begin(), fields.end(), [](const FieldDef &f) {
                                       return f.name.compare(QStringLiteral("l_id"), Qt::CaseInsensitive) == 0;
                                   }) - fields.begin());
            // The row must carry the number this session logged in with; inserts and deletes are
            // refused.
            bool allowed = change.kind == ChangeKind::Modify && number < fields.size()
                           && change.oldRow.value(number).toString() == m_branch;
            // The entries read like "GUID = ?" by now, so the part before the first blank is the
            // column name.
            for (const QString &c : std::as_const(columns))
                allowed = allowed && own.contains(c.section(u' ', 0, 0).toLower());
            if (!allowed) {
                *why = QStringLiteral("Branches are kept by headquarters");
                return false;
            }
        }
        QString sql;
        if (change.kind == ChangeKind::Insert) {
            // PostgreSQL does not take an empty column list, so a row without values is inserted
            // in this form.
            if (columns.isEmpty())
                sql = QStringLiteral("insert into %1 default values").arg(table);
            else
                sql = QStringLiteral("insert into %1 (%2) values (%3)")
                          .arg(table, columns.join(u','), QStringList(columns.size(), QStringLiteral("?")).join(u','));
        } else if (change.kind == ChangeKind::Modify) {
            // Nothing differs, so the change counts as done without a statement.
            if (columns.isEmpty())
                return true;
            sql = QStringLiteral("update %1 set %2 where %3").arg(table, columns.join(u','), where.join(QStringLiteral(" and ")));
            // The values of the condition come after those of the set part, in the order of the
            // question marks.
            values += whereValues;
        } else {
            sql = QStringLiteral("delete from %1 where %2").arg(table, where.join(QStringLiteral(" and ")));
            values = whereValues;
        }
        // After a failed statement PostgreSQL refuses further ones until a rollback. Going back to
        // the savepoint confines that to this change, and the next one can run.
        m_db.exec(QStringLiteral("savepoint change"));
        int rows = 0;
        if (!m_db.exec(sql, pgpacket::bindValues(values), why, &rows)) {
            m_db.exec(QStringLiteral("rollback to savepoint change"));
            return false;
        }
        // A modify or delete has to hit exactly one row. None means that the old values no longer
        // match; several means that the condition was too wide, and all of them are put back.
        if (change.kind != ChangeKind::Insert && rows != 1) {
            *why = rows == 0 ? QStringLiteral("Record not found or changed by another user")
                             : QStringLiteral("Update affected more than one record");
            m_db.exec(QStringLiteral("rollback to savepoint change"));
            return false;
        }
        m_db.exec(QStringLiteral("release savepoint change"));
        return true;
    }

    // The statement in the request is not executed; it only names the table to write in. Changes
    // that fail are listed while the others stand, so the answer is ok with a count: if the second
    // of three fails, errors is 1 and failed holds index 1.
    QCborMap apply(const QCborMap &request)
    {
        const QString provider = request.value(QStringLiteral("provider")).toString();
        if (!providerNames().contains(provider, Qt::CaseInsensitive))
            return failure(QStringLiteral("Provider not found: %1").arg(provider));
        const QString sql = hqdialect::toPostgres(request.value(QStringLiteral("sql")).toString());
        const QString table = hqdialect::firstTable(sql);
        // The table must also exist in the database, with its columns readable by table().
        if (table.isEmpty() || !isName(table) || !m_owner->table(m_db, table))
            return failure(QStringLiteral("No table to write in: %1").arg(sql.left(80)));
        QList<FieldDef> fields;
        QList<Change> delta;
        QString why;
        if (!wire::decodeFields(request.value(QStringLiteral("fields")).toArray(), &fields, &why)
            || !wire::decodeDelta(request.value(QStringLiteral("delta")).toArray(), fields, &delta, &why))
            return failure(why);
        QCborArray failed;
        QCborArray messages;
        for (int i = 0; i < delta.size(); ++i) {
            if (!applyChange(table, fields, delta.at(i), &why)) {
                failed << i;
                messages << why;
                qWarning("stand-in: change %d of %s failed: %s", i, qPrintable(table), qPrintable(why));
            }
        }
        QCborMap answer = success();
        answer.insert(QStringLiteral("errors"), failed.size());
        answer.insert(QStringLiteral("failed"), failed);
        answer.insert(QStringLiteral("messages"), messages);
        return answer;
    }

    // All steps succeed together or none is kept. It is stricter than a single apply: one failed
    // change within a step undoes the whole batch.
    QCborMap batch(const QCborMap &request)
    {
        if (!m_db.begin())
            return failure(QStringLiteral("Cannot begin a transaction"));
        QCborArray results;
        const QCborArray steps = request.value(QStringLiteral("steps")).toArray();
        for (int i = 0; i < steps.size(); ++i) {
            const QCborMap step = steps.at(i).toMap();
            const QString op = step.value(QStringLiteral("op")).toString();
            QString reason;
            QCborMap result;
            if (op == QLatin1String("apply")) {
                result = apply(step);
                // The step counts as ok by its own answer, so the count of errors has to be looked
                // at as well; the first message becomes the reason.
                if (result.value(QStringLiteral("ok")).toBool() && result.value(QStringLiteral("errors")).toInteger() > 0)
                    reason = result.value(QStringLiteral("messages")).toArray().first().toString();
            } else if (op == QLatin1String("exec")) {
                qint64 affected = 0;
                result = exec(step, &affected);
                // A step may state how many rows it expects to touch. With expect 1 and 0 rows
                // affected the batch is rolled back, although the statement itself did not fail.
                const QCborValue expect = step.value(QStringLiteral("expect"));
                if (result.value(QStringLiteral("ok")).toBool() && expect.isInteger() && expect.toInteger() != affected)
                    reason = QStringLiteral("Expected %1 rows affected, not %2: the data changed meanwhile").arg(expect.toInteger()).arg(affected);
            } else {
                result = failure(QStringLiteral("A batch step must be apply or exec"));
            }
            if (!result.value(QStringLiteral("ok")).toBool())
                reason = result.value(QStringLiteral("error")).toString();
            // Added before the reason is tested, so the results also contain the step that failed.
            results << result;
            if (!reason.isEmpty()) {
                m_db.rollback();
                // The text counts steps from 1 and the "step" value from 0: a failing second step
                // is "Step 2" in the message and 1 in the value.
                QCborMap answer = failure(QStringLiteral("Step %1: %2").arg(i + 1).arg(reason));
                answer.insert(QStringLiteral("step"), i);
                answer.insert(QStringLiteral("results"), results);
                return answer;
            }
        }
        QString why;
        if (!m_db.commit(&why))
            return failure(why);
        QCborMap answer = success();
        answer.insert(QStringLiteral("results"), results);
        return answer;
    }

    HqStandIn *m_owner;
    QTcpSocket *m_socket;
    // A connection for each session keeps its transactions and savepoints apart from those of
    // other branches.
    PgConnection m_db;
    // Holds the bytes of an unfinished frame between two reads.
    wire::FrameReader m_frames;
    QString m_branch;   // the branch number once logged in
    bool m_saidHello = false;
    bool m_closeAfter = false;
    // Refused logins since the last successful one on this connection; sets the length of the
    // pause in login().
    int m_failures = 0;
};

HqStandIn::HqStandIn(const AccountServerSettings &pg, const QString &database, QObject *parent)
    : QObject(parent)
    , m_pg(pg)
    , m_database(database)
{
}

// Sessions are created without a parent, so those still connected have to be deleted here.
HqStandIn::~HqStandIn()
{
    for (Session *session : std::as_const(m_sessions))
        delete session;
}

bool HqStandIn::createDatabase(const AccountServerSettings &pg, const QString &database, QString *error)
{
    AccountServer server(pg);
    bool exists = false;
    if (!server.databaseExists(database, &exists, error))
        return false;
    // An existing database is taken as it stands and the scripts do not run again; a change to
    // them shows only in a newly created one.
    if (exists)
        return true;
    if (!server.createDatabase(database, QStringLiteral("template0"), error))
        return false;
    auto db = server.connect(database, error);
    if (!db)
        return false;
    // The scripts run in this order, and the first that fails ends the creation.
    for (const QString &file : {QStringLiteral(":/accounts/account-tables.sql"), QStringLiteral(":/accounts/account-link.sql"),
                               QStringLiteral(":/standin/headquarters-tables.sql")}) {
        QFile script(file);
        if (!script.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read %1").arg(file);
            return false;
        }
        if (!db->exec(QString::fromUtf8(script.readAll()), {}, error))
            return false;
    }
    return true;
}

// Stores a hash, not the password. For a known number only name and password are replaced, so an
// enrolment already recorded in the row is kept; if the update touches no row, the branch is
// inserted.
bool HqStandIn::addBranch(PgConnection &db, const QString &number, const QString &name, const QString &password,
                          QString *error)
{
    const QString hash = password::make(password);
    int changed = 0;
    if (!db.exec(QStringLiteral("update L_FD set L_Name = ?, PWD = ? where L_ID = ?"), {name, hash, number}, error, &changed))
        return false;
    if (changed > 0)
        return true;
    return db.exec(QStringLiteral("insert into L_FD (L_ID, L_Name, PWD, TType) values (?, ?, ?, '直营店')"), {number, name, hash}, error);
}

bool HqStandIn::setTls(const QString &certificateFile, const QString &keyFile, QString *error)
{
    QFile cert(certificateFile);
    QFile key(keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the certificate or its key");
        return false;
    }
    // Read into memory because the key may be parsed twice, first as an elliptic-curve key and
    // then as RSA.
    const QByteArray keyBytes = key.readAll();
    QSslKey privateKey(keyBytes, QSsl::Ec, QSsl::Pem);
    if (privateKey.isNull())
        privateKey = QSslKey(keyBytes, QSsl::Rsa, QSsl::Pem);
    m_sslConfig = QSslConfiguration::defaultConfiguration();
    m_sslConfig.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
    m_sslConfig.setPrivateKey(privateKey);
    if (m_sslConfig.localCertificate().isNull() || privateKey.isNull()) {
        *error = QStringLiteral("The certificate or its key is not PEM");
        return false;
    }
    // Set only once both parts have loaded; listen() goes by it.
    m_tls = true;
    return true;
}

// Port 0 lets the system choose a free one, which port() then reports.
bool HqStandIn::listen(quint16 port, QString *error)
{
    if (m_tls) {
        auto *server = new QSslServer(this);
        server->setSslConfiguration(m_sslConfig);
        // A connection whose handshake fails is dropped; it does not become a session.
        connect(server, &QSslServer::errorOccurred, server, [](QSslSocket *socket) { socket->abort(); });
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            accept(socket);
    });
    if (!m_server->listen(QHostAddress::Any, port)) {
        *error = m_server->errorString();
        return false;
    }
    return true;
}

// Gives 0 as long as listen() has not been called.
quint16 HqStandIn::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void HqStandIn::accept(QTcpSocket *socket)
{
    auto *session = new Session(this, socket);
    m_sessions.insert(session);
    // Bytes that arrived before the session connected to readyRead raise no new signal, so they
    // are read at once; otherwise a first request could lie there unanswered.
    if (socket->bytesAvailable() > 0)
        session->readReady();
}

// Returns the layout of a table in the public schema, or null when there is none. Found layouts
// are kept under the lower-case name and not read again, so later changes to a table go unnoticed;
// a missing table is asked for each time.
const HqStandIn::TableInfo *HqStandIn::table(PgConnection &db, const QString &name)
{
    const QString key = name.toLower();
    auto found = m_tables.constFind(key);
    if (found != m_tables.constEnd())
        return &found.value();
    QList<QVariantList> rows;
    // System and dropped columns are left out. The left join keeps tables without a primary key,
    // and coalesce turns their missing key information into false.
    if (!db.select(QStringLiteral("select a.attname, a.attidentity <> '', coalesce(a.attnum = any(i.indkey), false) "
                                  "from pg_attribute a join pg_class c on c.oid = a.attrelid "
                                  "join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public' "
                                  "left join pg_index i on i.indrelid = c.oid and i.indisprimary "
                                  "where c.relname = ? and a.attnum > 0 and not a.attisdropped"),
                   {key}, &rows)
        || rows.isEmpty())
        return nullptr;
    TableInfo info;
    for (const QVariantList &row : std::as_const(rows)) {
        const QString column = row.at(0).toString();
        info.columns.insert(column);
        if (row.at(1).toBool())
            info.identity.insert(column);
        if (row.at(2).toBool())
            info.key.insert(column);
    }
    // The pointer leads into the hash and may become invalid at the next insertion, so callers use
    // it at once and do not keep it.
    return &m_tables.insert(key, info).value();
}
