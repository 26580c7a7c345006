// Building the main window: settings read at start, languages, start values, wiring, centring.
#include "app/mainform.h"
#include "app/windowplacement.h"
#include "support/fileevents.h"
#include "support/tempworkdir.h"
#include "ulibrary/define.h"
#include "ulibrary/syscomm_identity.h"

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QtTest>

#include <functional>
#include <memory>

#include <sys/inotify.h>

namespace {

// Returns the process's current directory in native separators with exactly one trailing
// separator, the form of root that MainForm takes. For example, /tmp/w becomes /tmp/w/, while a
// root that already ends in a separator, such as /, is left as it is.
QString currentRoot()
{
    QString root = QDir::toNativeSeparators(QDir::currentPath());
    if (!root.endsWith(QDir::separator()))
        root += QDir::separator();
    return root;
}

// Puts a compiled translation for lang into the lang/11 folder of dir, which is where the window
// looks for it. QFile::copy does not overwrite an existing file, so each language can be installed
// only once per directory. A failed QVERIFY here ends only this helper, but the calling test is
// still marked as failed.
void installQm(const TempWorkDir &dir, const QString &lang)
{
    // mkpath creates every missing folder in the chain and also succeeds when the folder already
    // exists, so installing two languages into one directory works.
    QDir().mkpath(dir.filePath(QStringLiteral("lang/11")));
    const QString target = dir.filePath(QStringLiteral("lang/11/") + lang + QStringLiteral(".qm"));
    QVERIFY(QFile::copy(QStringLiteral(QM_DIR "/") + lang + QStringLiteral(".qm"), target));
}

// Collects a combo box's item texts in index order, so a whole list of captions can be compared in
// one QCOMPARE. An empty box yields an empty list.
QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

} // namespace

