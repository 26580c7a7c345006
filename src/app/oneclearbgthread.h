// The single-picture worker: removes the background of one picture off the main thread.
#pragma once

#include "ulibrary/zovavar.h"

#include <QString>
#include <QThread>

class OneClearbgThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OneClearbgThread)

public:
    OneClearbgThread(const QString &_api_url_removebg, const RemoveBgParams &_params);

    const QString api_url_removebg;
    const RemoveBgParams params;

Q_SIGNALS:
    // success, code, target path, error text
    void finished_signal(bool _ok, int _code, const QString &_picFile, const QString &_err);

protected:
    void run() override;
};
