// The tool's only window: builds the layout, holds the settings and runs the two jobs.
#pragma once

#include "app/dialogfolders.h"
#include "ui_mainwindow.h"
#include "ulibrary/zovavar.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <utility>

class QTranslator;
class ProgressThread;
class GetTokenThread;
class OneClearbgThread;
class BatchClearbgThread;

// The tool's name: the window's title in every language.
constexpr char TOOL_NAME[] = "remove background";

class MainForm final : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainForm)

public:
    explicit MainForm(const QString &_rootPath);
    ~MainForm() override;

    void loadLanguage(const QString &lang);
    void translateUi();
    void getMachineCode();
    void setApiUrl(const QString &_apiDomain);
    bool isSrcPicValid(const QString &_srcPic);
    std::pair<bool, RemoveBgParams> checkOneClearbgWork();
    std::pair<bool, RemoveBgParams> checkBatchClearbgWork();
    QString apiRemoveBgCodeText(int _code);

    // Starts the tab's job once a token is held: at once when one is, otherwise when the token
    // request has answered. Both tabs share one request at a time; a failed request ends each
    // waiting tab through its stop routine. The window stays responsive meanwhile.
    void tokenStep(const RemoveBgParams &_params, bool _batchTab);

    QString machineCode;
    std::optional<QString> token;
    QString rootPath;
    QString langPath;
    QString lang;
    QTranslator *trans = nullptr;
    QString langFile;
    QTranslator *qtTrans = nullptr;
    QString api_url_removebg;
    QString api_url_gettoken;
    QStringList srcPicFormats;
    QStringList tarPicFormats;
    RgbaColor bgcolor1 { 255, 255, 255, 255 };
    RgbaColor bgcolor2 { 255, 255, 255, 255 };
    int onePicWidth = 0;
    int onePicHeight = 0;

    // The record the running token request writes; read once its worker has ended.
    TokenResult tokenResult;

    // The latest thread of each kind. A replaced thread deletes itself once it has ended.
    QPointer<GetTokenThread> getTokenThread;
    QPointer<ProgressThread> pboThread;
    QPointer<OneClearbgThread> opcThread;
    QPointer<ProgressThread> pbbThread;
    QPointer<BatchClearbgThread> bpcThread;

public Q_SLOTS:
    void edtOneClearbgSrcPicEditingFinished();
    void spbOneClearbgTarSizeRatioChanged();
    void spbBatchClearbgTarSizeRatioIndexChanged();
    void rbOneClearbgTarAutoSizeToggled();
    void rbOneClearbgTarCustomSizeToggled();
    void rbBatchClearbgTarCustomSizeToggled();
    void rbBatchClearbgTarAutoSizeToggled();
    void btnOneClearbgSelSrcPathClicked();
    void btnOneClearbgSelTarPathClicked();
    void btnOneClearbgWorkClicked();
    void oneClearbgFinish(bool _ok, int _code, const QString &_picFile, const QString &_err);
    void oneClearbgStop(const QString &_err = QString());
    void btnBatchClearbgSelSrcPathClicked();
    void btnBatchClearbgSelTarPathClicked();
    void btnBatchClearbgWorkClicked();
    void btnBatchClearbgColorClicked();
    void btnOneClearbgColorClicked();
    void btnConfigSaveClicked();
    void cbOneClearBgBgmodeIndexChanged();
    void cbBatchClearBgBgmodeIndexChanged();
    void batchClearbgFinish(bool _ok, int _code, int _succeedCount, const QString &_err);
    void batchClearbgStop(const QString &_err = QString());

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Why a tab's size choice cannot be used: the text key of the refusal and the field to
    // focus. No key: the choice is fine.
    struct SizeFillRefusal
    {
        const char *key = nullptr;
        QWidget *focus = nullptr;
    };
    // The error box of a refused job start, then the focus on the field to mend (if any).
    void showRefusal(const char *_key, QWidget *_focus);
    // The size and background choices of one tab, read into _params in the same way for both.
    SizeFillRefusal readSizeAndFill(RemoveBgParams &_params, const QRadioButton *_customSize,
        const QComboBox *_sizeRatio, QSpinBox *_width, QSpinBox *_height, const QComboBox *_bgmode,
        const RgbaColor &_customColor) const;

    // A tab's working state from the click on: the work button disabled and the bar shown,
    // counting the time from the click with a new ticker kept in _ticker (the wait for a token
    // included). Whatever the tab's previous ticker still sends is dropped, so the bar never
    // shows an earlier job's value. A focused work button hands its focus to the tab's _page
    // first: disabled, it would pass the focus on to the next control, which then held it for
    // the whole job (a line edit with all its text selected).
    void showWorking(
        QWidget *_page, QProgressBar *_bar, QPushButton *_work, QPointer<ProgressThread> &_ticker);
    // The tab's idle state again: the button with its own caption, enabled, and with the focus
    // back if the tab's _page still holds it. A control the user moved to meanwhile, or the
    // other tab's page during its own job, keeps it.
    void showIdle(QWidget *_page, QPushButton *_work, const QString &_caption);
    // The jobs started while no token is held, in the order of their clicks. Not empty exactly
    // while a token request runs.
    struct WaitingJob
    {
        RemoveBgParams params;
        bool batchTab = false;
    };
    QVector<WaitingJob> waitingJobs;
    // Where each file and folder chooser opens; remembers the last folder chosen.
    DialogFolders dialogFolders;
    // One batch folder chooser: the folder dialog with the translated caption, writing _field.
    void chooseBatchFolder(QLineEdit *_field, const char *_captionKey);
    // The answer of the token request: starts or ends every job that waited for it.
    void tokenArrived();
    // Aborts a running token request and waits for its worker; the waiting jobs are dropped.
    void endTokenRequest();
    void startOneClearbgJob(const RemoveBgParams &_params);
    void startBatchClearbgJob(const RemoveBgParams &_params);
};
