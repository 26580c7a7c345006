// The answer a hostile service sends to make a reader pay for each key, for the tests and the
// answer benchmark alike.
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The bytes one member of such an answer takes ("abcd":0,).
constexpr qsizetype MANY_KEYS_MEMBER_SIZE = 9;

// An answer object of as many short distinct members ("0000":0,"0001":0,...) as fill size
// bytes, closed by last (members written as JSON, without braces). Keys stay distinct up to
// 36^4 members, well past what the answer bound holds.
QByteArray manyKeysAnswer(qsizetype size, const QByteArray &last);
