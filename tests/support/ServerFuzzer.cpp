/*
 * Sends a server generated SQL and malformed protocol frames for a set time and checks that it
 * keeps serving. Each full round sends 40 statements over one lasting connection, then a few raw
 * frames over a socket of their own, and ends with a fresh login and ping. Refused statements are
 * expected and only counted. A lost connection during the statements or a failed login sets the
 * tally's failure text and ends the run. One seeded generator makes the random choices throughout.
 */
#include "ServerFuzzer.h"

#include "common/ServerConnection.h"
#include "common/Wire.h"

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>
#include <QTcpSocket>
#include <QtEndian>

namespace {

const QString Provider = QStringLiteral("DPSQL");

class Round
{
public:
    // The options are held by reference and the tally by pointer, so both must outlive the round.
    // The seed fixes the sequence of random draws; how far a run gets into it depends on the
    // clock.
    Round(const ServerFuzzer::Options &options, ServerFuzzer::Tally *tally)
        : o(options), t(tally), rng(options.seed)
    {
    }

    // Draws a nesting depth from shallow to extreme and caps it at maxDepth. With maxDepth 500 the
    // picks 1000, 20000 and 100000 all become 500, so the cap itself is then tried more often than
    // the other depths.
    int depth()
    {
        static const int fixed[] = {1, 2, 10, 50, 99, 100, 101, 200, 1000, 20000, 100000};
        const int pick = int(fixed[rng.bounded(int(std::size(fixed)))]);
        return std::min(pick, o.maxDepth);
    }

    // One piece of SQL drawn from keywords, table and column names, function openings, literals,
    // and single quotes or brackets that leave something open. The date with month 13 and the
    // number 1e999 have a valid shape but values out of range.
    QString token()
    {
        static const QStringList words{
            QStringLiteral("select"), QStringLiteral("from"), QStringLiteral("where"), QStringLiteral("("), QStringLiteral(")"),
            QStringLiteral(","), QStringLiteral("P_VIP"), QStringLiteral("VIPMoney"), QStringLiteral("B_User"),
            QStringLiteral("U_PWD"), QStringLiteral("sum("), QStringLiteral("IIf("), QStringLiteral("Mid("),
            QStringLiteral("Format("), QStringLiteral("#2026-12-17#"), QStringLiteral("#2026-13-45 99:99:99#"),
            QStringLiteral("'"), QStringLiteral("\""), QStringLiteral("["), QStringLiteral("]"), QStringLiteral("&"),
            QStringLiteral("-"), QStringLiteral("+"), QStringLiteral("not"), QStringLiteral("case"), QStringLiteral("when"),
            QStringLiteral("then"), QStringLiteral("end"), QStringLiteral("top 5"), QStringLiteral("union"),
            QStringLiteral("?"), QStringLiteral(";"), QStringLiteral("--"), QStringLiteral("/*"), QStringLiteral("1"),
            QStringLiteral("1e999"), QStringLiteral("'x'"), QStringLiteral("null"), QStringLiteral("true"),
            QStringLiteral("fts3_tokenizer("), QStringLiteral("json_each("), QStringLiteral("pragma_table_info("),
            QStringLiteral("with"), QStringLiteral("recursive"), QStringLiteral("values"), QStringLiteral("*"),
            QStringLiteral("as"), QStringLiteral("order by"), QStringLiteral("group by"), QStringLiteral("having"),
            QStringLiteral("delete"), QStringLiteral("update"), QStringLiteral("set"), QStringLiteral("insert into"),
            QStringLiteral("S_Sys"), QStringLiteral("IIT"), QStringLiteral("create trigger"), QStringLiteral("attach"),
            QStringLiteral("汉字"), QStringLiteral("\\"), QStringLiteral("%"), QStringLiteral("$1"), QStringLiteral(":a"),
        };
        return words[rng.bounded(int(words.size()))];
    }

