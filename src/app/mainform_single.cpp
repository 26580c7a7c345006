// The single-picture tab: its inputs, their validation, the job and its outcome.
#include "app/batchclearbgthread.h"
#include "app/mainform.h"
#include "app/oneclearbgthread.h"

#include "ulibrary/syscomm_file.h"
#include "ulibrary/syscomm_weburl.h"
#include "ulibrary/threads.h"
#include "ulibrary/udialog.h"
#include "ulibrary/workloader.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

// Formats are named by their extension in upper case, without the dot.
QString pictureFormat(const QString &path)
{
    // mid(1) drops the extension's first character, the dot, so "c:/a/b.png" gives "PNG", matching
    // the upper-case names in the format lists.
    return syscomm::pathExtension(path).mid(1).toUpper();
}

// One dialog filter per format, "PNG (*.png)", joined as the file dialogs expect them.
QString formatFilters(const QStringList &formats)
{
    // For {"PNG", "JPG"} this yields "PNG (*.png);;JPG (*.jpg)"; an empty list yields an empty
    // string.
    QStringList filters;
    for (const QString &format : formats)
        filters << QStringLiteral("%1 (*.%2)").arg(format, format.toLower());
    return filters.join(QStringLiteral(";;"));
}

} // namespace

bool MainForm::isSrcPicValid(const QString &_srcPic)
{
    // Folders, missing paths and web addresses all fail here, so a typed URL never reaches the
    // size reader.
    if (!QFileInfo(_srcPic).isFile())
        return false;
    // The extension is upper-cased first, so "b.Png" matches a list entry "PNG".
    return srcPicFormats.contains(pictureFormat(_srcPic));
}

// Both source slots read the chosen picture's size into the size fields. Only the header is
// read, so every accepted format gives its size without being decoded.
static void readOnePicSize(MainForm &form, const QString &path)
{
    // On failure the box is shown and onePicWidth, onePicHeight and both spin boxes keep their
    // earlier values.
    const std::optional<QSize> size = workloader::pictureSize(path);
    if (!size) {
        UDialog().showMessage(MainForm::tr("mesbox_btn_ok"), MainForm::tr("mesbox_title_hint"),
            MainForm::tr("openfile_not_supported"));
        return;
    }
    // Kept on the window because the size radio-button handlers reset the spin boxes to these
    // values.
    form.onePicWidth = size->width();
    form.onePicHeight = size->height();
    form.spb_oneclearbg_tar_width->setValue(form.onePicWidth);
    form.spb_oneclearbg_tar_height->setValue(form.onePicHeight);
}

void MainForm::edtOneClearbgSrcPicEditingFinished()
{
    // A value that is not an accepted local picture is ignored without a message, leaving the size
    // fields untouched.
    const QString srcPic = edt_oneclearbg_srcpic->text().trimmed();
    if (isSrcPicValid(srcPic))
        readOnePicSize(*this, srcPic);
}

void MainForm::btnOneClearbgSelSrcPathClicked()
{
    // The catch-all filter comes first, so the dialog opens showing every file, followed by one
    // filter per source format.
    const QString filters
        = tr("filefilter_all_file") + QStringLiteral(" (*.*);;") + formatFilters(srcPicFormats);
    const QString file = QFileDialog::getOpenFileName(this, tr("filedialog_title_selectfile"),
        dialogFolders.startFolder(edt_oneclearbg_srcpic->text(), false), filters);
    if (file.isEmpty())
        return;
    // The folder is remembered even when the picture is refused below, so the next dialog opens
    // where the user just looked.
    dialogFolders.remember(file, false);
    // A refused pick leaves the source field as it was.
    if (!isSrcPicValid(file)) {
        UDialog().showMessage(
            tr("mesbox_btn_ok"), tr("mesbox_title_hint"), tr("openfile_not_supported"));
        return;
    }
    edt_oneclearbg_srcpic->setText(file);
    readOnePicSize(*this, file);
}

void MainForm::btnOneClearbgSelTarPathClicked()
{
    const QString filterText = formatFilters(tarPicFormats);
    // Splitting the joined text gives the filters in the order of tarPicFormats, so a filter's
    // index is also its format's index.
    const QStringList filters = filterText.split(QStringLiteral(";;"));
    QFileDialog dialog(this, QStringLiteral("save"),
        dialogFolders.startFolder(edt_oneclearbg_tarpic->text(), false), filterText);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets the selected filter's, as the Windows dialog
    // does; the dialog adds it before it asks whether to replace an existing file.
    const auto followFilter = [this, &dialog, filters](const QString &filter) {
        // An unknown filter clears the default suffix instead of adding a wrong one.
        const qsizetype index = filters.indexOf(filter);
        dialog.setDefaultSuffix(index < 0 ? QString() : tarPicFormats.at(index).toLower());
    };
    // filterSelected fires only when the user changes the filter, so the filter selected at
    // opening needs its suffix set here.
    followFilter(dialog.selectedNameFilter());
    // The dialog is the connection's context, so the connection ends with the dialog; the lambda's
    // reference to it never outlives it.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);
    // Cancelling keeps the target the user chose before.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    dialogFolders.remember(dialog.selectedFiles().constFirst(), false);
    edt_oneclearbg_tarpic->setText(dialog.selectedFiles().constFirst());
}

