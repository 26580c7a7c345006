#include "app/batchclearbgthread.h"

#include "ulibrary/syscomm_file.h"
#include "ulibrary/threads.h"
#include "ulibrary/workloader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

const QChar SEP = QDir::separator();

// Appends a name after one separator; an empty name leaves a trailing separator.
QString joinPath(const QString &_path, const QString &_name)
{
    if (_path.endsWith(QLatin1Char('/')) || _path.endsWith(SEP))
        return _path + _name;
    return _path + SEP + _name;
}

QString normPath(const QString &_path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(_path));
}

QString lastSegment(const QString &_path)
{
    return _path.mid(_path.lastIndexOf(SEP) + 1);
}

// The folder's place below the source folder. Only the leading source path is taken away:
// a sub-folder may repeat the source path's text further down.
QString relativePath(const QString &_folder, const QString &_srcPath)
{
    QString rel = _folder.startsWith(_srcPath) ? _folder.mid(_srcPath.size()) : _folder;
    int lead = 0;
    while (lead < rel.size() && rel.at(lead) == SEP)
        ++lead;
    return rel.mid(lead);
}

// Creates the folder with its missing parents; on failure gives the system's text.
bool makeFolder(const QString &_path, QString &_err)
{
    std::error_code ec;
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(_path).toStdString()), ec);
    if (!ec)
        return true;
    _err = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(ec.message().c_str()), _path);
    return false;
}

// One text per file, whichever way the path reaches it: links resolved where the file exists,
// and for a file still to be written, its folder's real path.
QString identityPath(const QString &_path)
{
    const QFileInfo info(_path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir::cleanPath(
        (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName());
}

// A target folder inside the source that already holds an earlier run's outputs, or a source
// folder inside the target, can make an output replace a source picture before that picture
// is read: the original would be lost and the service sent the output in its place.
bool overwritesSource(const QVector<BPicAttr> &_picList, QString &_err)
{
    QSet<QString> sources;
    for (const BPicAttr &pic : _picList)
        sources.insert(identityPath(pic.srcPic));
    for (const BPicAttr &pic : _picList) {
        if (sources.contains(identityPath(pic.tarPic))) {
            _err = QStringLiteral("the output %1 would replace a source picture").arg(pic.tarPic);
            return true;
        }
    }
    return false;
}

} // namespace

BPicAttr::BPicAttr(QString _picName, QString _srcPic, QString _tarPic)
    : picName(std::move(_picName))
    , srcPic(std::move(_srcPic))
    , tarPic(std::move(_tarPic))
{ }

BatchClearbgThread::BatchClearbgThread(QString _api_url_removebg, RemoveBgParams _params,
    ProgressThread *_pbbThread, QStringList _srcPicFormats)
    : QThread(nullptr)
    , api_url_removebg(std::move(_api_url_removebg))
    , params(std::move(_params))
    , pbbThread(_pbbThread)
    , srcPicFormats(std::move(_srcPicFormats))
{ }

bool BatchClearbgThread::collectPictures(const QString &_srcPath, const QString &_tarPath,
    const QString &_tarFormat, QVector<BPicAttr> &_picList, QString &_err)
{
    // Depth first, files before sub-folders, each in the order the file system lists them.
    // An explicit stack keeps a deep tree from exhausting the thread's stack.
    QStringList pending { _srcPath };
    while (!pending.isEmpty()) {
        if (isInterruptionRequested())
            return true;
        const QString folder = pending.takeLast();

        QStringList subFolders;
        // A folder that cannot be listed yields no entry, so it is passed over quietly.
        QDirIterator it(
            folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString name = it.fileName();
            if (info.isDir()) {
                // A link to a folder is neither walked nor taken as a file.
                if (!info.isSymLink())
                    subFolders.append(joinPath(folder, name));
                continue;
            }
            const QString srcPic = normPath(joinPath(folder, name));
            const QString fileName = lastSegment(srcPic);
            const QString ext = syscomm::pathExtension(fileName);
            if (!srcPicFormats.contains(ext.mid(1).toUpper()))
                continue;

            const QString newPath = joinPath(_tarPath, relativePath(folder, _srcPath));
            if (!QFileInfo::exists(newPath) && !makeFolder(newPath, _err))
                return false;
            const QString picName = fileName.chopped(ext.size()) + QLatin1Char('.') + _tarFormat;
            _picList.append(BPicAttr(picName, srcPic, normPath(joinPath(newPath, picName))));
        }
        // Reversed onto the stack so the first listed sub-folder is walked first.
        for (auto sub = subFolders.crbegin(); sub != subFolders.crend(); ++sub)
            pending.append(*sub);
    }
    return true;
}

void BatchClearbgThread::run()
{
    const QString srcPath = params.srcpath;
    const QString tarPath = params.tarpath;
    const QString tarFormat = params.tarformat.toLower();
    params.srcpath.clear();
    params.tarpath.clear();
    params.srcformat.clear();

    QVector<BPicAttr> picList;
    QString err;
    if (!collectPictures(srcPath, tarPath, tarFormat, picList, err)
        || overwritesSource(picList, err)) {
        if (!isInterruptionRequested())
            Q_EMIT finished_signal(false, 300, 0, err);
        return;
    }

    int succeedCount = 0;
    RemoveBgResult result { true, 0, QString() };
    for (const BPicAttr &pic : std::as_const(picList)) {
        if (isInterruptionRequested())
            return;
        RemoveBgParams one = params;
        one.srcpic = pic.srcPic;
        one.srcformat = syscomm::pathExtension(lastSegment(pic.srcPic)).mid(1).toLower();
        one.tarpic = pic.tarPic;
        if (pbbThread)
            pbbThread->setHint(pic.picName);

        result = workloader::removeBg(api_url_removebg, one);
        if (isInterruptionRequested())
            return;
        if (!result.ok)
            break;
        ++succeedCount;
        msleep(100);
    }
    if (isInterruptionRequested())
        return;
    Q_EMIT finished_signal(result.ok, result.code, succeedCount, result.err);
}