// QtTest runs each private slot as a test function. A slot whose name ends in _data supplies the
// rows for the slot of the same name without that ending.
class TstMainForm final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With no system.ini in the working folder, the window must fall back to zh_cn, an empty
    // address field, the built-in API addresses and no token. The zh_cn translation installed here
    // must still be loaded.
    void withoutSettingsFile()
    {
        TempWorkDir dir;
        installQm(dir, QStringLiteral("zh_cn"));
        const QString root = currentRoot();
        // The constructor alone must do the whole start, since nothing else is called before the
        // checks: reading settings, loading the translation and wiring the signals.
        MainForm w(root);

        QCOMPARE(w.rootPath, root);
        // The language folder is derived from the root as root, then lang, a separator, 11 and a
        // separator. So root /w/ gives /w/lang/11/.
        QCOMPARE(w.langPath,
            root + QStringLiteral("lang") + QDir::separator() + QStringLiteral("11")
                + QDir::separator());
        QCOMPARE(w.lang, QStringLiteral("zh_cn"));
        QCOMPARE(w.langFile, w.langPath + QStringLiteral("zh_cn.qm"));
        QVERIFY(w.edt_config_api_url->text().isEmpty());
        // With the address field empty, each request address is API_DOMAIN joined with its fixed
        // path.
        QCOMPARE(w.api_url_gettoken, API_DOMAIN + URL_GETTOKEN_PATH);
        QCOMPARE(w.api_url_removebg, API_DOMAIN + URL_REMOVEBG_PATH);
        // token is an optional, and the start must leave it unset.
        QVERIFY(!w.token.has_value());

        // Chinese captions from the translation file; the title is never translated.
        QCOMPARE(w.windowTitle(), QStringLiteral("remove background"));
        QCOMPARE(w.tab_clearbg->tabText(0), QStringLiteral("单张图片"));
        QCOMPARE(w.tab_clearbg->tabText(3), QStringLiteral("客服"));
        QCOMPARE(w.lab_config_api->text(), QStringLiteral("接口地址\uFF1A"));
        QCOMPARE(itemTexts(w.cb_batchclearbg_bgmode),
            (QStringList { "背景透明", "背景白色", "自定义" }));
        // tr on the window goes through the same loaded translation as the widget captions, so
        // message box texts come out translated too.
        QCOMPARE(w.tr("mesbox_title_hint"), QStringLiteral("提示"));
    }

    // Each row pairs a root with the language folder expected from it. The second row shows the
    // root being cleaned first: /work//a/../ collapses to /work/, which gives /work/lang/11/. The
    // filesystem root / gives /lang/11/ with no doubled separator.
    void rootPathIsNormalisedIntoLangPath_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("langPath");
        const QString s = QDir::separator();
        QTest::newRow("plain") << s + "work" + s << s + "work" + s + "lang" + s + "11" + s;
        QTest::newRow("doubled and dotted")
            << s + "work" + s + s + "a" + s + ".." + s << s + "work" + s + "lang" + s + "11" + s;
        QTest::newRow("filesystem root") << s << s + "lang" + s + "11" + s;
    }
    // No translation is installed here, so these rows show that langFile is built from the
    // language name alone, whether or not the .qm file exists.
    void rootPathIsNormalisedIntoLangPath()
    {
        QFETCH(QString, root);
        QFETCH(QString, langPath);
        TempWorkDir dir;
        MainForm w(root);
        QCOMPARE(w.langPath, langPath);
        QCOMPARE(w.langFile, langPath + QStringLiteral("zh_cn.qm"));
    }

    // Without a translation file, tr returns its source text, and the source texts are keys. So
    // every caption, tab text and combo item shows its key; only the title is a literal.
    void missingTranslationShowsKeys()
    {
        TempWorkDir dir; // no lang folder at all
        MainForm w(currentRoot());

        QCOMPARE(w.windowTitle(), QStringLiteral("remove background"));
        QCOMPARE(
            w.lab_oneclearbg_step1_remark->text(), QStringLiteral("lab_oneclearbg_step1_remark"));
        QCOMPARE(w.btn_batchclearbg_work->text(), QStringLiteral("btn_batchclearbg_work"));
        QCOMPARE(w.tab_clearbg->tabText(2), QStringLiteral("tab_item_config"));
        QCOMPARE(w.txt_clientservice_contact->toPlainText(),
            QStringLiteral("txt_clientservice_contact"));
        // The three keys fix the item order of this box: width ratio first, then height ratio,
        // then set size.
        QCOMPARE(itemTexts(w.spb_oneclearbg_tar_sizeratio),
            (QStringList { "tar_customsize_width_ratio", "tar_customsize_height_ratio",
                "tar_customsize_set_size" }));
        QCOMPARE(itemTexts(w.cb_oneclearbg_bgmode),
            (QStringList { "background_color_transparent", "background_color_white",
                "background_color_customize" }));
        QCOMPARE(w.tr("mesbox_btn_ok"), QStringLiteral("mesbox_btn_ok"));
    }

    // Checks the state the constructor leaves before any user action. zh_cn is installed so that
    // the captions are real translations rather than keys.
    void startValues()
    {
        TempWorkDir dir;
        installQm(dir, QStringLiteral("zh_cn"));
        MainForm w(currentRoot());

        // Equal minimum and maximum sizes fix the window at 590 by 500, and the centring tests
        // below use that same size.
        QCOMPARE(w.minimumSize(), QSize(590, 500));
        QCOMPARE(w.maximumSize(), QSize(590, 500));
        QCOMPARE(w.tab_clearbg->currentIndex(), 0);

        QCOMPARE(w.srcPicFormats,
            (QStringList { "JPG", "JPEG", "PNG", "BMP", "WEBP", "ICO", "TGA", "TIFF", "AVIF" }));
        QCOMPARE(w.tarPicFormats, (QStringList { "PNG", "JPG", "JPEG", "BMP", "WEBP", "ICO" }));
        // Both background colours start as opaque white, with 255 in each of the four channels.
        for (const RgbaColor &c : { w.bgcolor1, w.bgcolor2 }) {
            QCOMPARE(c.red, 255);
            QCOMPARE(c.green, 255);
            QCOMPARE(c.blue, 255);
            QCOMPARE(c.alpha, 255);
        }
        QCOMPARE(w.onePicWidth, 0);
        QCOMPARE(w.onePicHeight, 0);

        // Only the single source picture field accepts typing, matching its step 1 caption, which
        // allows entering a web picture address. The other three path fields must be read-only.
        QVERIFY(!w.edt_oneclearbg_srcpic->isReadOnly());
        QVERIFY(w.edt_oneclearbg_srcpic->text().isEmpty());
        for (QLineEdit *e :
            { w.edt_oneclearbg_tarpic, w.edt_batchclearbg_srcpath, w.edt_batchclearbg_tarpath }) {
            QVERIFY2(e->isReadOnly(), qPrintable(e->objectName()));
            QVERIFY(e->text().isEmpty());
        }

        // Auto size is the checked mode on both tabs. The custom width and height boxes therefore
        // start at 0 and disabled.
        QVERIFY(w.rb_oneclearbg_tar_autosize->isChecked());
        QVERIFY(!w.rb_oneclearbg_tar_customsize->isChecked());
        QVERIFY(w.rb_batchclearbg_tar_autosize->isChecked());
        QVERIFY(!w.rb_batchclearbg_tar_customsize->isChecked());
        for (QSpinBox *s : { w.spb_oneclearbg_tar_width, w.spb_oneclearbg_tar_height,
                 w.spb_batchclearbg_tar_width, w.spb_batchclearbg_tar_height }) {
            QCOMPARE(s->value(), 0);
            QVERIFY2(!s->isEnabled(), qPrintable(s->objectName()));
        }
        // The ratio boxes start disabled as well, each holding its three choices with the first
        // one selected.
        for (QComboBox *c : { w.spb_oneclearbg_tar_sizeratio, w.spb_batchclearbg_tar_sizeratio }) {
            QVERIFY(!c->isEnabled());
            QCOMPARE(c->count(), 3);
            QCOMPARE(c->currentIndex(), 0);
        }
        // The size-mode handlers have not run: all width and height widgets are still shown.
        for (QWidget *x : { static_cast<QWidget *>(w.lab_oneclearbg_tar_width),
                 static_cast<QWidget *>(w.lab_oneclearbg_tar_height),
                 static_cast<QWidget *>(w.spb_oneclearbg_tar_width),
                 static_cast<QWidget *>(w.spb_oneclearbg_tar_height),
                 static_cast<QWidget *>(w.lab_batchclearbg_tar_width),
                 static_cast<QWidget *>(w.lab_batchclearbg_tar_height),
                 static_cast<QWidget *>(w.spb_batchclearbg_tar_width),
                 static_cast<QWidget *>(w.spb_batchclearbg_tar_height) })
            QVERIFY2(!x->isHidden(), qPrintable(x->objectName()));

        // Background mode starts at index 0, which the captions show as a transparent background,
        // and both colour buttons start hidden.
        for (QComboBox *c : { w.cb_oneclearbg_bgmode, w.cb_batchclearbg_bgmode }) {
            QCOMPARE(c->count(), 3);
            QCOMPARE(c->currentIndex(), 0);
        }
        QVERIFY(w.btn_oneclearbg_bgcolor->isHidden());
        QVERIFY(w.btn_batchclearbg_bgcolor->isHidden());

        // Format names are never translated.
        QCOMPARE(itemTexts(w.cb_batchclearbg_tarformat),
            (QStringList { "PNG", "JPG", "JPEG", "BMP", "WEBP", "ICO" }));
        // PNG is the first target format and also the one selected at start.
        QCOMPARE(w.cb_batchclearbg_tarformat->currentText(), QStringLiteral("PNG"));

        // Both progress bars are hidden and share one geometry, but each is parented to its own
        // tab page, as the next two checks show.
        for (QProgressBar *bar : { w.prb_onepic_work, w.prb_batchpic_work }) {
            QVERIFY(bar->isHidden());
            QCOMPARE(bar->geometry(), QRect(9, 430, 560, 23));
        }
        QCOMPARE(w.prb_onepic_work->parentWidget(), w.tab_item_oneclearbg);
        QCOMPARE(w.prb_batchpic_work->parentWidget(), w.tab_item_batchclearbg);

        QVERIFY(w.txt_clientservice_contact->isReadOnly());
        // Every thread handle must still be null, so the constructor has started no worker of any
        // kind, including the token fetch.
        QVERIFY(w.getTokenThread.isNull() && w.pboThread.isNull() && w.opcThread.isNull());
        QVERIFY(w.pbbThread.isNull() && w.bpcThread.isNull());
    }

    // Each row of the wiring is there exactly once, the two batch radio buttons crosswise,
    // and nothing else of the window listens to these signals.
    void signalConnections()
    {
        TempWorkDir dir;
        MainForm w(currentRoot());
        // One expected connection: the sender and its signal in SIGNAL() string form, used for the
        // broad check, plus a lambda. The lambda disconnects the exact sender, signal, window and
        // handler, and reports whether such a connection existed.
        struct Row
        {
            QObject *sender;
            const char *signal;
            std::function<bool()> disconnectExpected;
        };
        // The lambdas capture w by reference and are only called while w is still alive in this
        // function.
        const QVector<Row> rows = {
            { w.edt_oneclearbg_srcpic, SIGNAL(editingFinished()),
                [&] {
                    return QObject::disconnect(w.edt_oneclearbg_srcpic, &QLineEdit::editingFinished,
                        &w, &MainForm::edtOneClearbgSrcPicEditingFinished);
                } },
            { w.spb_oneclearbg_tar_sizeratio, SIGNAL(currentIndexChanged(int)),
                [&] {
                    return QObject::disconnect(w.spb_oneclearbg_tar_sizeratio,
                        &QComboBox::currentIndexChanged, &w,
                        &MainForm::spbOneClearbgTarSizeRatioChanged);
                } },
            { w.spb_batchclearbg_tar_sizeratio, SIGNAL(currentIndexChanged(int)),
                [&] {
                    return QObject::disconnect(w.spb_batchclearbg_tar_sizeratio,
                        &QComboBox::currentIndexChanged, &w,
                        &MainForm::spbBatchClearbgTarSizeRatioIndexChanged);
                } },
            { w.rb_oneclearbg_tar_autosize, SIGNAL(toggled(bool)),
                [&] {
                    return QObject::disconnect(w.rb_oneclearbg_tar_autosize, &QRadioButton::toggled,
                        &w, &MainForm::rbOneClearbgTarAutoSizeToggled);
                } },
            { w.rb_oneclearbg_tar_customsize, SIGNAL(toggled(bool)),
                [&] {
                    return QObject::disconnect(w.rb_oneclearbg_tar_customsize,
                        &QRadioButton::toggled, &w, &MainForm::rbOneClearbgTarCustomSizeToggled);
                } },
            { w.rb_batchclearbg_tar_autosize, SIGNAL(toggled(bool)),
                [&] {
                    return QObject::disconnect(w.rb_batchclearbg_tar_autosize,
                        &QRadioButton::toggled, &w, &MainForm::rbBatchClearbgTarCustomSizeToggled);
                } },
            { w.rb_batchclearbg_tar_customsize, SIGNAL(toggled(bool)),
                [&] {
                    return QObject::disconnect(w.rb_batchclearbg_tar_customsize,
                        &QRadioButton::toggled, &w, &MainForm::rbBatchClearbgTarAutoSizeToggled);
                } },
            { w.btn_oneclearbg_selsrcpath, SIGNAL(clicked(bool)),
                [&] {
                    return QObject::disconnect(w.btn_oneclearbg_selsrcpath, &QToolButton::clicked,
                        &w, &MainForm::btnOneClearbgSelSrcPathClicked);
                } },
            { w.btn_oneclearbg_seltarpath, SIGNAL(clicked(bool)),
                [&] {
                    return QObject::disconnect(w.btn_oneclearbg_seltarpath, &QToolButton::clicked,
                        &w, &MainForm::btnOneClearbgSelTarPathClicked);
                } },
            { w.btn_oneclearbg_work, SIGNAL(clicked(bool)),
                [&] {
                    return QObject::disconnect(w.btn_oneclearbg_work, &QPushButton::clicked, &w,
                        &MainForm::btnOneClearbgWorkClicked);
                } },
            { w.btn_batchclearbg_selsrcpath, SIGNAL(clicked(bool)),
                [&] {
                    return QObject::disconnect(w.btn_batchclearbg_selsrcpath, &QToolButton::clicked,
                        &w, &MainForm::btnBatchClearbgSelSrcPathClicked);
                } },
            { w.btn_batchclearbg_seltarpath, SIGNAL(clicked(bool)),
                [&] {
                    return QObject::disconnect(w.btn_batchclearbg_seltarpath, &QToolButton::clicked,
                        &w, &MainForm::btnBatchClearbgSelTarPathClicked);
                } },
            { w.btn_batchclearbg_work, SIGNAL(clicked(bool)),
                [&] {
                    return QObject::disconnect(w.btn_batchclearbg_work, &QPushButton::clicked, &w,
                        &MainForm::btnBatchClearbgWorkClicked);
                } },
            { w.btn_batchclearbg_bgcolor, SIGNAL(clicked(bool)),
                [&] {
                    return QObject::disconnect(w.btn_batchclearbg_bgcolor, &QPushButton::clicked,
                        &w, &MainForm::btnBatchClearbgColorClicked);
                } },
            { w.btn_oneclearbg_bgcolor, SIGNAL(clicked(bool)),
                [&] {
                    return QObject::disconnect(w.btn_oneclearbg_bgcolor, &QPushButton::clicked, &w,
                        &MainForm::btnOneClearbgColorClicked);
                } },
            { w.btn_config_save, SIGNAL(clicked(bool)),
                [&] {
                    return QObject::disconnect(w.btn_config_save, &QToolButton::clicked, &w,
                        &MainForm::btnConfigSaveClicked);
                } },
            { w.cb_oneclearbg_bgmode, SIGNAL(currentIndexChanged(int)),
                [&] {
                    return QObject::disconnect(w.cb_oneclearbg_bgmode,
                        &QComboBox::currentIndexChanged, &w,
                        &MainForm::cbOneClearBgBgmodeIndexChanged);
                } },
            { w.cb_batchclearbg_bgmode, SIGNAL(currentIndexChanged(int)),
                [&] {
                    return QObject::disconnect(w.cb_batchclearbg_bgmode,
                        &QComboBox::currentIndexChanged, &w,
                        &MainForm::cbBatchClearBgBgmodeIndexChanged);
                } },
        };
        // The count makes a row dropped from the table show up as a failure.
        QCOMPARE(rows.size(), 18);
        for (int i = 0; i < rows.size(); ++i) {
            const Row &row = rows.at(i);
            // The first exact disconnect must succeed, which proves the connection exists. The
            // second must then find no connection of that kind left.
            QVERIFY2(
                row.disconnectExpected(), qPrintable(QStringLiteral("row %1 missing").arg(i + 1)));
            QVERIFY2(
                !row.disconnectExpected(), qPrintable(QStringLiteral("row %1 twice").arg(i + 1)));
            // Passing nullptr as the method removes every remaining connection from this signal to
            // any slot of w. A true result therefore means some other handler of the window was
            // attached.
            QVERIFY2(!QObject::disconnect(row.sender, row.signal, &w, nullptr),
                qPrintable(QStringLiteral("row %1: another handler").arg(i + 1)));
        }
        // Widgets outside the table have no handler of the window.
        for (QObject *o : { static_cast<QObject *>(w.cb_batchclearbg_tarformat),
                 static_cast<QObject *>(w.edt_config_api_url),
                 static_cast<QObject *>(w.tab_clearbg) })
            QVERIFY2(!QObject::disconnect(o, nullptr, &w, nullptr), qPrintable(o->objectName()));
    }

    void languageAndAddressFromSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("shownAddress");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("firstLabel");
        QTest::newRow("english, address without slash")
            << QByteArray("[system]\r\nlanguage = en_us\r\napi = http://127.0.0.1:9/base\r\n")
            << "en_us"
            << "http://127.0.0.1:9/base"
            << "http://127.0.0.1:9/base/"
            << "Step 1: choose a local picture or enter a web picture address";
        QTest::newRow("chinese, address with slash")
            << QByteArray("[system]\nlanguage = zh_cn\napi = http://127.0.0.1:9/x/\n") << "zh_cn"
            << "http://127.0.0.1:9/x/"
            << "http://127.0.0.1:9/x/"
            << QStringLiteral("第 1 步\uFF1A选择本机图片或者输入网络图片地址");
        QTest::newRow("empty address means the built-in one")
            << QByteArray("[system]\nlanguage = en_us\napi = \n") << "en_us" << QString()
            << API_DOMAIN << "Step 1: choose a local picture or enter a web picture address";
        QTest::newRow("other sections only")
            << QByteArray("[other]\nlanguage = en_us\napi = http://127.0.0.1:9/\n") << "zh_cn"
            << QString() << API_DOMAIN
            << QStringLiteral("第 1 步\uFF1A选择本机图片或者输入网络图片地址");
    }
    // Both translations are installed, so the chosen language, and not which file happens to
    // exist, decides what loads. The first step label shows which translation is active.
    void languageAndAddressFromSettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, lang);
        QFETCH(QString, shownAddress);
        QFETCH(QString, base);
        QFETCH(QString, firstLabel);
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("system.ini"), ini);
        installQm(dir, QStringLiteral("zh_cn"));
        installQm(dir, QStringLiteral("en_us"));
        MainForm w(currentRoot());

        QCOMPARE(w.lang, lang);
        QCOMPARE(w.langFile, w.langPath + lang + QStringLiteral(".qm"));
        QCOMPARE(w.edt_config_api_url->text(), shownAddress);
        QCOMPARE(w.api_url_gettoken, base + QStringLiteral("api/getcoken/"));
        QCOMPARE(w.api_url_removebg, base + QStringLiteral("api/reovepbg/"));
        QCOMPARE(w.lab_oneclearbg_step1_remark->text(), firstLabel);
        // The title and the format names stay untranslated in either language.
        QCOMPARE(w.windowTitle(), QStringLiteral("remove background"));
        QCOMPARE(w.cb_batchclearbg_tarformat->itemText(0), QStringLiteral("PNG"));
    }

    // Both settings of the start come from one read of the file: a large file is not parsed
    // once per key.
    void settingsFileReadOnceAtStart()
    {
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("system.ini"),
            "[system]\r\nlanguage = en_us\r\napi = http://127.0.0.1:9/\r\n");
        installQm(dir, QStringLiteral("en_us"));
        // An inotify watch with IN_OPEN on system.ini records every open of that file, whichever
        // process makes it.
        FileEvents counter(dir.filePath(QStringLiteral("system.ini")), IN_OPEN);
        QVERIFY(counter.ok());
        // The counter sees the file's own opens, this one included.
        QFile(dir.filePath(QStringLiteral("system.ini"))).open(QIODevice::ReadOnly);
        QCOMPARE(counter.count(IN_OPEN), 1);

        MainForm w(currentRoot());
        QCOMPARE(counter.count(IN_OPEN), 1);
        QCOMPARE(w.lang, QStringLiteral("en_us"));
        QCOMPARE(w.edt_config_api_url->text(), QStringLiteral("http://127.0.0.1:9/"));
    }

    void machineCodeHasNoSeparators()
    {
        TempWorkDir dir;
        MainForm w(currentRoot());
        // The expected code is derived in steps: the disk serial is trimmed, then every underscore
        // and dot is removed. A serial of " AB_1.2 " becomes "AB12".
        QString expected = syscomm::getHardDiskSn().trimmed();
        expected.remove(QLatin1Char('_'));
        expected.remove(QLatin1Char('.'));
        QCOMPARE(w.machineCode, expected);
        for (QChar c : { QLatin1Char('_'), QLatin1Char('-'), QLatin1Char('.'), QLatin1Char(':') })
            QVERIFY(!w.machineCode.contains(c));
        // Trimming again must change nothing, so no whitespace is left at either end.
        QCOMPARE(w.machineCode, w.machineCode.trimmed());
    }

    // Each position is the top-left corner of a 590 by 500 window: half the leftover space in each
    // direction, rounded down. So (1920-590)/2 = 665 and (1080-500)/2 = 290. A width of 1365
    // leaves 775, and 775/2 rounds down to 387. Negative leftovers also round down: -1 gives -1,
    // -3 gives -2, and 0 gives 0.
    void centring_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QPoint(665, 290);
        QTest::newRow("1366x768") << QSize(1366, 768) << QPoint(388, 134);
        QTest::newRow("odd width") << QSize(1365, 768) << QPoint(387, 134);
        QTest::newRow("narrower than the window") << QSize(589, 500) << QPoint(-1, 0);
        QTest::newRow("smaller both ways") << QSize(587, 497) << QPoint(-2, -2);
    }
    // centredPosition is a free function, so its arithmetic is checked here without building a
    // window.
    void centring()
    {
        QFETCH(QSize, screen);
        QFETCH(QPoint, position);
        QCOMPARE(centredPosition(screen, QSize(590, 500)), position);
    }

    // The window's position must equal centredPosition over the primary screen's full geometry and
    // the fixed 590 by 500 size. A missing primary screen ends the test at the QVERIFY, before
    // geometry is read.
    void windowIsCentredOnThePrimaryScreen()
    {
        TempWorkDir dir;
        MainForm w(currentRoot());
        const QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QCOMPARE(w.pos(), centredPosition(screen->geometry().size(), QSize(590, 500)));
    }
};

// QTEST_MAIN supplies main, creates the application object the widgets need, and runs every test
// slot in declaration order.
QTEST_MAIN(TstMainForm)
#include "tst_mainform.moc"
