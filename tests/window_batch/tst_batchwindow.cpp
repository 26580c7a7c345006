// The batch tab of the window: folder choosers, validation, and whole runs against a scripted
// service on 127.0.0.1, read through the boxes the user would see.
#include "app/batchclearbgthread.h"
#include "app/mainform.h"
#include "ulibrary/syscomm.h"

#include "support/modalwatcher.h"
#include "support/scriptedservice.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Five pictures, each in its own subfolder; failedRun expects all five output subfolders to exist
// even when only two pictures were written.
const QStringList FIVE { "f1/p.png", "f2/p.png", "f3/p.png", "f4/p.png", "f5/p.png" };

// One case of the batch tab's check; "@" stands for the working folder.
struct CheckRow
{
    // check() replaces "@" with the working path before filling the fields.
    QString src = QStringLiteral("@/in");
    QString tar = QStringLiteral("@/out");
    // With `custom` off, check() writes 77 and 88 into the spin boxes, and the parameters must
    // still report 0.
    bool custom = false;
    // Index into the size-ratio combo; the rows use 0, 1 and 2 for the cases their names call by
    // width, by height and fixed.
    int ratio = 0;
    int width = 0;
    int height = 0;
    // Index into the fill combo; set under a signal blocker in check().
    int bgmode = 0;
    QString bgcolor; // none, white or picked
    QString error; // empty: the check passes
    QString focus; // object name, empty: focus unchanged

    CheckRow &folders(const QString &source, const QString &target)
    {
        src = source;
        tar = target;
        return *this;
    }
    CheckRow &size(bool customSize, int sizeRatio, int sizeWidth, int sizeHeight)
    {
        custom = customSize;
        ratio = sizeRatio;
        width = sizeWidth;
        height = sizeHeight;
        return *this;
    }
    CheckRow &fill(int mode, const QString &colour)
    {
        bgmode = mode;
        bgcolor = colour;
        return *this;
    }
    // An empty `focused` means the focus must stay on the work button, where check() put it.
    CheckRow &fails(const QString &box, const QString &focused = {})
    {
        error = box;
        focus = focused;
        return *this;
    }
};

} // namespace

// Lets CheckRow serve as a QTest data column.
Q_DECLARE_METATYPE(CheckRow)

class TestBatchWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempWorkDir> work;
    std::unique_ptr<ScriptedService> service;
    // Declared after the service and folder it uses; cleanup() also resets them in that order
    // explicitly.
    std::unique_ptr<MainForm> form;

    // Joins with a plain "/" without cleaning, so callers can pass paths such as "in/../in/".
    QString at(const QString &rel) const { return work->path() + "/" + rel; }

    // Each file's content is its own relative name, written under "in/".
    void put(const QString &rel) { work->writeFile("in/" + rel, rel.toUtf8()); }

    void setFolders(const QString &src, const QString &tar)
    {
        form->edt_batchclearbg_srcpath->setText(src);
        form->edt_batchclearbg_tarpath->setText(tar);
    }

    void expectIdle()
    {
        QVERIFY(form->btn_batchclearbg_work->isEnabled());
        // With no translation loaded, captions and box texts are the keys themselves.
        QCOMPARE(form->btn_batchclearbg_work->text(), QString("btn_batchclearbg_work"));
        // QTRY because the bar may be hidden only after pending events run.
        QTRY_VERIFY(form->prb_batchpic_work->isHidden());
    }

    // What a click on the work button shows, up to the one box the run ends with.
    struct RunView
    {
        bool busyAfterClick = false; // button disabled with its working caption, bar shown
        bool singleTabUsable = false;
        bool barShownWithBox = false;
        bool idleWithBox = false; // button restored while the box is still open
        SeenBox box;
    };

    // The watcher's callback fires when the first modal box appears, so the bar and button state
    // are sampled while the box is open.
    RunView runBatch()
    {
        RunView view;
        ModalWatcher watcher([&](QWidget *) {
            view.barShownWithBox = !form->prb_batchpic_work->isHidden();
            view.idleWithBox = form->btn_batchclearbg_work->isEnabled()
                && form->btn_batchclearbg_work->text() == "btn_batchclearbg_work";
        });
        // mouseClick returns before the run ends, so the lines below see the state the click left
        // behind.
        QTest::mouseClick(form->btn_batchclearbg_work, Qt::LeftButton);
        view.busyAfterClick = !form->btn_batchclearbg_work->isEnabled()
            && form->btn_batchclearbg_work->text() == "clear_background_working"
            && !form->prb_batchpic_work->isHidden();
        view.singleTabUsable = form->btn_oneclearbg_work->isEnabled();
        // Waits up to 60 s; on timeout `box` stays default-constructed, and the caller's
        // comparisons on its text fail.
        if (watcher.waitForCount(1, 60000))
            view.box = watcher.seen().first();
        return view;
    }

