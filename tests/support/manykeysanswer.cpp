/*
 * Builds a JSON object padded with fixed nine-byte members; for size 100 and a five-byte last,
 * (100-2-5)/9 gives 10 members and 97 bytes in all.
 */
#include "support/manykeysanswer.h"

QByteArray manyKeysAnswer(qsizetype size, const QByteArray &last)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray out;
    out.reserve(size);
    out.append('{');
    const qsizetype count = (size - 2 - last.size()) / MANY_KEYS_MEMBER_SIZE;
    for (qsizetype i = 0; i < count; ++i) {
        char text[] = "\"0000\":0,";
        for (qsizetype at = 4, rest = i; at >= 1; --at, rest /= 36)
            text[at] = digits[rest % 36];
        out.append(text, MANY_KEYS_MEMBER_SIZE);
    }
    return out.append(last).append('}');
}