    // Builds a statement that repeats one construct `d` times around a small core, to strain
    // recursion in whatever parses it. With d = 2 the third form gives "select
    // IIf(1,IIf(1,1,0),0)" and the sixth "select (select (select 1))".
    QString nested()
    {
        const int d = depth();
        switch (rng.bounded(9)) {
        case 0: return QStringLiteral("select ") + QStringLiteral("(").repeated(d) + QStringLiteral("1") + QStringLiteral(")").repeated(d);
        case 1: return QStringLiteral("select ") + QStringLiteral("abs(").repeated(d) + QStringLiteral("1") + QStringLiteral(")").repeated(d);
        case 2: return QStringLiteral("select ") + QStringLiteral("IIf(1,").repeated(d) + QStringLiteral("1") + QStringLiteral(",0)").repeated(d);
        case 3: return QStringLiteral("select ") + QStringLiteral("Mid(").repeated(d) + QStringLiteral("'x'") + QStringLiteral(",1)").repeated(d);
        case 4: return QStringLiteral("select sum(") + QStringLiteral("(").repeated(d) + QStringLiteral("VIPMoney")
                     + QStringLiteral(")").repeated(d) + QStringLiteral(") from P_VIP");
        case 5: return QStringLiteral("select ") + QStringLiteral("(select ").repeated(d) + QStringLiteral("1") + QStringLiteral(")").repeated(d);
        // The space after each minus matters: without it two signs would form "--" and turn the
        // rest into a comment.
        case 6: return QStringLiteral("select ") + QStringLiteral("- ").repeated(d) + QStringLiteral("1");
        case 7: return QStringLiteral("select ") + QStringLiteral("case when 1 then ").repeated(d) + QStringLiteral("1")
                     + QStringLiteral(" end").repeated(d);
        default:
            // Unbalanced: the opening half only, or the closing half first.
            return rng.bounded(2) ? QStringLiteral("select ") + QStringLiteral("(").repeated(d) + QStringLiteral("1")
                                  : QStringLiteral("select 1") + QStringLiteral(")").repeated(d) + QStringLiteral("(").repeated(d);
        }
    }

    // Strings together 1 to 40 tokens with no regard to grammar. The space after each keeps
    // neighbouring words from running together.
    QString soup()
    {
        QString s;
        const int n = 1 + rng.bounded(40);
        for (int i = 0; i < n; ++i)
            s += token() + u' ';
        return s;
    }

    // Starts from a well-formed statement and makes 1 to 6 small edits, so the result often stays
    // close enough to valid SQL to get past the first checks. An edit inserts a token, removes up
    // to 5 characters, or inserts a token many times over.
    QString mutated()
    {
        static const QStringList real{
            QStringLiteral("select * from P_VIP where P_VIP = ?"),
            QStringLiteral("select sum(VIPMoney) - sum(VIPMoney) as M, IIf(count(*) > 0, 1, 0) from P_VIP"),
            QStringLiteral("select top 10 Left(YDate, 10) as D, sum(Total) from D_YW group by Left(YDate, 10)"),
            QStringLiteral("update P_VIP set VIPName = VIPName & 'x' where Aut_ID = ?"),
            QStringLiteral("select Format(P_Date, 'yyyy-mm-dd') from P_VIPMoney where P_Date >= #2026-01-01#"),
        };
        QString s = real[rng.bounded(int(real.size()))];
        const int edits = 1 + rng.bounded(6);
        for (int i = 0; i < edits && !s.isEmpty(); ++i) {
            const int at = rng.bounded(int(s.size()));
            switch (rng.bounded(3)) {
            case 0: s.insert(at, token()); break;
            case 1: s.remove(at, 1 + rng.bounded(5)); break;
            // The number of copies grows with maxDepth: at 20000 it is 1 to 200. The std::max
            // keeps the bound at 1 or more when maxDepth is below 100.
            default: s.insert(at, QString(token()).repeated(1 + rng.bounded(std::max(1, o.maxDepth / 100))));
            }
        }
        return s;
    }

    QString statement()
    {
        switch (rng.bounded(3)) {
        case 0: return nested();
        case 1: return soup();
        default: return mutated();
        }
    }