private Q_SLOTS:
    void initTestCase() { syscomm::initLibraries(); }

    void init()
    {
        work = std::make_unique<TempWorkDir>();
        service = std::make_unique<ScriptedService>();
        // The form is given the working folder with a trailing slash as its base path.
        form = std::make_unique<MainForm>(work->path() + "/");
        form->setApiUrl(service->baseUrl());
        // Index 1 is the batch tab; the tab is selected before the window is shown.
        form->tab_clearbg->setCurrentIndex(1);
        form->show();
        QVERIFY(QDir().mkpath(at("in")));
    }

    void cleanup()
    {
        // Let the last ticker end (it deletes itself) before the window goes.
        QTRY_VERIFY_WITH_TIMEOUT(form->pbbThread.isNull(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(form->bpcThread.isNull(), 5000);
        // The form goes first, so it is never left pointing at a destroyed service or folder.
        form.reset();
        service.reset();
        work.reset();
    }

    void check_data()
    {
        QTest::addColumn<CheckRow>("row");
        const auto add = [](const char *name, const CheckRow &row) { QTest::newRow(name) << row; };
        const QString width("spb_batchclearbg_tar_width"), height("spb_batchclearbg_tar_height");
        const QString same("picture_source_target_directory_same");
        const QString tarField("edt_batchclearbg_tarpath");

        add("both empty", CheckRow().folders("", "").fails("select_picture_directory"));
        add("blank source", CheckRow().folders("   ", "@/out").fails("select_picture_directory"));
        add("target empty", CheckRow().folders("@/in", "").fails("select_save_directory"));
        // A failure on the same folder must move focus to the target field.
        add("same folder", CheckRow().folders("@/in", "@/in").fails(same, tarField));
        add("same, other spelling",
            CheckRow().folders("@/in", "@/in/../in/").fails(same, tarField));
        // "link" is the symbolic link to "in" that check() creates, so the comparison must look
        // through it.
        add("same through a link", CheckRow().folders("@/in", "@/link").fails(same, tarField));
        // Nesting either way is allowed; only the same folder is refused.
        add("target inside source", CheckRow().folders("@/in", "@/in/inner"));
        add("source inside target", CheckRow().folders("@/out/inner", "@/out"));
        // The parameters must carry the trimmed paths.
        add("padded fields", CheckRow().folders("  @/in ", " @/out  "));
        add("custom off ignores sizes", CheckRow().size(false, 2, 0, 0));
        add("by width, no width",
            CheckRow().size(true, 0, 0, 50).fails("picture_width_invalid", width));
        // Under "by width" the height is not needed, so 0 passes; likewise for width under "by
        // height".
        add("by width, no height", CheckRow().size(true, 0, 30, 0));
        add("by height, no height",
            CheckRow().size(true, 1, 40, 0).fails("picture_height_invalid", height));
        add("by height, no width", CheckRow().size(true, 1, 0, 20));
        add("fixed, neither", CheckRow().size(true, 2, 0, 0).fails("picture_width_invalid", width));
        add("fixed, no height",
            CheckRow().size(true, 2, 5, 0).fails("picture_height_invalid", height));
        add("fixed", CheckRow().size(true, 2, 5, 6));
        add("white fill", CheckRow().fill(1, "white"));
        // Expects white in the parameters: with no colour picked, the custom fill yields white.
        add("custom fill, none picked", CheckRow().fill(2, "white"));
        add("custom fill, picked", CheckRow().fill(2, "picked"));
    }

    void check()
    {
        QFETCH(CheckRow, row);
        // Copies, because replace() below changes the strings in place, and the later comparisons
        // need the replaced paths.
        QString src = row.src;
        QString tar = row.tar;
        const bool custom = row.custom;
        const int ratio = row.ratio;
        const int width = row.width;
        const int height = row.height;
        const int bgmode = row.bgmode;
        const QString error = row.error;
        const QString focus = row.focus;
        const QString bgcolor = row.bgcolor;

        for (const char *dir : { "out/inner", "in/inner" })
            QVERIFY(QDir().mkpath(at(dir)));
        // A symbolic link to "in", which is what the "same through a link" row targets.
        QVERIFY(QFile::link(at("in"), at("link")));
        setFolders(src.replace("@", work->path()), tar.replace("@", work->path()));
        form->token = QString("held");
        // Index 4 must read back as "WEBP" in the parameters.
        form->cb_batchclearbg_tarformat->setCurrentIndex(4);

        if (custom)
            form->rb_batchclearbg_tar_customsize->setChecked(true);
        // The option handlers decide what is enabled; the check must not depend on them.
        for (QWidget *w : std::initializer_list<QWidget *> { form->spb_batchclearbg_tar_width,
                 form->spb_batchclearbg_tar_height, form->spb_batchclearbg_tar_sizeratio })
            w->setEnabled(true);
        form->spb_batchclearbg_tar_sizeratio->setCurrentIndex(ratio);
        // Values the check must ignore while custom size is off.
        form->spb_batchclearbg_tar_width->setValue(custom ? width : 77);
        form->spb_batchclearbg_tar_height->setValue(custom ? height : 88);
        if (bgcolor == "picked")
            form->bgcolor2 = RgbaColor { 1, 2, 3, 255 };
        {
            // Choosing the custom fill opens the colour dialog; this test sets the colour itself.
            const QSignalBlocker block(form->cb_batchclearbg_bgmode);
            form->cb_batchclearbg_bgmode->setCurrentIndex(bgmode);
        }
        // Gives the "focus unchanged" rows a known widget to compare against.
        form->btn_batchclearbg_work->setFocus();
        QWidget *focusBefore = form->focusWidget();

        // Created before the check so the error box it raises is recorded.
        ModalWatcher watcher;
        const auto [ok, params] = form->checkBatchClearbgWork();
        QCOMPARE(ok, error.isEmpty());
        // Lets the box and any focus change settle before they are inspected.
        QTest::qWait(50);
        if (!error.isEmpty()) {
            QCOMPARE(watcher.seen().size(), 1);
            const SeenBox box = watcher.seen().first();
            QCOMPARE(box.text, error);
            QCOMPARE(box.title, QString("mesbox_title_hint"));
            QCOMPARE(box.buttonText, QString("mesbox_btn_ok"));
            QCOMPARE(box.icon, QMessageBox::Critical);
            if (focus.isEmpty())
                QCOMPARE(form->focusWidget(), focusBefore);
            else
                QCOMPARE(form->focusWidget()->objectName(), focus);
            return;
        }
        QCOMPARE(watcher.seen().size(), 0);
        QCOMPARE(params.srcpath, src.trimmed());
        QCOMPARE(params.tarpath, tar.trimmed());
        QCOMPARE(params.machine_code, form->machineCode);
        QCOMPARE(params.token, std::optional<QString>("held"));
        QCOMPARE(params.tarformat, QString("WEBP"));
        // The single-picture fields stay empty for a batch.
        QCOMPARE(params.srcformat, QString());
        QCOMPARE(params.srcpic, QString());
        QCOMPARE(params.tarpic, QString());
        QCOMPARE(params.isremote, false);
        QCOMPARE(params.isresize, custom);
        QCOMPARE(params.size_ratio, custom ? ratio : 0);
        QCOMPARE(params.size_w, custom ? width : 0);
        QCOMPARE(params.size_h, custom ? height : 0);
        if (bgcolor.isEmpty())
            QVERIFY(!params.bgcolor.has_value());
        else if (bgcolor == "white")
            QVERIFY(params.bgcolor == RgbaColor({ 255, 255, 255, 255 }));
        else
            QVERIFY(params.bgcolor == RgbaColor({ 1, 2, 3, 255 }));
    }

    void choosers_data()
    {
        QTest::addColumn<bool>("source");
        QTest::addColumn<bool>("accept");
        QTest::newRow("source chosen") << true << true;
        QTest::newRow("source cancelled") << true << false;
        QTest::newRow("target chosen") << false << true;
        QTest::newRow("target cancelled") << false << false;
    }

    void choosers()
    {
        QFETCH(bool, source);
        QFETCH(bool, accept);
        QLineEdit *field = source ? form->edt_batchclearbg_srcpath : form->edt_batchclearbg_tarpath;
        QToolButton *button
            = source ? form->btn_batchclearbg_selsrcpath : form->btn_batchclearbg_seltarpath;
        QVERIFY(QDir().mkpath(at("picked")));
        // Preset so a cancelled chooser can be told apart from an accepted one.
        field->setText("/earlier/choice");

        ModalWatcher watcher([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (dialog && accept) {
                // Accepting while inside a folder chooses that folder.
                dialog->setDirectory(at("picked"));
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(watcher.waitForCount(1));
        QCOMPARE(watcher.seen().first().title,
            QString(source ? "select_source_directory" : "select_save_directory"));
        // A cancelled dialog leaves the earlier folder in place.
        QCOMPARE(QDir::cleanPath(field->text()),
            accept ? QDir::cleanPath(at("picked")) : QString("/earlier/choice"));
    }

    void successfulRun()
    {
        put("x.png");
        // The upper-case extension is still picked up, and the output keeps the subfolder and
        // takes the chosen format's extension.
        put("sub/y.JPG");
        setFolders(at("in"), at("out"));
        form->cb_batchclearbg_tarformat->setCurrentText("WEBP");

        const RunView run = runBatch();
        QVERIFY(run.busyAfterClick);
        // A batch leaves the single-picture tab free to start its own job.
        QVERIFY(run.singleTabUsable);
        // Without translations the success box joins the count straight to the text, while the
        // failure boxes put a blank between them.
        QCOMPARE(run.box.text, QString("2numeric_file_succeed"));
        QCOMPARE(run.box.icon, QMessageBox::Information);
        QCOMPARE(run.box.title, QString("mesbox_title_hint"));
        QCOMPARE(run.box.buttonText, QString("mesbox_btn_ok"));
        QVERIFY(run.barShownWithBox);
        QVERIFY(run.idleWithBox);
        expectIdle();

        QVERIFY(QFileInfo(at("out/x.webp")).isFile());
        QVERIFY(QFileInfo(at("out/sub/y.webp")).isFile());
        // One token request per run; every removal call then carries that token.
        QCOMPARE(service->tokenRequests().size(), 1);
        QCOMPARE(form->token, std::optional<QString>("tok-1"));
        for (const RemoveCall &call : service->calls())
            QCOMPARE(call.ctoken, QString("tok-1"));

        // A token is held now: the next batch asks for none.
        QTRY_VERIFY_WITH_TIMEOUT(form->pbbThread.isNull(), 5000);
        QCOMPARE(runBatch().box.text, QString("2numeric_file_succeed"));
        // Still one: the held token is reused.
        QCOMPARE(service->tokenRequests().size(), 1);
    }

    void emptyTree()
    {
        // A non-picture file alone gives a zero count and never creates the target folder.
        work->writeFile("in/notes.txt", "text");
        setFolders(at("in"), at("out"));
        const SeenBox box = runBatch().box;
        QCOMPARE(box.text, QString("0numeric_file_succeed"));
        QCOMPARE(box.icon, QMessageBox::Information);
        expectIdle();
        QVERIFY(!QFileInfo::exists(at("out")));
        QCOMPARE(service->calls().size(), 0);
    }

    void failedRun_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tokenKept");
        // failCall(2, …) makes the third removal fail, as the checks below confirm with three
        // calls and two outputs.
        QTest::newRow("402") << "402"
                             << "2 numeric_file_succeed。api_removebg_code_402" << true;
        QTest::newRow("403 forgets the token")
            << "403"
            << "2 numeric_file_succeed。api_removebg_code_403" << false;
        // A status with no text of its own falls back to error_code followed by the number.
        QTest::newRow("code without text") << "777"
                                           << "2 numeric_file_succeed。error_code 777" << true;
    }

    void failedRun()
    {
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(bool, tokenKept);
        for (const QString &name : FIVE)
            put(name);
        service->failCall(2, status);
        setFolders(at("in"), at("out"));
        form->cb_batchclearbg_tarformat->setCurrentText("PNG");

        const RunView run = runBatch();
        QCOMPARE(run.box.text, text);
        QCOMPARE(run.box.icon, QMessageBox::Critical);
        QVERIFY(run.barShownWithBox);
        expectIdle();
        // The run stops at the failed call; no later picture is sent.
        QCOMPARE(service->calls().size(), 3);
        int outputs = 0;
        for (const QString &name : FIVE) {
            QVERIFY(QFileInfo(at("out/" + QFileInfo(name).path())).isDir());
            outputs += QFileInfo::exists(at("out/" + name)) ? 1 : 0;
        }
        QCOMPARE(outputs, 2);
        // Only the 403 row drops the held token.
        QCOMPARE(form->token.has_value(), tokenKept);

        // The next batch fetches a new token exactly when the old one was refused.
        QTRY_VERIFY_WITH_TIMEOUT(form->pbbThread.isNull(), 5000);
        runBatch();
        QCOMPARE(service->tokenRequests().size(), tokenKept ? 1 : 2);
    }

    void countTextInEitherLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("text");
        // The texts carry their own leading blank; each box shows exactly one.
        QTest::newRow("zh_cn, done") << "zh_cn" << false << QString("2 张图片已完成");
        QTest::newRow("zh_cn, failed")
            << "zh_cn" << true << QString("2 张图片已完成。服务额度已用完（402），请联系客服。");
        QTest::newRow("en_us, done") << "en_us" << false << QString("2 picture(s) done");
        QTest::newRow("en_us, failed")
            << "en_us" << true
            << QString("2 picture(s) done。Your service quota is used up (402). Please contact "
                       "support.");
    }

    void countTextInEitherLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(bool, fails);
        QFETCH(QString, text);
        // The old form is destroyed first; a new one is built on the same folder after the
        // language setting and the .qm file are in place.
        form.reset();
        work->writeFile("system.ini", QString("[system]\r\nlanguage=%1\r\n").arg(lang).toUtf8());
        QVERIFY(QDir().mkpath(at("lang/11")));
        QVERIFY(QFile::copy(QString(QM_DIR "/%1.qm").arg(lang), at("lang/11/" + lang + ".qm")));
        form = std::make_unique<MainForm>(work->path() + "/");
        form->setApiUrl(service->baseUrl());
        form->tab_clearbg->setCurrentIndex(1);
        form->show();

        // Two pictures for success; five with the third failing for failure, so both boxes report
        // a count of 2.
        for (const QString &name : fails ? FIVE : FIVE.mid(0, 2))
            put(name);
        if (fails)
            service->failCall(2, "402");
        setFolders(at("in"), at("out"));
        const SeenBox box = runBatch().box;
        QCOMPARE(box.text, text);
        QCOMPARE(box.icon, fails ? QMessageBox::Critical : QMessageBox::Information);
    }

    void uncreatableTargetReturnsToIdle()
    {
        put("x.png");
        work->writeFile("blocker", "a file where a folder should go");
        // "blocker" is a file, so no folder can be created beneath it; the run ends with
        // error_code 300, a count of 0 and no calls.
        setFolders(at("in"), at("blocker/out"));
        const SeenBox box = runBatch().box;
        QCOMPARE(box.text, QString("0 numeric_file_succeed。error_code 300"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        expectIdle();
        QCOMPARE(service->calls().size(), 0);
    }

    void runEndsAtTheSecondPicture_data()
    {
        QTest::addColumn<bool>("undecodableName");
        QTest::addColumn<QString>("kept");
        // A picture whose name is not valid UTF-8, met after a good one.
        QTest::newRow("undecodable picture name") << true << "out/a.png";
        // Two pictures that would give one output.
        QTest::newRow("output written twice") << false << "out/photo.png";
    }

    // The run ends at its second picture with the failure box, the first one's output kept.
    void runEndsAtTheSecondPicture()
    {
        QFETCH(bool, undecodableName);
        QFETCH(QString, kept);
        QByteArray bad;
        // Qt's own removal of the working folder passes over an undecodable name as well.
        const auto removeBad = qScopeGuard([&bad] {
            if (!bad.isEmpty())
                ::unlink(bad.constData());
        });
        if (undecodableName) {
            put("a.png");
            QVERIFY(QDir().mkpath(at("in/sub")));
            // A raw 0xff byte gives a name that is not valid UTF-8; it is created through POSIX
            // open because a QString cannot carry it.
            bad = QFile::encodeName(at("in/sub")) + "/b\xff.png";
            const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "bad", 3), ssize_t(3));
            ::close(fd);
        } else {
            // With PNG as the target, both pictures map to out/photo.png.
            put("photo.jpg");
            put("photo.png");
        }
        setFolders(at("in"), at("out"));
        form->cb_batchclearbg_tarformat->setCurrentText("PNG");

        const SeenBox box = runBatch().box;
        // Error 301 after one finished picture, in both rows.
        QCOMPARE(box.text, QString("1 numeric_file_succeed。error_code 301"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        expectIdle();
        // Only the first picture reached the service; the run ends at the second before any call.
        QCOMPARE(service->calls().size(), 1);
        QVERIFY(QFileInfo(at(kept)).isFile());
        if (undecodableName)
            QVERIFY(::access(bad.constData(), F_OK) == 0);
    }

    void failedTokenStartsNothing()
    {
        put("sub/x.png");
        // The token request is answered with 500, so the run stops before any thread or folder is
        // made.
        service->setTokenAnswer(500);
        setFolders(at("in"), at("out"));
        const SeenBox box = runBatch().box;
        QCOMPARE(box.text, QString("status code:500"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        expectIdle();
        QVERIFY(form->pbbThread.isNull());
        QVERIFY(form->bpcThread.isNull());
        QVERIFY(!form->token.has_value());
        QVERIFY(!QFileInfo::exists(at("out")));
        QCOMPARE(service->calls().size(), 0);
    }

    // Started from the keyboard, the disabled work button used to hand its focus to the source
    // folder field, which held it for the whole run with all its text selected.
    void focusStaysPutDuringABatch()
    {
        // Focus only moves for real once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        put("x.png");
        // Keeps the first removal pending until release(), so the focus can be read mid-run.
        service->holdRemovals();
        setFolders(at("in"), at("out"));
        ModalWatcher watcher;
        form->btn_batchclearbg_work->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->btn_batchclearbg_work, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!service->calls().isEmpty(), 20000);

        auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY2(!edit || !edit->hasSelectedText(), qPrintable(edit ? edit->objectName() : ""));
        // The focus is expected on the batch tab's page.
        QCOMPARE(QApplication::focusWidget(), form->tab_item_batchclearbg);

        service->release();
        QVERIFY(watcher.waitForCount(1, 30000));
        QCOMPARE(watcher.seen().first().text, QString("1numeric_file_succeed"));
        expectIdle();
        // The box took the window's activation; back in the window, the button has the keys.
        QCOMPARE(form->focusWidget(), form->btn_batchclearbg_work);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), form->btn_batchclearbg_work);
    }

    void closingWindowEndsRunningBatch()
    {
        for (const QString &name : FIVE)
            put(name);
        // A 1 s answer delay keeps a call in flight when the window closes.
        service->setAnswerDelayMs(1000);
        setFolders(at("in"), at("out"));
        ModalWatcher watcher;
        QTest::mouseClick(form->btn_batchclearbg_work, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!service->calls().isEmpty(), 20000);
        // A QPointer nulls itself if the worker is deleted, so the check below stays valid either
        // way.
        QPointer<BatchClearbgThread> worker = form->bpcThread;
        QVERIFY(worker);
        form->close();
        // The window waited for the worker: it has ended after the picture in work.
        QVERIFY(!worker || worker->isFinished());
        // Gives a late box or a further call time to appear, and neither may.
        QTest::qWait(300);
        QCOMPARE(watcher.seen().size(), 0);
        QCOMPARE(service->calls().size(), 1);
    }
};

QTEST_MAIN(TestBatchWindow)
#include "tst_batchwindow.moc"
