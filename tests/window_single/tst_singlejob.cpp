// The single-picture tab through the window: the token step, the validation, the choosers,
// whole jobs against a scripted service and against the real stand-in, and closing mid-job.
#include "app/batchclearbgthread.h"
#include "app/gettokenthread.h"
#include "app/mainform.h"
#include "app/oneclearbgthread.h"
#include "support/modalwatcher.h"
#include "support/scriptedservice.h"
#include "support/standinprocess.h"
#include "support/tempworkdir.h"
#include "support/testhttpserver.h"
#include "support/testpictures.h"

#include "ulibrary/syscomm_picture.h"
#include "ulibrary/threads.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QSignalBlocker>
#include <QTest>

#include <memory>

// Registers QMessageBox::Icon as a metatype so that values of it can be held in a QVariant.
Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

using testpictures::framed;
using testpictures::pngBytes;

void writeSettings(const TempWorkDir &dir, const QString &api)
{
    dir.writeFile(QStringLiteral("system.ini"),
        QStringLiteral("[system]\r\nlanguage=zh_cn\r\napi=%1\r\n").arg(api).toUtf8());
}

// The window is rooted in the current folder, where writeSettings and the TempWorkDir put their
// files.
std::unique_ptr<MainForm> makeForm()
{
    auto form = std::make_unique<MainForm>(QDir::currentPath() + QDir::separator());
    return form;
}

// Fills the tab with an existing source picture and a target below the working folder.
void fillValidInputs(
    MainForm &form, const TempWorkDir &dir, const QString &target = QStringLiteral("out.png"))
{
    // Written only once, so repeated calls in one test reuse the same source file.
    if (!QFileInfo::exists(dir.filePath(QStringLiteral("src.png"))))
        dir.writeFile(QStringLiteral("src.png"), pngBytes(framed(40, 30)));
    form.edt_oneclearbg_srcpic->setText(dir.filePath(QStringLiteral("src.png")));
    form.edt_oneclearbg_tarpic->setText(dir.filePath(target));
}

// One case of the single tab's check: the fields as typed, and what the check makes of them.
struct CheckRow
{
    QString src;
    QString tar;
    bool custom = false;
    int mode = 0;
    int width = 0;
    int height = 0;
    int bgmode = 0;
    // When non-empty, the check must fail with a single critical box showing this text.
    QString box; // empty: the check passes
    // When empty, the focus is expected to stay on the work button, where checkWork puts it before
    // the check.
    QString focus; // object name of the focused field after a box
    // The format the check derives from the source, compared only when it passes.
    QString srcformat;
    bool remote = false;

    CheckRow() = default;
    // Sources and targets may begin with "@/", which checkWork replaces with the working folder.
    explicit CheckRow(const QString &source, const QString &target = QStringLiteral("@/out.png"))
        : src(source)
        , tar(target)
    { }
    CheckRow &size(bool customSize, int sizeMode, int w, int h)
    {
        custom = customSize;
        mode = sizeMode;
        width = w;
        height = h;
        return *this;
    }
    CheckRow &fill(int background)
    {
        bgmode = background;
        return *this;
    }
    // Without a field, the box moves the focus to none.
    CheckRow &fails(const QString &text, const QString &focused = {})
    {
        box = text;
        focus = focused;
        return *this;
    }
    CheckRow &passes(const QString &format, bool web = false)
    {
        srcformat = format;
        remote = web;
        return *this;
    }
};

} // namespace

// Lets CheckRow travel in a QVariant for the "row" column.
Q_DECLARE_METATYPE(CheckRow)

class TestSingleJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests.
    void initTestCase() { syscomm::initLibraries(); }

    // ---- the token step -------------------------------------------------------------

    void tokenStepFailure_data()
    {
        // With 0, the api points at a local port where nothing listens, so the scripted service
        // gets no request.
        QTest::addColumn<int>("httpStatus"); // 0: nothing listens
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");

        const QString unknown = QStringLiteral("Unknown error");
        // A refused connection is shown as "Network error".
        QTest::newRow("connection refused") << 0 << QString() << "Network error";
        // Non-200 HTTP replies in these rows are shown by their number.
        QTest::newRow("http 500") << 500 << QString() << "status code:500";
        QTest::newRow("http 204") << 204 << QString() << "status code:204";
        // A service status string other than the one a successful token step uses is shown
        // verbatim after "status code:".
        QTest::newRow("service status 402") << 200 << R"({"status":"402","token":""})"
                                            << "status code:402";
        // The status string is shown as it came, blanks included, even with a null token.
        QTest::newRow("status with blanks") << 200 << R"({"status":" 7 ","token":null})"
                                            << "status code: 7 ";
        // The remaining rows all give the same unknown text: a body that is not JSON, a missing
        // status, a status that is not a string or does not read as a number, or a status of "100"
        // without a string token.
        QTest::newRow("not json") << 200 << "<html>busy</html>" << unknown;
        QTest::newRow("no token member") << 200 << R"({"status":"100"})" << unknown;
        QTest::newRow("no status member") << 200 << R"({"token":"t"})" << unknown;
        QTest::newRow("status a number") << 200 << R"({"status":100,"token":"t"})" << unknown;
        QTest::newRow("status null") << 200 << R"({"status":null,"token":"t"})" << unknown;
        QTest::newRow("status not a number") << 200 << R"({"status":"ok","token":"t"})" << unknown;
        QTest::newRow("token null") << 200 << R"({"status":"100","token":null})" << unknown;
    }

    // Runs the token step against a scripted answer and checks that the tab is idle again, with no
    // job thread and no token, when the box appears.
    void tokenStepFailure()
    {
        QFETCH(int, httpStatus);
        QFETCH(QString, body);
        QFETCH(QString, shown);

        TempWorkDir dir;
        ScriptedService service;
        service.setTokenAnswer(httpStatus, body.toUtf8());
        // unusedLocalPort gives a free local port, so the connection is refused.
        const QString api = httpStatus == 0
            ? QStringLiteral("http://127.0.0.1:%1/").arg(unusedLocalPort())
            : service.baseUrl();
        writeSettings(dir, api);
        auto form = makeForm();
        QCOMPARE(form->api_url_gettoken, api + QStringLiteral("api/getcoken/"));
        fillValidInputs(*form, dir);

        bool barShownDuringBox = false;
        // Records, at the moment the box appears, whether the progress bar is still visible.
        ModalWatcher watcher(
            [&](QWidget *) { barShownDuringBox = form->prb_onepic_work->isVisibleTo(form.get()); });
        form->btn_oneclearbg_work->click();

        // The answer comes back to the window's event loop, which the click does not block.
        QVERIFY(watcher.waitForCount(1, 30000));
        // The thread pointer may already be null after the thread ended. Otherwise the wait lets
        // it finish before the checks.
        QVERIFY(form->getTokenThread.isNull() || form->getTokenThread->wait(5000));
        QTest::qWait(50);
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().text, shown);
        QCOMPARE(watcher.seen().first().icon, QMessageBox::Critical);
        QCOMPARE(watcher.seen().first().title, QStringLiteral("mesbox_title_hint"));
        QCOMPARE(watcher.seen().first().buttonText, QStringLiteral("mesbox_btn_ok"));
        // The stop routine ran before the box: the tab is idle again, nothing was started.
        QVERIFY(!barShownDuringBox);
        QVERIFY(!form->prb_onepic_work->isVisibleTo(form.get()));
        QVERIFY(form->btn_oneclearbg_work->isEnabled());
        QCOMPARE(form->btn_oneclearbg_work->text(), QStringLiteral("btn_oneclearbg_work"));
        QVERIFY(!form->token.has_value());
        QVERIFY(form->opcThread.isNull());
        QVERIFY(form->pboThread.isNull());
        // A refused connection never reaches the service, so it records no token request.
        QCOMPARE(service.tokenRequests().size(), httpStatus == 0 ? 0 : 1);
    }

    // A token is fetched once, reused for later jobs, dropped when a removal answers 403, and
    // fetched again on the next job.
    void tokenHeldAcrossJobsUntilRefused()
    {
        TempWorkDir dir;
        ScriptedService service;
        writeSettings(dir, service.baseUrl());
        auto form = makeForm();
        form->machineCode.clear(); // no disk listed: the empty code is still sent
        fillValidInputs(*form, dir);
        ModalWatcher watcher;

        // The box count is cumulative over the test, so each job waits for one more box than the
        // previous job.
        const auto runJob = [&](int boxes) {
            form->btn_oneclearbg_work->click();
            QVERIFY(watcher.waitForCount(boxes, 30000));
            QTRY_VERIFY(form->btn_oneclearbg_work->isEnabled());
            QTRY_VERIFY(!form->prb_onepic_work->isVisibleTo(form.get()));
        };

        runJob(1);
        QCOMPARE(watcher.seen().last().text, QStringLiteral("one_clear_background_finish"));
        QCOMPARE(service.tokenRequests().size(), 1);
        // The token request body carries the machine code, empty here.
        QCOMPARE(service.tokenRequests().first(),
            QJsonObject({ { QStringLiteral("mcode"), QString() } }));
        // The first token the scripted service hands out.
        QCOMPARE(form->token, std::optional<QString>(QStringLiteral("tok-1")));
        QCOMPARE(service.calls().last().ctoken, QStringLiteral("tok-1"));
        QCOMPARE(service.calls().last().mcode, QString());

        // The second job reuses the held token, so the service still sees one token request.
        runJob(2);
        QCOMPARE(watcher.seen().last().text, QStringLiteral("one_clear_background_finish"));
        QCOMPARE(service.tokenRequests().size(), 1);

        // A 403 from the removal gives its own text and clears the held token.
        service.setRemoveStatus(QStringLiteral("403"));
        runJob(3);
        QCOMPARE(watcher.seen().last().text, QStringLiteral("api_removebg_code_403"));
        QCOMPARE(watcher.seen().last().icon, QMessageBox::Critical);
        QVERIFY(!form->token.has_value());

        // With no token held, the fourth job asks for a new one and sends the second token.
        service.setRemoveStatus(QStringLiteral("100"));
        runJob(4);
        QCOMPARE(watcher.seen().last().text, QStringLiteral("one_clear_background_finish"));
        QCOMPARE(service.tokenRequests().size(), 2);
        QCOMPARE(service.calls().last().ctoken, QStringLiteral("tok-2"));
    }

    // Any other removal code is shown as "error_code N" and leaves the token in place.
    void otherCodesKeepTheToken()
    {
        TempWorkDir dir;
        ScriptedService service;
        service.setRemoveStatus(QStringLiteral("999"));
        writeSettings(dir, service.baseUrl());
        auto form = makeForm();
        fillValidInputs(*form, dir);
        bool barShownDuringBox = false;
        ModalWatcher watcher(
            [&](QWidget *) { barShownDuringBox = form->prb_onepic_work->isVisibleTo(form.get()); });
        form->btn_oneclearbg_work->click();
        QVERIFY(watcher.waitForCount(1, 30000));
        QCOMPARE(watcher.seen().first().text, QStringLiteral("error_code 999"));
        // Unlike the failed token step, the bar is still visible when this box appears.
        QVERIFY(barShownDuringBox);
        QTRY_VERIFY(!form->prb_onepic_work->isVisibleTo(form.get()));
        QVERIFY(form->token.has_value());
    }

    // ---- texts of the service codes ---------------------------------------------------

    void codeText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // The codes listed in the loop each map to their own text key; any other code, even from
        // the same ranges, maps to "error_code N".
        for (int code : { 402, 403, 404, 405, 406, 500, 501 })
            QTest::addRow("%d", code) << code << QStringLiteral("api_removebg_code_%1").arg(code);
        QTest::newRow("client 301") << 301 << "error_code 301";
        QTest::newRow("unlisted 401") << 401 << "error_code 401";
        QTest::newRow("unlisted 999") << 999 << "error_code 999";
    }

    void codeText()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        TempWorkDir dir;
        auto form = makeForm();
        // The mapping is called directly, without running a job.
        QCOMPARE(form->apiRemoveBgCodeText(code), text);
    }

    // ---- validation ---------------------------------------------------------------------

    void checkWork_data()
    {
        // Paths starting with "@/" are made absolute below the working folder, which holds
        // pic.png, mixed.Png, .png, pic.txt and the folder folder.png.
        QTest::addColumn<CheckRow>("row");
        const auto add = [](const char *name, const CheckRow &row) { QTest::newRow(name) << row; };
        // Object names compared against the focused widget after a failed check.
        const QString sourceField("edt_oneclearbg_srcpic");
        const QString width("spb_oneclearbg_tar_width"), height("spb_oneclearbg_tar_height");
        const QString invalid("clear_background_picture_invalid");

        add("both empty", CheckRow("", "").fails("select_local_net_picture", sourceField));
        add("only blanks", CheckRow("   ").fails("select_local_net_picture", sourceField));
        // The source is trimmed before it is checked, and the format is the uppercased suffix.
        add("blanks around a png", CheckRow("  @/pic.png  ").passes("PNG"));
        add("mixed-case extension", CheckRow("@/mixed.Png").passes("PNG"));
        // The file exists, but a name that is only ".png" is refused as unsupported.
        add("name only .png", CheckRow("@/.png").fails("source_picture_not_support"));
        // A folder with a picture's name fails the existence check.
        add("folder named like a picture", CheckRow("@/folder.png").fails(invalid));
        add("missing file", CheckRow("@/none.png").fails(invalid));
        add("unaccepted extension", CheckRow("@/pic.txt").fails("source_picture_not_support"));
        // For web addresses the format is everything after the last dot, uppercased, so
        // "cat.png?w=100" gives "PNG?W=100".
        add("web address with query",
            CheckRow("https://example.com/img/cat.png?w=100").passes("PNG?W=100", true));
        // A web address with no dot in its path passes with an empty format.
        add("web address without dot",
            CheckRow("http://example.com/pictures/cat").passes("", true));
        // A host with no dot in it is not taken as a web address, and the name is not an existing
        // file either.
        add("bare machine name", CheckRow("http://server/cat.png").fails(invalid));
        add("target empty", CheckRow("@/pic.png", "  ").fails("select_save_directory"));
        // GIF is not among the accepted target formats.
        add("target gif", CheckRow("@/pic.png", "@/out.gif").fails("target_picture_not_support"));
        add("target upper JPG", CheckRow("@/pic.png", "@/out.JPG").passes("PNG"));
        // Custom size in mode 0 needs only a width above 0, mode 1 needs only a height, and mode 2
        // checks the width first.
        add("custom by width, height 0", CheckRow("@/pic.png").size(true, 0, 300, 0).passes("PNG"));
        add("custom by width, width 0",
            CheckRow("@/pic.png").size(true, 0, 0, 50).fails("picture_width_invalid", width));
        add("custom by height, height 0",
            CheckRow("@/pic.png").size(true, 1, 50, 0).fails("picture_height_invalid", height));
        add("fixed size, both 0",
            CheckRow("@/pic.png").size(true, 2, 0, 0).fails("picture_width_invalid", width));
        // With auto size the size fields are not checked at all.
        add("auto size, both 0", CheckRow("@/pic.png").size(false, 2, 0, 0).passes("PNG"));
        add("white background", CheckRow("@/pic.png").fill(1).passes("PNG"));
        add("custom colour", CheckRow("@/pic.png").fill(2).passes("PNG"));
    }

    // Sets every field of the tab directly, calls the check once, and compares either the box and
    // focus or the parameters it returns.
    void checkWork()
    {
        QFETCH(CheckRow, row);
        const QString &src = row.src;
        const QString &tar = row.tar;
        const bool custom = row.custom;
        const int mode = row.mode;
        const int width = row.width;
        const int height = row.height;
        const int bgmode = row.bgmode;
        const QString &box = row.box;
        const QString &focus = row.focus;
        const QString &srcformat = row.srcformat;
        const bool remote = row.remote;

        TempWorkDir dir;
        const QByteArray png = pngBytes(framed(4, 3));
        for (const char *name : { "pic.png", "mixed.Png", ".png" })
            dir.writeFile(QString::fromLatin1(name), png);
        dir.writeFile(QStringLiteral("pic.txt"), "text");
        // A folder named like a picture, for the "folder named like a picture" row.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
        // Replaces "@/" with the working folder. It is applied to both the typed and the expected
        // values, so the two match.
        const auto place = [&](QString text) {
            return text.replace(QStringLiteral("@/"), dir.path() + QLatin1Char('/'));
        };

        auto form = makeForm();
        // Preset so the returned parameters can be shown to carry the held token, the machine code
        // and the picked colour.
        form->token = QStringLiteral("held");
        form->machineCode = QStringLiteral("MC1");
        form->bgcolor1 = RgbaColor { 1, 2, 3, 4 };
        form->edt_oneclearbg_srcpic->setText(place(src));
        form->edt_oneclearbg_tarpic->setText(place(tar));
        // Both radios are set, so the tab is in the row's mode whatever state it started in.
        form->rb_oneclearbg_tar_customsize->setChecked(custom);
        form->rb_oneclearbg_tar_autosize->setChecked(!custom);
        form->spb_oneclearbg_tar_sizeratio->setCurrentIndex(mode);
        form->spb_oneclearbg_tar_width->setValue(width);
        form->spb_oneclearbg_tar_height->setValue(height);
        {
            // The custom-colour choice would open the colour picker; the picked colour is
            // set directly above.
            const QSignalBlocker quiet(form->cb_oneclearbg_bgmode);
            form->cb_oneclearbg_bgmode->setCurrentIndex(bgmode);
        }
        // The check starts with the focus on the work button, so a failure that names no field
        // must leave the focus there.
        form->btn_oneclearbg_work->setFocus();

        ModalWatcher watcher;
        const auto [ok, params] = form->checkOneClearbgWork();

        QCOMPARE(ok, box.isEmpty());
        if (!ok) {
            QCOMPARE(watcher.seen().size(), 1);
            QCOMPARE(watcher.seen().first().text, box);
            QCOMPARE(watcher.seen().first().icon, QMessageBox::Critical);
            // An empty name stands for no focused widget.
            const QString focused
                = form->focusWidget() ? form->focusWidget()->objectName() : QString();
            QCOMPARE(focused, focus.isEmpty() ? QStringLiteral("btn_oneclearbg_work") : focus);
            // No check changes a field.
            QCOMPARE(form->edt_oneclearbg_srcpic->text(), place(src));
            return;
        }
        QVERIFY(watcher.seen().isEmpty());
        QCOMPARE(params.machine_code, QStringLiteral("MC1"));
        QCOMPARE(params.token, std::optional<QString>(QStringLiteral("held")));
        QCOMPARE(params.srcpic, place(src).trimmed());
        QCOMPARE(params.srcformat, srcformat);
        QCOMPARE(params.isremote, remote);
        QCOMPARE(params.tarpic, place(tar).trimmed());
        QCOMPARE(params.tarformat, QFileInfo(params.tarpic).suffix().toUpper());
        QCOMPARE(params.isresize, custom);
        // With auto size, mode and both sizes are passed as 0 whatever the fields hold.
        QCOMPARE(params.size_ratio, custom ? mode : 0);
        QCOMPARE(params.size_w, custom ? width : 0);
        QCOMPARE(params.size_h, custom ? height : 0);
        // Mode 0 gives no colour, mode 1 gives opaque white, and mode 2 gives the tab's picked
        // colour bgcolor1.
        if (bgmode == 0)
            QVERIFY(!params.bgcolor.has_value());
        else if (bgmode == 1)
            QVERIFY(params.bgcolor == RgbaColor({ 255, 255, 255, 255 }));
        else
            QVERIFY(params.bgcolor == RgbaColor({ 1, 2, 3, 4 }));
    }

    // With empty fields the click fails the check: one box, and no bar, no thread and no disabled
    // button afterwards.
    void failedCheckChangesNothingOnTheTab()
    {
        TempWorkDir dir;
        auto form = makeForm();
        ModalWatcher watcher;
        form->btn_oneclearbg_work->click();
        QCOMPARE(watcher.seen().size(), 1);
        QVERIFY(form->btn_oneclearbg_work->isEnabled());
        QVERIFY(!form->prb_onepic_work->isVisibleTo(form.get()));
        QVERIFY(form->opcThread.isNull());
    }

    // ---- choosers and the typed source ----------------------------------------------------

    void sourceChooser()
    {
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("a.png"), pngBytes(framed(37, 23)));
        dir.writeFile(QStringLiteral("b.txt"), "text");
        dir.writeFile(QStringLiteral("broken.png"), "not a picture");
        auto form = makeForm();

        // FileDialogDriver answers each file dialog with choose; when choose is empty the test
        // expects it to cancel, since the field is kept.
        FileDialogDriver dialogs;

        dialogs.choose = dir.filePath(QStringLiteral("a.png"));
        form->btn_oneclearbg_selsrcpath->click();
        QCOMPARE(dialogs.caption, QStringLiteral("filedialog_title_selectfile"));
        // The source filter list starts with an all-files entry, followed by one entry per
        // accepted format.
        QCOMPARE(dialogs.filters,
            QStringList({ "filefilter_all_file (*.*)", "JPG (*.jpg)", "JPEG (*.jpeg)",
                "PNG (*.png)", "BMP (*.bmp)", "WEBP (*.webp)", "ICO (*.ico)", "TGA (*.tga)",
                "TIFF (*.tiff)", "AVIF (*.avif)" }));
        QCOMPARE(form->edt_oneclearbg_srcpic->text(), dialogs.choose);
        // The chosen picture's size is read into the window and copied into both size fields.
        QCOMPARE(form->onePicWidth, 37);
        QCOMPARE(form->onePicHeight, 23);
        QCOMPARE(form->spb_oneclearbg_tar_width->value(), 37);
        QCOMPARE(form->spb_oneclearbg_tar_height->value(), 23);

        // An unaccepted file: an information box, nothing else changes.
        const int before = dialogs.watcher().seen().size();
        dialogs.choose = dir.filePath(QStringLiteral("b.txt"));
        form->btn_oneclearbg_selsrcpath->click();
        // Two new entries: the file dialog and the information box that refuses the file.
        QCOMPARE(dialogs.watcher().seen().size(), before + 2);
        QCOMPARE(dialogs.watcher().seen().last().text, QStringLiteral("openfile_not_supported"));
        QCOMPARE(dialogs.watcher().seen().last().icon, QMessageBox::Information);
        QCOMPARE(form->edt_oneclearbg_srcpic->text(), dir.filePath(QStringLiteral("a.png")));

        // An accepted name that is no picture: the field takes it, the size stays.
        dialogs.choose = dir.filePath(QStringLiteral("broken.png"));
        form->btn_oneclearbg_selsrcpath->click();
        QCOMPARE(dialogs.watcher().seen().last().text, QStringLiteral("openfile_not_supported"));
        QCOMPARE(form->edt_oneclearbg_srcpic->text(), dialogs.choose);
        QCOMPARE(form->onePicWidth, 37);
        QCOMPARE(form->spb_oneclearbg_tar_width->value(), 37);

        // A drawing under an accepted name is no accepted picture either, however well it
        // would render: the same answer, and its size is not taken.
        dir.writeFile(QStringLiteral("drawing.png"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"9\">"
            "<rect width=\"16\" height=\"9\" fill=\"red\"/></svg>");
        // SVG content under a .png name is refused in the same way, and its size is not used.
        dialogs.choose = dir.filePath(QStringLiteral("drawing.png"));
        form->btn_oneclearbg_selsrcpath->click();
        QCOMPARE(dialogs.watcher().seen().last().text, QStringLiteral("openfile_not_supported"));
        QCOMPARE(form->onePicWidth, 37);
        QCOMPARE(form->spb_oneclearbg_tar_width->value(), 37);

        // Cancelling keeps the field.
        dialogs.choose.clear();
        form->btn_oneclearbg_selsrcpath->click();
        QCOMPARE(form->edt_oneclearbg_srcpic->text(), dir.filePath(QStringLiteral("drawing.png")));
    }

    void targetChooserKeepsTheTargetOnCancel()
    {
        TempWorkDir dir;
        auto form = makeForm();
        FileDialogDriver dialogs;
        dialogs.choose = dir.filePath(QStringLiteral("result.png"));
        form->btn_oneclearbg_seltarpath->click();
        // The save dialog's filters list only writable formats, PNG first.
        QCOMPARE(dialogs.caption, QStringLiteral("save"));
        QCOMPARE(dialogs.filters,
            QStringList({ "PNG (*.png)", "JPG (*.jpg)", "JPEG (*.jpeg)", "BMP (*.bmp)",
                "WEBP (*.webp)", "ICO (*.ico)" }));
        QCOMPARE(form->edt_oneclearbg_tarpic->text(), dir.filePath(QStringLiteral("result.png")));

        dialogs.choose.clear();
        form->btn_oneclearbg_seltarpath->click();
        // Two recorded entries, both save dialogs; neither the choice nor the cancel opens a box.
        QCOMPARE(dialogs.watcher().seen().size(), 2);
        QCOMPARE(form->edt_oneclearbg_tarpic->text(), dir.filePath(QStringLiteral("result.png")));
    }

    void typedSourceReadsTheSize()
    {
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("a.PNG"), pngBytes(framed(12, 9)));
        auto form = makeForm();
        ModalWatcher watcher;

        form->edt_oneclearbg_srcpic->setText(
            QStringLiteral("  ") + dir.filePath(QStringLiteral("a.PNG")) + QStringLiteral(" "));
        // Emitted directly, since no focus change happens in this test to finish editing.
        Q_EMIT form->edt_oneclearbg_srcpic->editingFinished();
        QCOMPARE(form->spb_oneclearbg_tar_width->value(), 12);
        QCOMPARE(form->spb_oneclearbg_tar_height->value(), 9);
        QVERIFY(form->edt_oneclearbg_srcpic->text().startsWith(QLatin1Char(' ')));

        // A web address never has its size read; the previous size stays.
        form->edt_oneclearbg_srcpic->setText(QStringLiteral("http://example.com/b.png"));
        Q_EMIT form->edt_oneclearbg_srcpic->editingFinished();
        QCOMPARE(form->onePicWidth, 12);
        QCOMPARE(form->spb_oneclearbg_tar_width->value(), 12);
        QVERIFY(watcher.seen().isEmpty());
    }

    // ---- whole jobs against the real stand-in -----------------------------------------

    void endToEnd_data()
    {
        QTest::addColumn<bool>("webSource");
        QTest::addColumn<QString>("target");
        // With a width, the target is sized by width and keeps the source's ratio, so 80 on the 40
        // x 30 source gives 80 x 60.
        QTest::addColumn<int>("width"); // 0: original size
        QTest::addColumn<int>("bgmode");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");

        QTest::newRow("png, transparent, by width")
            << false << "out.png" << 80 << 0 << QSize(80, 60) << true;
        // JPG has no alpha channel, so the white fill must come out opaque.
        QTest::newRow("jpg, white fill") << false << "out.jpg" << 0 << 1 << QSize(40, 30) << false;
        // A PNG result keeps an alpha channel even when its background is filled with a colour.
        QTest::newRow("web source, custom colour")
            << true << "out.png" << 0 << 2 << QSize(40, 30) << true;
        QTest::newRow("webp, transparent")
            << false << "out.webp" << 0 << 0 << QSize(40, 30) << true;
    }

    // Runs a whole job against the StandinProcess service and checks the progress state, the
    // result file's size and pixels, and the service's log.
    void endToEnd()
    {
        QFETCH(bool, webSource);
        QFETCH(QString, target);
        QFETCH(int, width);
        QFETCH(int, bgmode);
        QFETCH(QSize, size);
        QFETCH(bool, alpha);

        TempWorkDir dir;
        // The window's api is set to this process's URL, so every token and removal request
        // reaches it.
        StandinProcess standin;
        QVERIFY(standin.start());
        writeSettings(dir, standin.url());
        // Serves the source picture over HTTP for the web-source row.
        TestHttpServer pictures;
        const QByteArray source = pngBytes(framed(40, 30));
        pictures.server().Get(
            "/pictures/cat.png", [&](const httplib::Request &, httplib::Response &res) {
                res.set_content(source.toStdString(), "image/png");
            });
        pictures.start();

        auto form = makeForm();
        form->show();
        fillValidInputs(*form, dir, target);
        if (webSource)
            form->edt_oneclearbg_srcpic->setText(pictures.url(QStringLiteral("pictures/cat.png")));
        if (width > 0) {
            form->rb_oneclearbg_tar_customsize->setChecked(true);
            // Mode 0 sizes by width only.
            form->spb_oneclearbg_tar_sizeratio->setCurrentIndex(0);
            form->spb_oneclearbg_tar_width->setValue(width);
        }
        // Used only by the bgmode 2 row, where it must show up in the corners.
        form->bgcolor1 = RgbaColor { 0, 0, 255, 255 };
        {
            // The custom-colour choice would open the colour picker; the picked colour is
            // set directly above.
            const QSignalBlocker quiet(form->cb_oneclearbg_bgmode);
            form->cb_oneclearbg_bgmode->setCurrentIndex(bgmode);
        }

        bool barShownDuringBox = false;
        ModalWatcher watcher(
            [&](QWidget *) { barShownDuringBox = form->prb_onepic_work->isVisibleTo(form.get()); });
        form->btn_oneclearbg_work->click();
        // The button is disabled and relabelled as soon as the click returns, before any answer
        // arrives.
        QVERIFY(!form->btn_oneclearbg_work->isEnabled());
        QCOMPARE(form->btn_oneclearbg_work->text(), QStringLiteral("clear_background_working"));
        // The single box marks the end of the job.
        QVERIFY(watcher.waitForCount(1, 60000));
        QCOMPARE(watcher.seen().first().text, QStringLiteral("one_clear_background_finish"));
        QCOMPARE(watcher.seen().first().icon, QMessageBox::Information);
        QVERIFY(barShownDuringBox);
        QTRY_VERIFY(!form->prb_onepic_work->isVisibleTo(form.get()));
        QVERIFY(form->btn_oneclearbg_work->isEnabled());
        QCOMPARE(form->btn_oneclearbg_work->text(), QStringLiteral("btn_oneclearbg_work"));

        const QImage result(dir.filePath(target));
        QVERIFY2(!result.isNull(), qPrintable(target));
        QCOMPARE(result.size(), size);
        QCOMPARE(result.hasAlphaChannel(), alpha);
        const QColor corner = result.pixelColor(0, 0);
        // The centre of the picture must come out opaque red, whatever the background mode.
        const QColor centre = result.pixelColor(size.width() / 2, size.height() / 2);
        QVERIFY(centre.red() > 200 && centre.green() < 60 && centre.alpha() == 255);
        // The corner shows the background: transparent in mode 0, near white in mode 1, near blue
        // in mode 2.
        if (bgmode == 0)
            QCOMPARE(corner.alpha(), 0);
        else if (bgmode == 1)
            QVERIFY(corner.red() > 240 && corner.green() > 240 && corner.blue() > 240);
        else
            QVERIFY(corner.blue() > 200 && corner.red() < 60 && corner.alpha() == 255);

        const QString log = standin.stop();
        // One token request and one successful removal for the whole job.
        QCOMPARE(log.count(QStringLiteral("POST /api/getcoken/")), 1);
        QCOMPARE(log.count(QStringLiteral("POST /api/reovepbg/ http=200 status=100")), 1);
    }

    // After the service restarts, the held token is refused with a 403; the next job fetches a new
    // token and succeeds.
    void endToEndTokenRefused()
    {
        TempWorkDir dir;
        StandinProcess standin;
        QVERIFY(standin.start());
        writeSettings(dir, standin.url());
        auto form = makeForm();
        form->show();
        fillValidInputs(*form, dir, QStringLiteral("first.png"));
        ModalWatcher watcher;

        form->btn_oneclearbg_work->click();
        QVERIFY(watcher.waitForCount(1, 60000));
        QCOMPARE(watcher.seen().last().text, QStringLiteral("one_clear_background_finish"));
        QTRY_VERIFY(form->btn_oneclearbg_work->isEnabled());
        // The first job leaves a token held.
        QVERIFY(form->token.has_value());

        // The service forgets every token it handed out (as after a restart): it refuses
        // the one the window holds.
        QVERIFY(standin.restart());
        form->edt_oneclearbg_tarpic->setText(dir.filePath(QStringLiteral("second.png")));
        form->btn_oneclearbg_work->click();
        QVERIFY(watcher.waitForCount(2, 60000));
        QCOMPARE(watcher.seen().last().text, QStringLiteral("api_removebg_code_403"));
        QCOMPARE(watcher.seen().last().icon, QMessageBox::Critical);
        QTRY_VERIFY(form->btn_oneclearbg_work->isEnabled());
        QVERIFY(!form->token.has_value());
        // The refused job writes no result file.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("second.png"))));

        // The next job asks for a new token first, and succeeds.
        form->btn_oneclearbg_work->click();
        QVERIFY(watcher.waitForCount(3, 60000));
        QCOMPARE(watcher.seen().last().text, QStringLiteral("one_clear_background_finish"));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("second.png"))));

        // After the restart the log holds only the second run's requests: four lines in all.
        const QStringList lines = standin.stop().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        // The refused removal comes first, then the new token request.
        QVERIFY(lines[0].contains(QStringLiteral("POST /api/reovepbg/ http=200 status=403")));
        QVERIFY(lines[1].contains(QStringLiteral("POST /api/getcoken/ http=200 status=100")));
        // The service writes a request's line once its answer has gone, so the download that
        // answer starts may be logged first.
        const QString last = lines[2] + QLatin1Char('\n') + lines[3];
        QCOMPARE(last.count(QStringLiteral("POST /api/reovepbg/ http=200 status=100")), 1);
        QCOMPARE(last.count(QStringLiteral("GET /result/")), 1);
    }

    // ---- where the focus rests during a job -------------------------------------------

    void focusStaysPutDuringAJob_data()
    {
        QTest::addColumn<bool>("tokenRefused");
        QTest::addColumn<bool>("userMovesOn");
        QTest::addColumn<bool>("batchMeanwhile");
        QTest::newRow("job") << false << false << false;
        QTest::newRow("token refused") << true << false << false;
        QTest::newRow("user moves to a field during the job") << false << true << false;
        QTest::newRow("batch running on the other tab") << false << false << true;
    }

    // The work button is started from the keyboard, as a user who tabbed to it does. Disabled
    // during the job, it must not hand its focus on to another control; it takes the focus back
    // at the end only from where the start left it.
    void focusStaysPutDuringAJob()
    {
        // Rows: a token step that fails, the user moving the focus to a field, and a batch job
        // running alongside.
        QFETCH(bool, tokenRefused);
        QFETCH(bool, userMovesOn);
        QFETCH(bool, batchMeanwhile);

        TempWorkDir dir;
        ScriptedService service;
        // Removal answers are held until release(), so the job stays in progress while the focus
        // is checked.
        service.holdRemovals();
        if (tokenRefused) {
            // The token request is held as well, and is answered with HTTP 500 once released.
            service.setTokenAnswer(500);
            service.holdTokens();
        }
        writeSettings(dir, service.baseUrl());
        auto form = makeForm();
        form->show();
        // An active window is needed for focus changes to take effect.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        ModalWatcher watcher;

        // Starts a batch job from the keyboard on tab 1 and waits until its removal request
        // reaches the service; the page, not the disabled button, must then hold the focus.
        if (batchMeanwhile) {
            dir.writeFile(QStringLiteral("in/cat.png"), pngBytes(framed(20, 10)));
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
            form->edt_batchclearbg_srcpath->setText(dir.filePath(QStringLiteral("in")));
            form->edt_batchclearbg_tarpath->setText(dir.filePath(QStringLiteral("out")));
            form->tab_clearbg->setCurrentIndex(1);
            form->btn_batchclearbg_work->setFocus(Qt::TabFocusReason);
            QTest::keyClick(form->btn_batchclearbg_work, Qt::Key_Space);
            QTRY_COMPARE_WITH_TIMEOUT(service.calls().size(), 1, 20000);
            QCOMPARE(form->focusWidget(), form->tab_item_batchclearbg);
            form->tab_clearbg->setCurrentIndex(0);
        }
        fillValidInputs(*form, dir);
        form->btn_oneclearbg_work->setFocus(Qt::TabFocusReason);
        // Space on the focused button starts the job the way a keyboard user does.
        QTest::keyClick(form->btn_oneclearbg_work, Qt::Key_Space);
        QVERIFY(!form->btn_oneclearbg_work->isEnabled());
        // Waits until the job's request reaches the service, so the job is mid-way when the focus
        // is checked.
        if (tokenRefused)
            QTRY_COMPARE_WITH_TIMEOUT(service.tokenRequests().size(), 1, 20000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(service.calls().size(), batchMeanwhile ? 2 : 1, 20000);

        // No control holds the focus meanwhile; the page does, so Tab goes on from there.
        QCOMPARE(form->focusWidget(), form->tab_item_oneclearbg);
        // A focus change made by the user during the job must survive the end of the job.
        if (userMovesOn)
            form->edt_oneclearbg_srcpic->setFocus(Qt::MouseFocusReason);

        service.release();
        // With a batch job, each job ends with one box.
        QVERIFY(watcher.waitForCount(batchMeanwhile ? 2 : 1, 30000));
        QTRY_VERIFY(form->btn_oneclearbg_work->isEnabled());
        QTRY_VERIFY(form->btn_batchclearbg_work->isEnabled());
        QTRY_VERIFY(!form->prb_onepic_work->isVisibleTo(form.get()));
        QCOMPARE(form->tab_clearbg->currentIndex(), 0);
        // Without a user move, the focus returns to the work button that started the job.
        QCOMPARE(form->focusWidget(),
            userMovesOn ? static_cast<QWidget *>(form->edt_oneclearbg_srcpic)
                        : form->btn_oneclearbg_work);
        // The box took the window's activation; back in the window, that control has the keys.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), form->focusWidget());
    }

    // ---- closing the window while a job runs -------------------------------------------

    void closingMidJobEndsCleanly_data()
    {
        // Rows start the single job, the batch job, or both, before the window is closed.
        QTest::addColumn<bool>("single");
        QTest::addColumn<bool>("batch");
        QTest::newRow("single job") << true << false;
        QTest::newRow("batch job") << false << true;
        QTest::newRow("both jobs") << true << true;
    }

    void closingMidJobEndsCleanly()
    {
        QFETCH(bool, single);
        QFETCH(bool, batch);

        TempWorkDir dir;
        // The service holds every removal for a minute, far longer than the test waits; it
        // lets them go when it ends, after the window.
        ScriptedService service;
        service.holdRemovals();
        service.setRemoveStatus(QStringLiteral("500"));
        writeSettings(dir, service.baseUrl());

        auto form = makeForm();
        form->show();
        ModalWatcher watcher;
        // Each started job makes one removal call, and the service holds it.
        if (single) {
            fillValidInputs(*form, dir);
            form->btn_oneclearbg_work->click();
        }
        if (batch) {
            dir.writeFile(QStringLiteral("in/cat.png"), pngBytes(framed(20, 10)));
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
            form->edt_batchclearbg_srcpath->setText(dir.filePath(QStringLiteral("in")));
            form->edt_batchclearbg_tarpath->setText(dir.filePath(QStringLiteral("out")));
            form->btn_batchclearbg_work->click();
        }
        // Waits until every started job has reached the service, so the close happens
        // mid-transfer.
        QTRY_COMPARE_WITH_TIMEOUT(service.calls().size(), int(single) + int(batch), 20000);
        // QPointer, so a thread deleted during the close reads as null rather than as a dangling
        // pointer.
        const QList<QPointer<QThread>> threads { QPointer<QThread>(form->opcThread.data()),
            QPointer<QThread>(form->pboThread.data()), QPointer<QThread>(form->bpcThread.data()),
            QPointer<QThread>(form->pbbThread.data()) };

        QElapsedTimer clock;
        clock.start();
        // close() returns true only if the window accepted the close.
        QVERIFY(form->close());
        // The transfers were aborted, not waited out.
        QVERIFY(clock.elapsed() < 30000);
        // Each job thread must be gone or finished when close() returns.
        for (const QPointer<QThread> &thread : threads)
            QVERIFY(!thread || thread->isFinished());
        // A short wait lets any late events run, so a box or file produced after the close would
        // still be caught.
        QTest::qWait(200);
        QVERIFY(watcher.seen().isEmpty());
        // Neither job wrote its result.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out.png"))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out/cat.png"))));
    }
};

// Runs every private slot; initTestCase runs once before them.
QTEST_MAIN(TestSingleJob)
#include "tst_singlejob.moc"
