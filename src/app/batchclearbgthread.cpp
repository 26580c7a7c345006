#include "app/batchclearbgthread.h"

#include "ulibrary/syscomm_file.h"
#include "ulibrary/syscomm_folder.h"
#include "ulibrary/threads.h"
#include "ulibrary/workloader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace {

const QChar SEP = QDir::separator();

// Appends a name after one separator, none added when the path already ends in one; an empty
// name leaves a trailing separator. One rule for a folder's text and for its bytes as the file
// system holds them, so that the two spellings of one folder never part.
template <typename Path> Path joinPath(const Path &_path, const Path &_name)
{
    const auto slash = typename Path::value_type(u'/');
    return _path.endsWith(slash) ? _path + _name : _path + slash + _name;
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

// Why a picture the walk found cannot be handed on by its path, or an empty text when it can.
// The path must come back to the same bytes through text, or the source would not be opened
// and its output not be named; and it must fit the system's limit to be opened at all.
QString unaddressable(const QByteArray &_path)
{
    if (QFile::encodeName(QFile::decodeName(_path)) != _path)
        return syscomm::readablePath(_path) + QStringLiteral(": file name is not valid UTF-8");
    if (_path.size() >= PATH_MAX)
        return QFile::decodeName(_path) + QStringLiteral(": path too long");
    return {};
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

// A target folder inside the source that already holds an earlier run's outputs, or a source
// folder inside the target, can make an output replace a source picture before that picture
// is read: the original would be lost and the service sent the output in its place. A link, or
// a file system that ignores case (a camera's card), gives a source picture another name in the
// target, so the outputs are held against the source files themselves, not their names. An
// output that does not exist yet is no source.
bool overwritesSource(const QVector<BPicAttr> &_picList, QString &_err)
{
    QSet<syscomm::FileId> sources;
    for (const BPicAttr &pic : _picList) {
        if (const std::optional<syscomm::FileId> id = syscomm::fileId(pic.srcPic))
            sources.insert(*id);
    }
    for (const BPicAttr &pic : _picList) {
        const std::optional<syscomm::FileId> id = syscomm::fileId(pic.tarPic);
        if (id && sources.contains(*id)) {
            _err = QStringLiteral("the output %1 would replace a source picture").arg(pic.tarPic);
            return true;
        }
    }
    return false;
}

// The outputs this run has written, each with the source picture it came from. They are known by
// path and by the file itself: through a link, or on a file system that ignores case (a FAT
// stick), another path reaches the same file, and the names alone would not tell.
class WrittenOutputs final
{
public:
    void add(const QString &_tarPic, const QString &_srcPic)
    {
        byPath.insert(_tarPic, _srcPic);
        if (const std::optional<syscomm::FileId> id = syscomm::fileId(_tarPic))
            byFile.insert(*id, _srcPic);
    }

    // The source picture whose output _tarPic would replace; empty when it would replace none.
    QString writtenFrom(const QString &_tarPic) const
    {
        if (const auto at = byPath.constFind(_tarPic); at != byPath.cend())
            return at.value();
        if (const std::optional<syscomm::FileId> id = syscomm::fileId(_tarPic))
            return byFile.value(*id);
        return {};
    }

private:
    QHash<QString, QString> byPath;
    QHash<syscomm::FileId, QString> byFile;
};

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

BatchClearbgThread::Collection BatchClearbgThread::collectPictures(
    const QString &_srcPath, const QString &_tarPath, const QString &_tarFormat)
{
    Collection collected;
    struct Folder
    {
        QByteArray native;
        QString text;
    };
    // Depth first, files before sub-folders, each in the order the file system lists them.
    // An explicit stack keeps a deep tree from exhausting the thread's stack.
    std::vector<Folder> pending { { QFile::encodeName(_srcPath), _srcPath } };
    while (!pending.empty()) {
        if (isInterruptionRequested())
            return collected;
        const Folder folder = std::move(pending.back());
        pending.pop_back();

        std::vector<Folder> subFolders;
        // A folder that cannot be listed yields no entry, so it is passed over quietly.
        for (const syscomm::FolderEntry &entry : syscomm::listFolder(folder.native)) {
            const QString name = QFile::decodeName(entry.name);
            if (entry.isFolder) {
                subFolders.push_back(
                    { joinPath(folder.native, entry.name), joinPath(folder.text, name) });
                continue;
            }
            const QString srcPic = normPath(joinPath(folder.text, name));
            const QString fileName = lastSegment(srcPic);
            const QString ext = syscomm::pathExtension(fileName);
            if (!srcPicFormats.contains(ext.mid(1).toUpper()))
                continue;

            // The batch ends at this picture as at any source that cannot be read: the ones
            // before it are still done, none after it is touched.
            collected.stoppedAt = unaddressable(joinPath(folder.native, entry.name));
            if (!collected.stoppedAt.isEmpty())
                return collected;

            const QString newPath = joinPath(_tarPath, relativePath(folder.text, _srcPath));
            if (!QFileInfo::exists(newPath) && !makeFolder(newPath, collected.failure))
                return collected;
            const QString picName = fileName.chopped(ext.size()) + QLatin1Char('.') + _tarFormat;
            collected.picList.append(
                BPicAttr(picName, srcPic, normPath(joinPath(newPath, picName))));
        }
        // Reversed onto the stack so the first listed sub-folder is walked first.
        for (auto sub = subFolders.rbegin(); sub != subFolders.rend(); ++sub)
            pending.push_back(std::move(*sub));
    }
    return collected;
}

void BatchClearbgThread::run()
{
    const QString srcPath = params.srcpath;
    const QString tarPath = params.tarpath;
    const QString tarFormat = params.tarformat.toLower();
    params.srcpath.clear();
    params.tarpath.clear();
    params.srcformat.clear();

    const Collection collected = collectPictures(srcPath, tarPath, tarFormat);
    QString err = collected.failure;
    if (!err.isEmpty() || overwritesSource(collected.picList, err)) {
        if (!isInterruptionRequested())
            Q_EMIT finished_signal(false, 300, 0, err);
        return;
    }

    int succeedCount = 0;
    RemoveBgResult result { true, 0, QString() };
    WrittenOutputs written;
    for (const BPicAttr &pic : collected.picList) {
        if (isInterruptionRequested())
            return;
        // Two pictures can meet at one output (a.jpg and a.png); the later one would replace
        // the earlier one's result and the run would still count both as done. It ends here
        // instead, as at a picture it cannot hand on, before anything is sent for this one.
        if (const QString earlier = written.writtenFrom(pic.tarPic); !earlier.isEmpty()) {
            result = { false, 301,
                syscomm::cannotWrite(pic.tarPic,
                    QStringLiteral("this batch already wrote that file, for %1").arg(earlier))
                    .message() };
            break;
        }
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
        written.add(pic.tarPic, pic.srcPic);
        msleep(100);
    }
    if (result.ok && !collected.stoppedAt.isEmpty())
        result = { false, 301, collected.stoppedAt };
    if (isInterruptionRequested())
        return;
    Q_EMIT finished_signal(result.ok, result.code, succeedCount, result.err);
}