    // One statement by one of the operations; false only when the connection was lost.
    bool sendStatement(ServerConnection &c)
    {
        const QString sql = statement();
        QString error;
        bool ok = false;
        DataPacket packet;
        // The same kinds of text go through a plain open, a paged open with a row count, an exec
        // and a batch. The plain open passes one parameter and the others none, so the number of
        // placeholders often does not match.
        switch (rng.bounded(4)) {
        case 0: ok = c.open(Provider, sql, {QVariant(1)}, &packet, &error); break;
        case 1: {
            ServerConnection::OpenOptions options;
            options.pageSize = 5;
            options.count = true;
            ServerConnection::Page page;
            ok = c.open(Provider, sql, {}, options, &packet, &page, &error);
            break;
        }
        case 2: ok = c.exec(Provider, sql, {}, nullptr, &error); break;
        default: {
            ServerConnection::Batch batch;
            // This update matches no row. It gives the batch a well-formed first statement, so
            // that the generated one comes second.
            batch.exec(Provider, QStringLiteral("update P_VIP set VIPName = VIPName where 1 = 0"));
            batch.exec(Provider, sql);
            ok = c.batch(batch, nullptr, &error);
        }
        }
        ++t->statements;
        // A refusal is a proper outcome here, as most of the generated text is not valid SQL. Only
        // the state of the connection decides the return value.
        if (!ok)
            ++t->refused;
        return c.isConnected();
    }

    // Builds the request's bytes by hand, so that the value of "sql" can be nested `d` levels deep
    // without first building such a value in memory.
    QByteArray cborNested(int d)
    {
        // {"op": "open", "id": 1, "provider": "DPSQL", "sql": [[[ ... ]]]}
        QByteArray head = QCborMap{{QStringLiteral("op"), QStringLiteral("open")}, {QStringLiteral("id"), 1},
                                   {QStringLiteral("provider"), Provider}}
                              .toCborValue()
                              .toCbor();
        // The first byte of a small CBOR map holds its number of pairs: three pairs encode as
        // 0xa3, and the "sql" pair appended below makes it four.
        head[0] = char(0xa4);   // one more pair follows
        head += QCborValue(QStringLiteral("sql")).toCbor();
        // 0x81 opens an array of one item, 0xa1 a map of one pair, whose key "k" is written as
        // 0x61 and the letter. For d = 2 this gives 81 81 00, or a1 61 6b a1 61 6b 00. Both have a
        // definite length, so no closing bytes are needed.
        const char open = rng.bounded(2) ? char(0x81) : char(0xa1);
        for (int i = 0; i < d; ++i) {
            head += open;
            if (open == char(0xa1))
                head += char(0x61), head += 'k';
        }
        head += char(0x00);
        return head;
    }

    // Returns a four-byte big-endian length followed by a body. Except in the case that lies about
    // its length, the header matches the body, so the frame is complete and it is the content that
    // gets tested.
    QByteArray hostileFrame()
    {
        QByteArray body;
        switch (rng.bounded(6)) {
        case 0:
            body.resize(1 + rng.bounded(256));
            for (char &c : body)
                c = char(rng.bounded(256));
            break;
        case 1: body = cborNested(depth()); break;
        case 2: {
            // A valid request with one byte changed.
            body = QCborMap{{QStringLiteral("op"), QStringLiteral("open")}, {QStringLiteral("id"), 7},
                            {QStringLiteral("provider"), Provider}, {QStringLiteral("sql"), statement().left(2000)}}
                       .toCborValue()
                       .toCbor();
            // The changed byte may hit a type, a length or plain text, so the body may fail to
            // decode or decode to a different request. One draw in 256 puts the same value back.
            body[rng.bounded(int(body.size()))] = char(rng.bounded(256));
            break;
        }
        case 3: {
            // Indefinite-length items left open.
            body = QByteArray(1 + rng.bounded(64), char(0x9f));
            break;
        }
        case 4: {
            // A length that claims far more than follows.
            QByteArray frame(4, Qt::Uninitialized);
            // The claimed length is a power of two from 1024 (1 << 10) to 2147483648 (1 << 31),
            // while 16 bytes follow. The case returns directly because the common header below
            // would state the true size.
            qToBigEndian(quint32(1u << (10 + rng.bounded(22))), frame.data());
            return frame + QByteArray(16, 'x');
        }
        // The body itself is well-formed CBOR with wrong types inside: tag 4, a decimal fraction,
        // gets a float where an integer mantissa belongs, tag 0, a date string, gets the number
        // 12, and the last parameter is a map.
        default: {
            // Tags and floats in parameter places.
            body = QCborMap{{QStringLiteral("op"), QStringLiteral("exec")}, {QStringLiteral("id"), 8},
                            {QStringLiteral("provider"), Provider}, {QStringLiteral("sql"), QStringLiteral("select ?")},
                            {QStringLiteral("params"), QCborArray{QCborValue(QCborTag(4), QCborArray{-4, 1e308}),
                                                                  QCborValue(QCborTag(0), 12), QCborMap{}}}}
                       .toCborValue()
                       .toCbor();
        }
        }
        QByteArray frame(4, Qt::Uninitialized);
        qToBigEndian(quint32(body.size()), frame.data());
        return frame + body;
    }

