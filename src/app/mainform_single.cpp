// The single-picture tab: its inputs, their validation, the job and its outcome.
#include "app/batchclearbgthread.h"
#include "app/mainform.h"
#include "app/oneclearbgthread.h"

#include "ulibrary/syscomm_picture.h"
#include "ulibrary/syscomm_weburl.h"
#include "ulibrary/threads.h"
#include "ulibrary/udialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace {

// The extension of a path or address text, upper case and without the dot: the part after
// the last "." of the last segment; empty when the segment has no dot but leading ones.
QString upperExtension(const QString &path)
{
    const int slash
        = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString segment = path.mid(slash + 1);
    const int dot = segment.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    int leadingDots = 0;
    while (leadingDots < segment.size() && segment.at(leadingDots) == QLatin1Char('.'))
        ++leadingDots;
    if (dot < leadingDots)
        return QString();
    return segment.mid(dot + 1).toUpper();
}

} // namespace

bool MainForm::isSrcPicValid(const QString &_srcPic)
{
    if (!QFileInfo(_srcPic).isFile())
        return false;
    return srcPicFormats.contains(upperExtension(_srcPic));
}

// Both source slots read the chosen picture's size into the size fields. Only the header is
// read, so every accepted format gives its size without being decoded.
static void readOnePicSize(MainForm &form, const QString &path)
{
    const std::optional<QSize> size = syscomm::pictureSize(path);
    if (!size) {
        UDialog().showMessage(MainForm::tr("mesbox_btn_ok"), MainForm::tr("mesbox_title_hint"),
            MainForm::tr("openfile_not_supported"));
        return;
    }
    form.onePicWidth = size->width();
    form.onePicHeight = size->height();
    form.spb_oneclearbg_tar_width->setValue(form.onePicWidth);
    form.spb_oneclearbg_tar_height->setValue(form.onePicHeight);
}

void MainForm::edtOneClearbgSrcPicEditingFinished()
{
    const QString srcPic = edt_oneclearbg_srcpic->text().trimmed();
    if (isSrcPicValid(srcPic))
        readOnePicSize(*this, srcPic);
}

void MainForm::btnOneClearbgSelSrcPathClicked()
{
    QStringList filters { tr("filefilter_all_file") + QStringLiteral(" (*.*)") };
    for (const QString &format : srcPicFormats)
        filters << QStringLiteral("%1 (*.%2)").arg(format, format.toLower());
    const QString file = QFileDialog::getOpenFileName(
        this, tr("filedialog_title_selectfile"), QString(), filters.join(QStringLiteral(";;")));
    if (file.isEmpty())
        return;
    if (!isSrcPicValid(file)) {
        UDialog().showMessage(
            tr("mesbox_btn_ok"), tr("mesbox_title_hint"), tr("openfile_not_supported"));
        return;
    }
    edt_oneclearbg_srcpic->setText(file);
    readOnePicSize(*this, file);
}

// The extension that a save filter such as "PNG (*.png)" writes, lower case.
static QString saveFilterSuffix(const QString &filter)
{
    const int start = filter.indexOf(QLatin1String("(*."));
    const int end = filter.indexOf(QLatin1Char(')'), start);
    if (start < 0 || end < 0)
        return QString();
    return filter.mid(start + 3, end - start - 3).toLower();
}

