// Time of the Jet translation for statements that grow in the shapes that once made it quadratic:
// long '&' chains (ended and never ended) and sub-selects with TOP nested deep. Each shape is
// timed at n and 4n; a linear translation takes about four times as long for the larger one.
//
//   build/bench/bench_jettranslate [n]      (n = 10000 by default)

#include "common/JetSql.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

struct Shape
{
    const char *name;
    std::function<QString(int)> make;
};

QString repeated(const char *piece, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += QLatin1String(piece);
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    const Shape shapes[] = {
        {"'&' chain", [](int k) { return QStringLiteral("select ") + repeated("'a' & ", k) + QStringLiteral("'z' from t"); }},
        {"'&' chain never ended", [](int k) { return QStringLiteral("select ") + repeated("1 + 2 & ", k) + QStringLiteral(" from t"); }},
        {"TOP nested", [](int k) { return QStringLiteral("select ") + repeated("(select top 1 ", k) + QStringLiteral("1") + repeated(")", k); }},
    };
    for (const Shape &shape : shapes) {
        qint64 ms[2];
        for (int i = 0; i < 2; ++i) {
            const QString sql = shape.make(i == 0 ? n : 4 * n);
            QElapsedTimer timer;
            timer.start();
            const QString out = jet::translate(sql);
            ms[i] = timer.elapsed();
            if (out.isEmpty())
                return 1;
        }
        std::printf("%-24s n=%d: %lld ms, 4n: %lld ms\n", shape.name, n, static_cast<long long>(ms[0]),
                    static_cast<long long>(ms[1]));
    }
    return 0;
}