    // A logged-in raw socket gets a few hostile frames; the server may close it.
    void sendFrames()
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), o.port);
        if (!socket.waitForConnected(3000))
            return;
        // About half of the sockets stay without a login, so the frames also meet the server in
        // its state before hello.
        const bool loggedIn = rng.bounded(2) == 0;
        if (loggedIn) {
            socket.write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("id"), 1},
                                              {QStringLiteral("class"), QStringLiteral("VozOvazer.FDServer")},
                                              {QStringLiteral("version"), 1}}));
            // The login goes out without waiting for the answer to hello. The wait below ends at
            // the first bytes that arrive, and the answers are not looked at.
            socket.write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("login")}, {QStringLiteral("id"), 2},
                                              {QStringLiteral("user"), o.user}, {QStringLiteral("password"), o.password}}));
            socket.waitForBytesWritten(1000);
            socket.waitForReadyRead(3000);
        }
        const int n = 1 + rng.bounded(4);
        // A server that closes the connection on a bad frame ends the loop early. That is allowed,
        // and the tally counts the frames written until then.
        for (int i = 0; i < n && socket.state() == QAbstractSocket::ConnectedState; ++i) {
            socket.write(hostileFrame());
            socket.waitForBytesWritten(2000);
            ++t->frames;
        }
        // Leaves the server a moment to react to the last frame before the connection is cut.
        socket.waitForReadyRead(200);
        socket.abort();
    }

    // Goes through connect, login and ping on a new connection, since the one in use could still
    // work while the server no longer accepts others.
    bool alive(QString *why)
    {
        ServerConnection fresh;
        QString error;
        if (!fresh.connectToServer(QStringLiteral("127.0.0.1"), o.port, &error) || !fresh.login(o.user, o.password, &error)
            || !fresh.ping(&error)) {
            *why = QStringLiteral("after round %1 a counter could not log in: %2").arg(t->rounds).arg(error);
            return false;
        }
        return true;
    }

    void run()
    {
        QElapsedTimer clock;
        clock.start();
        ServerConnection counter;
        QString error;
        // The time is checked once per round, so a run goes on past durationMs until its round is
        // done.
        while (clock.elapsed() < o.durationMs) {
            // Connects in the first round, and again if the connection ended while it was idle
            // between two rounds. Only a failed attempt counts as a failure.
            if (!counter.isConnected()
                && (!counter.connectToServer(QStringLiteral("127.0.0.1"), o.port, &error) || !counter.login(o.user, o.password, &error))) {
                t->failure = QStringLiteral("a counter could not log in: %1").arg(error);
                return;
            }
            for (int i = 0; i < 40; ++i) {
                // Losing the connection here is a failure, unlike in sendFrames(): a client that
                // keeps to the protocol must get an error for a bad statement and stay connected.
                if (!sendStatement(counter)) {
                    t->failure = QStringLiteral("the server ended a counter's connection after statement %1").arg(t->statements);
                    return;
                }
            }
            sendFrames();
            ++t->rounds;
            // The round is counted first, so the failure text gives the number of the round just
            // finished, starting at 1.
            if (!alive(&t->failure))
                return;
        }
    }

private:
    const ServerFuzzer::Options &o;
    ServerFuzzer::Tally *t;
    QRandomGenerator rng;
};

} // namespace

// Runs the whole session in the calling thread and returns the counts, with the failure text left
// as it was when nothing went wrong.
ServerFuzzer::Tally ServerFuzzer::run(const Options &options)
{
    Tally tally;
    Round(options, &tally).run();
    return tally;
}
