#include "OperatorText.h"

#include <QList>
#include <QRegularExpression>

namespace client {
namespace {

struct Saying
{
    QRegularExpression english;
    QString chinese;   // %1, %2 ... are the captured parts
};

Saying saying(const char *pattern, const char *chinese)
{
    return {QRegularExpression(QString::fromUtf8(pattern)), QString::fromUtf8(chinese)};
}

// The reasons an operator may meet, most particular first. What the server or the database names
// (tables, columns, numbers) is kept as it came.
const QList<Saying> &sayings()
{
    static const QList<Saying> all = {
        // The server's gate for statements.
        saying(R"(PRAGMA is not allowed from a client)", "前台不能执行 PRAGMA 语句"),
        saying(R"(ATTACH and DETACH are not allowed from a client)", "前台不能执行 ATTACH、DETACH 语句"),
        saying(R"(Transaction control \(BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE\) is not allowed from a client: a batch is one transaction)",
               "前台不能自行控制事务（BEGIN、COMMIT、ROLLBACK、SAVEPOINT、RELEASE）：一次保存本身就是一个事务"),
        saying(R"(The function load_extension is not allowed from a client)", "前台不能调用 load_extension 函数"),
        saying(R"(Writing SQLite's own table (\S+) is not allowed from a client)", "前台不能改写数据库的系统表 %1"),
        saying(R"(This statement is not allowed from a client)", "前台不能执行这种语句"),
        saying(R"(Only a system operator may change the schema \(CREATE, ALTER, DROP\))",
               "只有系统管理员可以修改表结构（CREATE、ALTER、DROP）"),
        saying(R"(open runs only statements that read; this one writes)", "查询只能执行读取数据的语句，这条语句会修改数据"),
        saying(R"(The statement ran longer than its limit[^\n]*)", "语句执行超过了允许的时间，已被服务器停止，什么也没有保存"),
        saying(R"(The answer is too large to send[^;\n]*; ask for fewer rows)", "查询结果太多，服务器无法发送，请缩小查询范围"),
        saying(R"(No SQL statement)", "没有语句可以执行"),
        saying(R"(only one statement can be run at a time)", "一次只能执行一条语句"),
        saying(R"(Not logged in)", "尚未登录"),
        saying(R"(Record not found or changed by another user)", "资料可能已被其他人修改或删除"),
        saying(R"(Update affected more than one record)", "这次修改会影响多条资料，没有执行"),
        saying(R"(Expected (\d+) rows affected, not (\d+): the data changed meanwhile)",
               "资料在此期间已被其他人修改（应影响 %1 条，实际 %2 条）"),
        saying(R"(The request was stopped and nothing of it was stored)", "请求已被停止，什么也没有保存"),
        saying(R"(The request was stopped before it ran)", "请求在执行前已被停止"),
        saying(R"(The client has gone; its request was not run)", "前台已断开，请求没有执行"),
        saying(R"(Nothing was stored: )", "什么也没有保存："),
        saying(R"(Step (\d+): )", "第 %1 步："),
        // The database's own complaints.
        saying(R"(no such table: (\S+))", "没有这个表：%1"),
        saying(R"(no such column: (\S+))", "没有这个字段：%1"),
        saying(R"x(near "([^"]*)": syntax error)x", "语句在“%1”附近有语法错误"),
        saying(R"(incomplete input)", "语句不完整"),
        saying(R"(UNIQUE constraint failed: (\S+))", "不能重复：%1 已有相同的值"),
        saying(R"(NOT NULL constraint failed: (\S+))", "不能为空：%1"),
        saying(R"(CHECK constraint failed: (\S+))", "不符合规定：%1"),
        saying(R"(FOREIGN KEY constraint failed)", "还有资料引用它，不能修改或删除"),
        saying(R"(database is locked)", "数据库正忙，请稍后再试"),
        saying(R"(not authorized)", "没有权限执行这条语句"),
        // The connection.
        saying(R"((?i)not connected to the server)", "没有连接服务器"),
        saying(R"(The server closed the connection)", "服务器断开了连接"),
        saying(R"(The server refused the request)", "服务器拒绝了这个请求"),
        saying(R"(No answer from the server within (\d+) ms)", "服务器在 %1 毫秒内没有回答"),
    };
    return all;
}

} // namespace

QString operatorText(const QString &reason)
{
    QString text = reason;
    for (const Saying &s : sayings()) {
        for (;;) {
            const QRegularExpressionMatch m = s.english.match(text);
            if (!m.hasMatch())
                break;
            QString said = s.chinese;
            for (int i = 1; i <= s.english.captureCount(); ++i)
                said = said.arg(m.captured(i));
            text.replace(m.capturedStart(), m.capturedLength(), said);
        }
    }
    return text;
}

} // namespace client
