// Building the main window: settings read at start, languages, start values and wiring.
#include "app/mainform.h"

#include "app/batchclearbgthread.h"
#include "app/gettokenthread.h"
#include "app/oneclearbgthread.h"
#include "app/platformlook.h"
#include "app/windowplacement.h"
#include "ulibrary/define.h"
#include "ulibrary/syscomm_identity.h"
#include "ulibrary/syscomm_settings.h"
#include "ulibrary/threads.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

#include <exception>

MainForm::MainForm(const QString &_rootPath)
    : QMainWindow(nullptr)
{
    setupUi(this);
    applyPlatformLook();

    getMachineCode();
    token.reset();
    rootPath = _rootPath;

    // Normalise, then make sure the folder ends with exactly one separator so that a
    // language name can be appended as it is.
    langPath = QDir::toNativeSeparators(
        QDir::cleanPath(QDir::fromNativeSeparators(rootPath) + QStringLiteral("/lang/11/")));
    if (!langPath.endsWith(QDir::separator()))
        langPath += QDir::separator();

    // Both keys from one read: a large settings file is parsed once, not once per key.
    const QStringList settings = syscomm::readIniKeys(CONFIGFILE, INI_SECTION_SYSTEM,
        { { INI_KEY_LANGUAGE, QStringLiteral("zh_cn") }, { INI_KEY_API, QString() } });
    lang = settings.at(0);
    QString apiDomain = settings.at(1);
    edt_config_api_url->setText(apiDomain);
    if (apiDomain.isEmpty())
        apiDomain = API_DOMAIN;
    setApiUrl(apiDomain);

    loadLanguage(lang);

    setFixedSize(590, 500);

    srcPicFormats = SRC_PIC_FORMATS;
    tarPicFormats = TAR_PIC_FORMATS;
    bgcolor1 = RgbaColor { 255, 255, 255, 255 };
    bgcolor2 = RgbaColor { 255, 255, 255, 255 };
    onePicWidth = 0;
    onePicHeight = 0;

    tab_clearbg->setCurrentIndex(0);

    spb_oneclearbg_tar_width->setValue(0);
    spb_oneclearbg_tar_height->setValue(0);
    spb_batchclearbg_tar_width->setValue(0);

    rb_oneclearbg_tar_autosize->setChecked(true);
    spb_oneclearbg_tar_width->setEnabled(false);
    spb_oneclearbg_tar_height->setEnabled(false);
    spb_oneclearbg_tar_sizeratio->setEnabled(false);

    rb_batchclearbg_tar_autosize->setChecked(true);
    spb_batchclearbg_tar_width->setEnabled(false);
    spb_batchclearbg_tar_height->setEnabled(false);
    spb_batchclearbg_tar_sizeratio->setEnabled(false);

    edt_batchclearbg_srcpath->setReadOnly(true);
    edt_batchclearbg_tarpath->setReadOnly(true);

    // Connected only now, after every start value above, so that building the window runs
    // none of the handlers.
    connect(edt_oneclearbg_srcpic, &QLineEdit::editingFinished, this,
        &MainForm::edtOneClearbgSrcPicEditingFinished);
    connect(spb_oneclearbg_tar_sizeratio, &QComboBox::currentIndexChanged, this,
        &MainForm::spbOneClearbgTarSizeRatioChanged);
    connect(spb_batchclearbg_tar_sizeratio, &QComboBox::currentIndexChanged, this,
        &MainForm::spbBatchClearbgTarSizeRatioIndexChanged);
    connect(rb_oneclearbg_tar_autosize, &QRadioButton::toggled, this,
        &MainForm::rbOneClearbgTarAutoSizeToggled);
    connect(rb_oneclearbg_tar_customsize, &QRadioButton::toggled, this,
        &MainForm::rbOneClearbgTarCustomSizeToggled);
    // The batch pair is wired crosswise; both run on every change of the exclusive pair,
    // and the handlers are written for exactly this wiring.
    connect(rb_batchclearbg_tar_autosize, &QRadioButton::toggled, this,
        &MainForm::rbBatchClearbgTarCustomSizeToggled);
    connect(rb_batchclearbg_tar_customsize, &QRadioButton::toggled, this,
        &MainForm::rbBatchClearbgTarAutoSizeToggled);
    connect(btn_oneclearbg_selsrcpath, &QToolButton::clicked, this,
        &MainForm::btnOneClearbgSelSrcPathClicked);
    connect(btn_oneclearbg_seltarpath, &QToolButton::clicked, this,
        &MainForm::btnOneClearbgSelTarPathClicked);
    connect(btn_oneclearbg_work, &QPushButton::clicked, this, &MainForm::btnOneClearbgWorkClicked);
    connect(btn_batchclearbg_selsrcpath, &QToolButton::clicked, this,
        &MainForm::btnBatchClearbgSelSrcPathClicked);
    connect(btn_batchclearbg_seltarpath, &QToolButton::clicked, this,
        &MainForm::btnBatchClearbgSelTarPathClicked);
    connect(
        btn_batchclearbg_work, &QPushButton::clicked, this, &MainForm::btnBatchClearbgWorkClicked);
    connect(btn_batchclearbg_bgcolor, &QPushButton::clicked, this,
        &MainForm::btnBatchClearbgColorClicked);
    connect(
        btn_oneclearbg_bgcolor, &QPushButton::clicked, this, &MainForm::btnOneClearbgColorClicked);
    connect(btn_config_save, &QToolButton::clicked, this, &MainForm::btnConfigSaveClicked);
    connect(cb_oneclearbg_bgmode, &QComboBox::currentIndexChanged, this,
        &MainForm::cbOneClearBgBgmodeIndexChanged);
    connect(cb_batchclearbg_bgmode, &QComboBox::currentIndexChanged, this,
        &MainForm::cbBatchClearBgBgmodeIndexChanged);

    btn_oneclearbg_bgcolor->setVisible(false);
    btn_batchclearbg_bgcolor->setVisible(false);
    edt_oneclearbg_tarpic->setReadOnly(true);

    cb_batchclearbg_tarformat->clear();
    cb_batchclearbg_tarformat->addItems(tarPicFormats);

    prb_onepic_work->setVisible(false);
    prb_onepic_work->setGeometry(9, 430, 560, 23);
    prb_batchpic_work->setVisible(false);
    prb_batchpic_work->setGeometry(9, 430, 560, 23);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(centredPosition(screen->geometry().size(), size()));
}

