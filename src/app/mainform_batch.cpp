// The batch tab: folder choosers, validation, and the start and end of a batch run.
#include "app/batchclearbgthread.h"
#include "app/mainform.h"

#include "ulibrary/threads.h"
#include "ulibrary/udialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The folder's canonical path with links resolved; a folder that is gone since it was chosen
// still compares by its cleaned absolute path.
QString realPath(const QString &_path)
{
    const QFileInfo info(_path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The text without the white space it begins with.
QString withoutLeadingSpace(const QString &_text)
{
    qsizetype start = 0;
    while (start < _text.size() && _text.at(start).isSpace())
        ++start;
    return _text.mid(start);
}

} // namespace

// A cancelled dialog keeps the folder that was already chosen.
void MainForm::chooseBatchFolder(QLineEdit *_field, const char *_captionKey)
{
    const QString dir = QFileDialog::getExistingDirectory(this, tr(_captionKey),
        dialogFolders.startFolder(_field->text(), true), QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return;
    dialogFolders.remember(dir, true);
    _field->setText(dir);
}

void MainForm::btnBatchClearbgSelSrcPathClicked()
{
    chooseBatchFolder(edt_batchclearbg_srcpath, "select_source_directory");
}

void MainForm::btnBatchClearbgSelTarPathClicked()
{
    chooseBatchFolder(edt_batchclearbg_tarpath, "select_save_directory");
}

std::pair<bool, RemoveBgParams> MainForm::checkBatchClearbgWork()
{
    RemoveBgParams params;
    params.machine_code = machineCode;
    params.token = token;

    const auto refuse = [&](const char *key, QWidget *focus) {
        showRefusal(key, focus);
        return std::make_pair(false, params);
    };

    params.srcpath = edt_batchclearbg_srcpath->text().trimmed();
    params.tarpath = edt_batchclearbg_tarpath->text().trimmed();
    if (params.srcpath.isEmpty())
        return refuse("select_picture_directory", nullptr);
    if (params.tarpath.isEmpty())
        return refuse("select_save_directory", nullptr);
    if (realPath(params.srcpath) == realPath(params.tarpath))
        return refuse("picture_source_target_directory_same", edt_batchclearbg_tarpath);
    if (cb_batchclearbg_tarformat->currentIndex() < 0)
        return refuse("select_save_format", cb_batchclearbg_tarformat);
    params.tarformat = cb_batchclearbg_tarformat->currentText().toUpper();

    if (const SizeFillRefusal refusal = readSizeAndFill(params, rb_batchclearbg_tar_customsize,
            spb_batchclearbg_tar_sizeratio, spb_batchclearbg_tar_width, spb_batchclearbg_tar_height,
            cb_batchclearbg_bgmode, bgcolor2);
        refusal.key)
        return refuse(refusal.key, refusal.focus);
    return { true, params };
}

void MainForm::btnBatchClearbgWorkClicked()
{
    auto [ok, params] = checkBatchClearbgWork();
    if (!ok)
        return;

    showWorking(tab_item_batchclearbg, prb_batchpic_work, btn_batchclearbg_work, pbbThread);
    tokenStep(params, true);
}

void MainForm::startBatchClearbgJob(const RemoveBgParams &_params)
{
    // The click's ticker ends only after the worker has reported (batchClearbgFinish stops it),
    // so the worker never writes a dead ticker's hint.
    auto *worker = new BatchClearbgThread(api_url_removebg, _params, pbbThread, srcPicFormats);
    connect(worker, &BatchClearbgThread::finished_signal, this, &MainForm::batchClearbgFinish);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    bpcThread = worker;
    worker->start();
}

void MainForm::batchClearbgFinish(bool _ok, int _code, int _succeedCount, const QString &_err)
{
    Q_UNUSED(_err)
    if (pbbThread)
        pbbThread->stop();
    showIdle(tab_item_batchclearbg, btn_batchclearbg_work, tr("btn_batchclearbg_work"));

    // The count's text brings its own leading blank, on which the success box relies (it puts
    // the text right after the number); the failure box sets one blank itself, so it drops the
    // text's own and never shows two.
    const QString done = tr("numeric_file_succeed");
    UDialog dialog;
    if (_ok) {
        dialog.showMessage(
            tr("mesbox_btn_ok"), tr("mesbox_title_hint"), QString::number(_succeedCount) + done);
    } else {
        if (_code == 403)
            token.reset();
        dialog.showError(tr("mesbox_btn_ok"), tr("mesbox_title_hint"),
            QString::number(_succeedCount) + QLatin1Char(' ') + withoutLeadingSpace(done)
                + QStringLiteral("。") + apiRemoveBgCodeText(_code));
    }
    prb_batchpic_work->setVisible(false);
}

void MainForm::batchClearbgStop(const QString &_err)
{
    // No job took the click's ticker over: it ends, and the window forgets it.
    if (ProgressThread *ticker = std::exchange(pbbThread, nullptr))
        ticker->stop();
    prb_batchpic_work->setVisible(false);
    showIdle(tab_item_batchclearbg, btn_batchclearbg_work, tr("btn_batchclearbg_work"));
    if (!_err.isEmpty())
        UDialog().showError(tr("mesbox_btn_ok"), tr("mesbox_title_hint"), _err);
}
