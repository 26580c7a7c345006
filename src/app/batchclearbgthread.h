// The batch worker: collects every accepted picture below a folder and has each one processed.
#pragma once

#include "ulibrary/zovavar.h"

#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

class ProgressThread;

// One collected picture: the output's file name and the two normalised paths.
class BPicAttr final
{
public:
    BPicAttr(QString _picName, QString _srcPic, QString _tarPic);

    QString picName;
    QString srcPic;
    QString tarPic;
};

// Reports the run's end through finished_signal, its last act. A run whose thread was asked
// to stop (the window is closing) ends between two pictures and reports nothing.
class BatchClearbgThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchClearbgThread)

public:
    // The ticker must outlive the run: the window stops it only after finished_signal.
    BatchClearbgThread(QString _api_url_removebg, RemoveBgParams _params,
        ProgressThread *_pbbThread, QStringList _srcPicFormats);

    const QString api_url_removebg;
    RemoveBgParams params;
    ProgressThread *const pbbThread;
    const QStringList srcPicFormats;

Q_SIGNALS:
    void finished_signal(bool _ok, int _code, int _succeedCount, const QString &_err);

protected:
    void run() override;

private:
    // What the walk below the source folder gives.
    struct Collection
    {
        QVector<BPicAttr> picList;
        // Why a target folder could not be made; no picture is processed then.
        QString failure;
        // Why the walk ended at a picture that cannot be handed on by its path; the pictures
        // collected before it are still processed.
        QString stoppedAt;
    };
    Collection collectPictures(
        const QString &_srcPath, const QString &_tarPath, const QString &_tarFormat);
};