void MainForm::btnOneClearbgSelTarPathClicked()
{
    QFileDialog dialog(this, QStringLiteral("save"), QString(),
        QStringLiteral(
            "PNG (*.png);;JPG (*.jpg);;JPEG (*.jpeg);;BMP (*.bmp);;WEBP (*.webp);;ICO (*.ico)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets the selected filter's, as the Windows dialog
    // does; the dialog adds it before it asks whether to replace an existing file.
    dialog.setDefaultSuffix(saveFilterSuffix(dialog.selectedNameFilter()));
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
        [&dialog](const QString &filter) { dialog.setDefaultSuffix(saveFilterSuffix(filter)); });
    // Cancelling keeps the target the user chose before.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    edt_oneclearbg_tarpic->setText(dialog.selectedFiles().constFirst());
}

std::pair<bool, RemoveBgParams> MainForm::checkOneClearbgWork()
{
    RemoveBgParams params;
    params.machine_code = machineCode;
    params.token = token;

    const auto fail = [&](const char *key, QWidget *focus) {
        UDialog().showError(tr("mesbox_btn_ok"), tr("mesbox_title_hint"), tr(key));
        if (focus)
            focus->setFocus();
        return std::make_pair(false, params);
    };

    const QString srcPic = edt_oneclearbg_srcpic->text().trimmed();
    if (srcPic.isEmpty())
        return fail("select_local_net_picture", edt_oneclearbg_srcpic);
    if (syscomm::isWebUrl(srcPic)) {
        params.isremote = true;
    } else {
        if (!QFileInfo(srcPic).isFile())
            return fail("clear_background_picture_invalid", nullptr);
        if (!srcPicFormats.contains(upperExtension(srcPic)))
            return fail("source_picture_not_support", nullptr);
    }
    params.srcpic = srcPic;
    params.srcformat = upperExtension(srcPic);

    const QString tarPic = edt_oneclearbg_tarpic->text().trimmed();
    if (tarPic.isEmpty())
        return fail("select_save_directory", nullptr);
    if (!tarPicFormats.contains(upperExtension(tarPic)))
        return fail("target_picture_not_support", nullptr);
    params.tarpic = tarPic;
    params.tarformat = upperExtension(tarPic);

    if (rb_oneclearbg_tar_customsize->isChecked()) {
        const int mode = spb_oneclearbg_tar_sizeratio->currentIndex();
        if ((mode == 0 || mode == 2) && spb_oneclearbg_tar_width->value() <= 0)
            return fail("picture_width_invalid", spb_oneclearbg_tar_width);
        if ((mode == 1 || mode == 2) && spb_oneclearbg_tar_height->value() <= 0)
            return fail("picture_height_invalid", spb_oneclearbg_tar_height);
        params.isresize = true;
        params.size_w = spb_oneclearbg_tar_width->value();
        params.size_h = spb_oneclearbg_tar_height->value();
        params.size_ratio = mode;
    }

    switch (cb_oneclearbg_bgmode->currentIndex()) {
    case 1:
        params.bgcolor = RgbaColor { 255, 255, 255, 255 };
        break;
    case 2:
        params.bgcolor = bgcolor1;
        break;
    default:
        break;
    }
    return { true, params };
}

void MainForm::btnOneClearbgWorkClicked()
{
    auto [ok, params] = checkOneClearbgWork();
    if (!ok)
        return;

    prb_onepic_work->setValue(0);
    prb_onepic_work->show();
    btn_oneclearbg_work->setEnabled(false);
    btn_oneclearbg_work->setText(tr("clear_background_working"));

    if (!tokenStep(params, false))
        return;

    // The previous ticker and worker are not touched: each deletes itself once its thread ends.
    pboThread = new ProgressThread(tr("second"));
    // Owned by the window as well: a replaced ticker still in its last pass when the window
    // goes away is stopped and waited for by its destructor instead of outliving the process.
    pboThread->setParent(this);
    connect(pboThread, &ProgressThread::progress_signal, prb_onepic_work, &QProgressBar::setValue);
    connect(pboThread, &ProgressThread::time_signal, prb_onepic_work, &QProgressBar::setFormat);
    connect(pboThread, &QThread::finished, pboThread, &QObject::deleteLater);
    pboThread->start();

    opcThread = new OneClearbgThread(api_url_removebg, params);
    connect(opcThread, &OneClearbgThread::finished_signal, this, &MainForm::oneClearbgFinish);
    connect(opcThread, &QThread::finished, opcThread, &QObject::deleteLater);
    opcThread->start();
}

void MainForm::oneClearbgFinish(bool _ok, int _code, const QString &, const QString &)
{
    if (pboThread)
        pboThread->stop();
    btn_oneclearbg_work->setText(tr("btn_oneclearbg_work"));
    btn_oneclearbg_work->setEnabled(true);

    UDialog dialog;
    if (_ok) {
        dialog.showMessage(
            tr("mesbox_btn_ok"), tr("mesbox_title_hint"), tr("one_clear_background_finish"));
    } else {
        if (_code == 403)
            token.reset();
        dialog.showError(tr("mesbox_btn_ok"), tr("mesbox_title_hint"), apiRemoveBgCodeText(_code));
    }
    prb_onepic_work->hide();
}

void MainForm::oneClearbgStop(const QString &_err)
{
    prb_onepic_work->hide();
    btn_oneclearbg_work->setText(tr("btn_oneclearbg_work"));
    btn_oneclearbg_work->setEnabled(true);
    if (!_err.isEmpty())
        UDialog().showError(tr("mesbox_btn_ok"), tr("mesbox_title_hint"), _err);
}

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

void MainForm::closeEvent(QCloseEvent *event)
{
    // Closing ends every running job in order: the workers' transfers abort once interruption
    // is requested, the tickers stop, and the window waits for all of them, so the process
    // never ends with a thread still running and never shows a job's outcome after closing.
    const QList<QThread *> workers { opcThread.data(), bpcThread.data() };
    const QList<ProgressThread *> tickers { pboThread.data(), pbbThread.data() };
    for (QThread *worker : workers) {
        if (!worker)
            continue;
        disconnect(worker, nullptr, this, nullptr);
        worker->requestInterruption();
    }
    for (ProgressThread *ticker : tickers) {
        if (ticker)
            ticker->stop();
    }
    for (QThread *worker : workers) {
        if (worker)
            worker->wait();
    }
    for (ProgressThread *ticker : tickers) {
        if (ticker)
            ticker->wait();
    }
    // An outcome that was already on its way to the window is dropped with it.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    event->accept();
    QMainWindow::closeEvent(event);
}
