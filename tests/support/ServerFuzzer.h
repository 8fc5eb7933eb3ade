#pragma once

#include <QString>
#include <QtGlobal>

// Hostile input for a running QMServer: frames of any shape (random bytes, broken lengths, CBOR
// nested up to maxDepth) and statements of any shape (token soup, the system's statements
// mutated, nesting up to maxDepth by every construct the dialect has), sent by every operation.
// After each round a fresh counter must still log in; the first time one cannot, the run stops
// with the reason. The tests run it for seconds, bench_fuzz for minutes.
class ServerFuzzer
{
public:
    struct Options
    {
        quint16 port = 0;
        QString user;             // an operator who is not a system operator
        QString password;
        quint32 seed = 1;
        qint64 durationMs = 5000;
        int maxDepth = 100000;
    };
    struct Tally
    {
        qint64 frames = 0;        // hostile frames sent
        qint64 statements = 0;    // hostile statements sent
        qint64 refused = 0;       // statements answered with a refusal
        qint64 rounds = 0;
        QString failure;          // empty: the server served every round
    };

    static Tally run(const Options &options);
};