// Checks run source, target, then size and fill; the first failure shows its box and returns false
// with the parameters only partly filled.
std::pair<bool, RemoveBgParams> MainForm::checkOneClearbgWork()
{
    RemoveBgParams params;
    params.machine_code = machineCode;
    params.token = token;

    const auto fail = [&](const char *key, QWidget *focus) {
        showRefusal(key, focus);
        return std::make_pair(false, params);
    };

    const QString srcPic = edt_oneclearbg_srcpic->text().trimmed();
    if (srcPic.isEmpty())
        return fail("select_local_net_picture", edt_oneclearbg_srcpic);
    // A web address skips the local file and format checks; its format is still read from its
    // extension below.
    if (syscomm::isWebUrl(srcPic)) {
        params.isremote = true;
    } else {
        if (!QFileInfo(srcPic).isFile())
            return fail("clear_background_picture_invalid", nullptr);
        if (!srcPicFormats.contains(pictureFormat(srcPic)))
            return fail("source_picture_not_support", nullptr);
    }
    params.srcpic = srcPic;
    params.srcformat = pictureFormat(srcPic);

    const QString tarPic = edt_oneclearbg_tarpic->text().trimmed();
    if (tarPic.isEmpty())
        return fail("select_save_directory", nullptr);
    // The target format comes only from the typed name's extension, so a name without one, or with
    // an unlisted one, is refused here.
    if (!tarPicFormats.contains(pictureFormat(tarPic)))
        return fail("target_picture_not_support", nullptr);
    params.tarpic = tarPic;
    params.tarformat = pictureFormat(tarPic);

    if (const SizeFillRefusal refusal
        = readSizeAndFill(params, rb_oneclearbg_tar_customsize, spb_oneclearbg_tar_sizeratio,
            spb_oneclearbg_tar_width, spb_oneclearbg_tar_height, cb_oneclearbg_bgmode, bgcolor1);
        refusal.key)
        return fail(refusal.key, refusal.focus);
    return { true, params };
}

void MainForm::btnOneClearbgWorkClicked()
{
    // The parameters carry the token as held at the click; tokenStep supplies it later when none
    // was held.
    auto [ok, params] = checkOneClearbgWork();
    if (!ok)
        return;

    // The bar starts before the token step, so the wait for a token shows as work in progress.
    showWorking(tab_item_oneclearbg, prb_onepic_work, btn_oneclearbg_work, pboThread);
    tokenStep(params, false);
}

void MainForm::startOneClearbgJob(const RemoveBgParams &_params)
{
    // The ticker runs since the click. The previous worker is not touched: it deletes itself
    // once its thread ends.
    opcThread = new OneClearbgThread(api_url_removebg, _params);
    connect(opcThread, &OneClearbgThread::finished_signal, this, &MainForm::oneClearbgFinish);
    connect(opcThread, &QThread::finished, opcThread, &QObject::deleteLater);
    opcThread->start();
}

void MainForm::oneClearbgFinish(bool _ok, int _code, const QString &, const QString &)
{
    // The ticker is stopped only now, after the worker has reported, matching the batch tab.
    if (pboThread)
        pboThread->stop();
    showIdle(tab_item_oneclearbg, btn_oneclearbg_work, tr("btn_oneclearbg_work"));

    UDialog dialog;
    if (_ok) {
        dialog.showMessage(
            tr("mesbox_btn_ok"), tr("mesbox_title_hint"), tr("one_clear_background_finish"));
    } else {
        // Dropping the token on a 403 makes the next click request a fresh one through tokenStep.
        if (_code == 403)
            token.reset();
        dialog.showError(tr("mesbox_btn_ok"), tr("mesbox_title_hint"), apiRemoveBgCodeText(_code));
    }
    prb_onepic_work->hide();
}

void MainForm::oneClearbgStop(const QString &_err)
{
    // No job took the click's ticker over: it ends, and the window forgets it.
    if (ProgressThread *ticker = std::exchange(pboThread, nullptr))
        ticker->stop();
    prb_onepic_work->hide();
    showIdle(tab_item_oneclearbg, btn_oneclearbg_work, tr("btn_oneclearbg_work"));
    if (!_err.isEmpty())
        UDialog().showError(tr("mesbox_btn_ok"), tr("mesbox_title_hint"), _err);
}

// Codes without their own text, for example 418, give the translated "error_code" text, a blank
// and "418".
QString MainForm::apiRemoveBgCodeText(int _code)
{
    switch (_code) {
    case 402:
        return tr("api_removebg_code_402");
    case 403:
        return tr("api_removebg_code_403");
    case 404:
        return tr("api_removebg_code_404");
    case 405:
        return tr("api_removebg_code_405");
    case 406:
        return tr("api_removebg_code_406");
    case 500:
        return tr("api_removebg_code_500");
    case 501:
        return tr("api_removebg_code_501");
    default:
        return tr("error_code") + QLatin1Char(' ') + QString::number(_code);
    }
}