MainForm::~MainForm()
{
    // The token worker writes into this window's record: it must end first.
    endTokenRequest();
}

void MainForm::loadLanguage(const QString &lang)
{
    // Qt's own dialogs and standard buttons speak the tool's language too. English needs no
    // catalogue, and a system without Qt's Chinese one shows them in English, as before.
    if (lang == QLatin1String("zh_cn")) {
        qtTrans = new QTranslator(this);
        if (qtTrans->load(
                QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qtTrans);
    }
    // Owned by the window, which lives as long as the process; destroying it uninstalls it,
    // so a second window in the same process (as in the tests) never sees a stale language.
    trans = new QTranslator(this);
    langFile = langPath + lang + QStringLiteral(".qm");
    // A missing or broken file is no failure: the empty translator makes every key show itself.
    (void)trans->load(langFile);
    QCoreApplication::installTranslator(trans);
    translateUi();
}

void MainForm::translateUi()
{
    setWindowTitle(QLatin1String(TOOL_NAME));
    tab_clearbg->setTabText(0, tr("tab_item_oneclearbg"));
    tab_clearbg->setTabText(1, tr("tab_item_batchclearbg"));
    tab_clearbg->setTabText(2, tr("tab_item_config"));
    tab_clearbg->setTabText(3, tr("tab_item_clientservice"));

    lab_oneclearbg_step1_remark->setText(tr("lab_oneclearbg_step1_remark"));
    btn_oneclearbg_selsrcpath->setText(tr("btn_oneclearbg_selsrcpath"));
    lab_oneclearbg_step2_remark->setText(tr("lab_oneclearbg_step2_remark"));
    btn_oneclearbg_seltarpath->setText(tr("btn_oneclearbg_seltarpath"));
    lab_oneclearbg_step3_remark->setText(tr("lab_oneclearbg_step3_remark"));
    rb_oneclearbg_tar_autosize->setText(tr("rb_oneclearbg_tar_autosize"));
    rb_oneclearbg_tar_customsize->setText(tr("rb_oneclearbg_tar_customsize"));
    spb_oneclearbg_tar_sizeratio->clear();
    spb_oneclearbg_tar_sizeratio->addItem(tr("tar_customsize_width_ratio"));
    spb_oneclearbg_tar_sizeratio->addItem(tr("tar_customsize_height_ratio"));
    spb_oneclearbg_tar_sizeratio->addItem(tr("tar_customsize_set_size"));
    lab_oneclearbg_tar_width->setText(tr("lab_oneclearbg_tar_width"));
    lab_oneclearbg_tar_height->setText(tr("lab_oneclearbg_tar_height"));
    lab_oneclearbg_step4_remark->setText(tr("lab_oneclearbg_step4_remark"));
    cb_oneclearbg_bgmode->clear();
    cb_oneclearbg_bgmode->addItem(tr("background_color_transparent"));
    cb_oneclearbg_bgmode->addItem(tr("background_color_white"));
    cb_oneclearbg_bgmode->addItem(tr("background_color_customize"));
    btn_oneclearbg_work->setText(tr("btn_oneclearbg_work"));

    lab_batchclearbg_step1_remark->setText(tr("lab_batchclearbg_step1_remark"));
    btn_batchclearbg_selsrcpath->setText(tr("btn_batchclearbg_selsrcpath"));
    lab_batchclearbg_step2_remark->setText(tr("lab_batchclearbg_step2_remark"));
    btn_batchclearbg_seltarpath->setText(tr("btn_batchclearbg_seltarpath"));
    lab_batchclearbg_step3_remark->setText(tr("lab_batchclearbg_step3_remark"));
    lab_batchclearbg_step4_remark->setText(tr("lab_batchclearbg_step4_remark"));
    rb_batchclearbg_tar_autosize->setText(tr("rb_batchclearbg_tar_autosize"));
    rb_batchclearbg_tar_customsize->setText(tr("rb_batchclearbg_tar_customsize"));
    spb_batchclearbg_tar_sizeratio->clear();
    spb_batchclearbg_tar_sizeratio->addItem(tr("tar_customsize_width_ratio"));
    spb_batchclearbg_tar_sizeratio->addItem(tr("tar_customsize_height_ratio"));
    spb_batchclearbg_tar_sizeratio->addItem(tr("tar_customsize_set_size"));
    lab_batchclearbg_tar_width->setText(tr("lab_batchclearbg_tar_width"));
    lab_batchclearbg_tar_height->setText(tr("lab_batchclearbg_tar_height"));
    lab_batchclearbg_step5_remark->setText(tr("lab_batchclearbg_step5_remark"));
    cb_batchclearbg_bgmode->clear();
    cb_batchclearbg_bgmode->addItem(tr("background_color_transparent"));
    cb_batchclearbg_bgmode->addItem(tr("background_color_white"));
    cb_batchclearbg_bgmode->addItem(tr("background_color_customize"));
    btn_batchclearbg_work->setText(tr("btn_batchclearbg_work"));

    lab_config_api->setText(tr("lab_config_api"));
    btn_config_save->setText(tr("btn_config_save"));

    txt_clientservice_contact->setText(tr("txt_clientservice_contact"));
}

void MainForm::getMachineCode()
{
    QString code;
    try {
        code = syscomm::getHardDiskSn();
    } catch (const std::exception &) {
        // The service accepts an empty machine code; an unreadable disk list should not keep
        // the tool from starting.
        code.clear();
    }
    if (!code.isEmpty()) {
        code = code.trimmed();
        code.remove(QLatin1Char('_'));
        code.remove(QLatin1Char('.'));
    }
    machineCode = code;
}

void MainForm::setApiUrl(const QString &_apiDomain)
{
    QString domain = _apiDomain;
    if (!domain.endsWith(QLatin1Char('/')))
        domain += QLatin1Char('/');
    api_url_removebg = domain + URL_REMOVEBG_PATH;
    api_url_gettoken = domain + URL_GETTOKEN_PATH;
}

void MainForm::showWorking(
    QWidget *_page, QProgressBar *_bar, QPushButton *_work, QPointer<ProgressThread> &_ticker)
{
    // Owned by the window and deleted once it has ended; a ticker still in its last pass when
    // the window goes away is stopped and waited for by its destructor instead of outliving
    // the process.
    auto *ticker = new ProgressThread(tr("second"));
    ticker->setParent(this);
    _ticker = ticker;
    // A replaced or abandoned ticker may still be in its last pass: only the tab's current one
    // reaches the bar.
    const auto current = [&_ticker, ticker] { return _ticker.data() == ticker; };
    connect(ticker, &ProgressThread::progress_signal, _bar, [_bar, current](int value) {
        if (current())
            _bar->setValue(value);
    });
    connect(ticker, &ProgressThread::time_signal, _bar, [_bar, current](const QString &text) {
        if (current())
            _bar->setFormat(text);
    });
    connect(ticker, &QThread::finished, ticker, &QObject::deleteLater);

    // The bar reads the ticker's zero from the moment it appears, before the first pass comes.
    _bar->setValue(_bar->minimum());
    _bar->setFormat(ticker->timeText(0));
    _bar->setVisible(true);
    // The page takes the focus without a focus policy of its own, so Tab and clicks never stop
    // on it; Tab from it goes on to the page's first control.
    if (focusWidget() == _work)
        _page->setFocus(Qt::OtherFocusReason);
    _work->setEnabled(false);
    _work->setText(tr("clear_background_working"));
    ticker->start();
}

void MainForm::showIdle(QWidget *_page, QPushButton *_work, const QString &_caption)
{
    _work->setText(_caption);
    _work->setEnabled(true);
    if (focusWidget() == _page)
        _work->setFocus(Qt::OtherFocusReason);
}

void MainForm::closeEvent(QCloseEvent *event)
{
    // Closing ends every running job and token request in order: the workers' transfers abort once
    // interruption is requested, the tickers stop, and the window waits for all of them, so the
    // process never ends with a thread still running and never shows a job's outcome after closing.
    const QList<QThread *> workers { getTokenThread.data(), opcThread.data(), bpcThread.data() };
    waitingJobs.clear();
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
