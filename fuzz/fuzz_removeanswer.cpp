// The service's answer to a removal request: any body gives a result (ready with an address,
// or a code), never a crash, an exception or unbounded recursion, and soon: scripts/fuzz feeds
// it bodies of megabytes and reports one that takes seconds.
#include "ulibrary/zovavar.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const RemoveBgAnswer answer = readRemoveBgAnswer(body);
    // Ready means status "100" with a picture address, and nothing else can be ready. (A
    // status "0" is a refusal like any other: the code then is 0 with ready false.)
    if (answer.ready && (answer.code != 0 || !answer.err.isEmpty()))
        std::abort();
    // A NUL never shortens what the service said: an address holding one is never ready, and
    // an answer holding a raw one is no JSON (it is read to its last byte), so it can carry no
    // service code either.
    if (answer.ready && answer.img.contains(QChar(0)))
        std::abort();
    if (body.contains('\0') && answer.code != 300 && answer.code != 304)
        std::abort();
    return 0;
}
