// Runs one batch worker of the tests to its end and collects what it reported.
#pragma once

#include "app/batchclearbgthread.h"
#include "ulibrary/define.h"

#include <QSignalSpy>
#include <QString>

#include <functional>

struct BatchOutcome
{
    bool reported = false;
    bool ok = false;
    int code = -1;
    int succeedCount = -1;
    QString err;
};

// A batch from srcPath to tarPath in tarFormat against the removal address, over every accepted
// source format. whileRunning, when given, is called on the test's thread once the worker runs.
inline BatchOutcome runBatchWorker(const QString &removeBgUrl, const QString &srcPath,
    const QString &tarPath, const QString &tarFormat,
    const std::function<void(BatchClearbgThread &)> &whileRunning = {})
{
    RemoveBgParams params;
    params.machine_code = "M1";
    params.token = QString("T1");
    params.srcpath = srcPath;
    params.tarpath = tarPath;
    params.tarformat = tarFormat;
    // The worker fills in each picture's own.
    params.srcformat = "stale";
    const QStringList formats = SRC_PIC_FORMATS;
    BatchClearbgThread worker(removeBgUrl, params, nullptr, formats);
    QSignalSpy spy(&worker, &BatchClearbgThread::finished_signal);
    worker.start();
    if (whileRunning)
        whileRunning(worker);
    worker.wait();
    BatchOutcome out;
    if (spy.count() == 1) {
        const QList<QVariant> args = spy.takeFirst();
        out = { true, args.at(0).toBool(), args.at(1).toInt(), args.at(2).toInt(),
            args.at(3).toString() };
    }
    return out;
}
