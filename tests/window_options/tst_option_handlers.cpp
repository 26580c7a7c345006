// The size and background widgets of both job tabs, driven as the user drives them.
#include "app/mainform.h"
#include "support/modalwatcher.h"
#include "support/tempworkdir.h"
#include "support/testformat.h"

#include <QColorDialog>
#include <QDir>
#include <QTest>

#include <memory>

namespace {

// One case of the size choices: the user's steps on one tab, and what the tab shows after.
struct SizeRow
{
    // Any value other than "one" selects the batch tab (see tabWidgets).
    QString tab; // "one" or "batch"
    // Steps in perform's "verb:arg" form, applied in order.
    QStringList actions;
    int picWidth = 0; // the single tab's source picture, 0 x 0: none yet
    int picHeight = 0;
    // Expected size-mode index; the rows show 0 hides the height, 1 hides the width, and 2 shows
    // both and is the mode every return to auto restores.
    int mode = 2;
    int width = 0;
    int height = 0;
    // Also sets the expected radio buttons: true means custom is checked and auto is not. The size
    // fields and the mode box follow this flag, while their labels stay enabled either way.
    bool enabled = true; // custom size chosen: the size fields usable
    bool widthShown = true;
    bool heightShown = true;

    // A default constructor is required for Q_DECLARE_METATYPE and QFETCH to hold the row in a
    // QVariant.
    SizeRow() = default;
    SizeRow(const QString &onTab, const QStringList &steps)
        : tab(onTab)
        , actions(steps)
    { }
    // Each setter returns *this so a row can be built in one chained expression inside add().
    SizeRow &picture(int w, int h)
    {
        picWidth = w;
        picHeight = h;
        return *this;
    }
    SizeRow &shows(int sizeMode, int w, int h)
    {
        mode = sizeMode;
        width = w;
        height = h;
        return *this;
    }
    // Only clears enabled; the expected size and mode still come from shows().
    SizeRow &autoSize()
    {
        enabled = false;
        return *this;
    }
    SizeRow &onlyWidth()
    {
        heightShown = false;
        return *this;
    }
    SizeRow &onlyHeight()
    {
        widthShown = false;
        return *this;
    }
};

// The widgets of one tab that the size and background handlers look after.
struct TabWidgets
{
    QRadioButton *autoSize;
    QRadioButton *customSize;
    QComboBox *sizeMode;
    QLabel *widthLabel;
    QSpinBox *width;
    QLabel *heightLabel;
    QSpinBox *height;
    QComboBox *bgMode;
    QPushButton *swatch;
    RgbaColor *colour;
};

// "one" maps to the single tab's widgets and the window's bgcolor1; any other string maps to the
// batch tab and bgcolor2. The pointers belong to the window and are valid only while it lives.
TabWidgets tabWidgets(MainForm &_w, const QString &_tab)
{
    if (_tab == QLatin1String("one"))
        return { _w.rb_oneclearbg_tar_autosize, _w.rb_oneclearbg_tar_customsize,
            _w.spb_oneclearbg_tar_sizeratio, _w.lab_oneclearbg_tar_width,
            _w.spb_oneclearbg_tar_width, _w.lab_oneclearbg_tar_height, _w.spb_oneclearbg_tar_height,
            _w.cb_oneclearbg_bgmode, _w.btn_oneclearbg_bgcolor, &_w.bgcolor1 };
    return { _w.rb_batchclearbg_tar_autosize, _w.rb_batchclearbg_tar_customsize,
        _w.spb_batchclearbg_tar_sizeratio, _w.lab_batchclearbg_tar_width,
        _w.spb_batchclearbg_tar_width, _w.lab_batchclearbg_tar_height,
        _w.spb_batchclearbg_tar_height, _w.cb_batchclearbg_bgmode, _w.btn_batchclearbg_bgcolor,
        &_w.bgcolor2 };
}

// One user action: "auto", "custom", "mode:N", "width:N", "height:N", "bg:N", "swatch".
void perform(const TabWidgets &_t, const QString &_action)
{
    // "mode:0" gives verb "mode" and arg 0; a bare verb such as "auto" has an empty second
    // section, so arg is 0.
    const QString verb = _action.section(QLatin1Char(':'), 0, 0);
    const int arg = _action.section(QLatin1Char(':'), 1, 1).toInt();
    // Each step uses the same signals a user would trigger: clicks, setCurrentIndex and setValue.
    if (verb == QLatin1String("auto"))
        _t.autoSize->click();
    else if (verb == QLatin1String("custom"))
        _t.customSize->click();
    else if (verb == QLatin1String("mode"))
        _t.sizeMode->setCurrentIndex(arg);
    else if (verb == QLatin1String("width"))
        _t.width->setValue(arg);
    else if (verb == QLatin1String("height"))
        _t.height->setValue(arg);
    else if (verb == QLatin1String("bg"))
        _t.bgMode->setCurrentIndex(arg);
    else if (verb == QLatin1String("swatch"))
        _t.swatch->click();
    else
        QFAIL(qPrintable(QStringLiteral("unknown action ") + _action));
}

// Style sheet the handler is expected to give the swatch after a pick; "#0a141e" (10, 20, 30)
// gives "...;background:#0a141e".
QString swatchStyle(const QString &_name)
{
    return QStringLiteral("border:1px solid #dfe1e5;border-radius:2px;background:") + _name;
}

} // namespace

// Lets SizeRow travel in a QVariant, as the "row" data column requires.
Q_DECLARE_METATYPE(SizeRow)

class TestOptionHandlers : public QObject
{
    Q_OBJECT

private:
    // The window is built from the folder this object sets up, so both are created in init and
    // destroyed in cleanup.
    std::unique_ptr<TempWorkDir> m_dir;
    std::unique_ptr<MainForm> m_window;

private Q_SLOTS:
    // QtTest calls init before every test function and every data row, so each case starts with a
    // fresh folder and window.
    void init()
    {
        m_dir = std::make_unique<TempWorkDir>();
        m_window = std::make_unique<MainForm>(QDir::currentPath() + QDir::separator());
    }

    void cleanup()
    {
        // The window is reset before the folder so it never outlives the directory it was built
        // on.
        m_window.reset();
        m_dir.reset();
    }

    // Both tabs start on auto with zero, disabled size fields, a disabled mode box, a hidden
    // swatch and a white colour.
    void startState()
    {
        for (const QString &tab : { QStringLiteral("one"), QStringLiteral("batch") }) {
            const TabWidgets t = tabWidgets(*m_window, tab);
            QVERIFY(t.autoSize->isChecked());
            QVERIFY(!t.width->isEnabled());
            QVERIFY(!t.height->isEnabled());
            QVERIFY(!t.sizeMode->isEnabled());
            QCOMPARE(t.width->value(), 0);
            QCOMPARE(t.height->value(), 0);
            QVERIFY(t.swatch->isHidden());
            QCOMPARE(*t.colour, (RgbaColor { 255, 255, 255, 255 }));
        }
    }

    void sizeChoices_data()
    {
        QTest::addColumn<SizeRow>("row");
        const auto add = [](const char *name, const SizeRow &row) { QTest::newRow(name) << row; };
        const QStringList custom { QStringLiteral("custom") };

        // With no picture known, custom leaves both fields at 0.
        add("single: custom before any picture", SizeRow("one", custom).shows(2, 0, 0));
        // Choosing custom copies the picture's 640 x 480 into the fields.
        add("single: custom fills the picture's size",
            SizeRow("one", custom).picture(640, 480).shows(2, 640, 480));
        add("single: mode 0 hides the height",
            SizeRow("one", { "custom", "mode:0" })
                .picture(640, 480)
                .shows(0, 640, 480)
                .onlyWidth());
        add("single: mode 1 hides the width",
            SizeRow("one", { "custom", "mode:1" })
                .picture(640, 480)
                .shows(1, 640, 480)
                .onlyHeight());
        // The typed 100 x 90 is discarded: auto sets the mode back to 2 and the fields back to the
        // picture's size.
        add("single: back to auto resets mode and size",
            SizeRow("one", { "custom", "mode:0", "width:100", "height:90", "auto" })
                .picture(640, 480)
                .shows(2, 640, 480)
                .autoSize());
        // Custom after auto comes back in mode 2 with the picture's size, not in the earlier mode
        // 1.
        add("single: custom again after auto",
            SizeRow("one", { "custom", "mode:1", "auto", "custom" })
                .picture(640, 480)
                .shows(2, 640, 480));
        // The batch tab does not use the single tab's picture, so its fields stay at 0.
        add("batch: custom", SizeRow("batch", custom).picture(640, 480).shows(2, 0, 0));
        add("batch: mode 0 hides the height",
            SizeRow("batch", { "custom", "mode:0" }).shows(0, 0, 0).onlyWidth());
        add("batch: mode 1 hides the width",
            SizeRow("batch", { "custom", "mode:1" }).shows(1, 0, 0).onlyHeight());
        // On the batch tab, returning to auto resets the typed 300 x 200 to 0 x 0 and the mode to
        // 2.
        add("batch: back to auto clears the size",
            SizeRow("batch", { "custom", "width:300", "height:200", "mode:1", "auto" })
                .shows(2, 0, 0)
                .autoSize());
        add("batch: custom again clears the size",
            SizeRow("batch", { "custom", "width:300", "auto", "custom" }).shows(2, 0, 0));
    }

    // Sets the single picture size directly, runs the steps on the chosen tab, then checks the
    // radios, mode, values, enabled state and visibility.
    void sizeChoices()
    {
        QFETCH(SizeRow, row);
        const QString &tab = row.tab;
        const int picWidth = row.picWidth;
        const int picHeight = row.picHeight;
        const QStringList &actions = row.actions;
        const int mode = row.mode;
        const int width = row.width;
        const int height = row.height;
        const bool enabled = row.enabled;
        const bool widthShown = row.widthShown;
        const bool heightShown = row.heightShown;

        ModalWatcher watcher; // no size choice may open any window
        m_window->onePicWidth = picWidth;
        m_window->onePicHeight = picHeight;
        const TabWidgets t = tabWidgets(*m_window, tab);
        for (const QString &action : actions)
            perform(t, action);

        QCOMPARE(t.customSize->isChecked(), enabled);
        QCOMPARE(t.autoSize->isChecked(), !enabled);
        QCOMPARE(t.sizeMode->currentIndex(), mode);
        QCOMPARE(t.width->value(), width);
        QCOMPARE(t.height->value(), height);
        QCOMPARE(t.width->isEnabled(), enabled);
        QCOMPARE(t.height->isEnabled(), enabled);
        QCOMPARE(t.sizeMode->isEnabled(), enabled);
        // Labels stay enabled in every case; only their hidden state follows the mode.
        QVERIFY(t.widthLabel->isEnabled());
        QVERIFY(t.heightLabel->isEnabled());
        // isHidden rather than isVisible: the window is never shown, so isVisible would be false
        // for every widget, whereas isHidden reflects what the handler hid.
        QCOMPARE(!t.width->isHidden(), widthShown);
        QCOMPARE(!t.widthLabel->isHidden(), widthShown);
        QCOMPARE(!t.height->isHidden(), heightShown);
        QCOMPARE(!t.heightLabel->isHidden(), heightShown);
        QVERIFY(watcher.seen().isEmpty());
    }

    // Each colour dialog that opens takes the next answer: a colour name to pick, or "cancel".
    void backgroundChoices_data()
    {
        // Each row is run on both tabs, with the steps, the scripted dialog answers, the expected
        // dialog count and the resulting colour and swatch.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<RgbaColor>("colour");
        QTest::addColumn<bool>("swatchShown");
        QTest::addColumn<QString>("swatchColour"); // empty: the layout's own swatch style

        // The colour both tabs start with (see startState).
        const RgbaColor white { 255, 255, 255, 255 };
        const RgbaColor red { 255, 0, 0, 255 };
        for (const QString &tab : { QStringLiteral("one"), QStringLiteral("batch") }) {
            // Prefixes each row name with the tab, so the names stay unique across both loops.
            const QByteArray p = tab.toLatin1() + ": ";
            QTest::newRow(p + "mode 2 opens the dialog, red picked")
                << tab << QStringList { "bg:2" } << QStringList { "#ff0000" } << 1 << red << true
                << "#ff0000";
            QTest::newRow(p + "cancel keeps colour and swatch")
                << tab << QStringList { "bg:2" } << QStringList { "cancel" } << 1 << white << true
                << "";
            QTest::newRow(p + "modes 0 and 1 open nothing")
                << tab << QStringList { "bg:1", "bg:0" } << QStringList {} << 0 << white << false
                << "";
            // The second "bg:2" sets the index the box already has; QComboBox emits no change for
            // that, so no second dialog opens.
            QTest::newRow(p + "mode 2 twice opens one dialog")
                << tab << QStringList { "bg:2", "bg:2" } << QStringList { "#ff0000" } << 1 << red
                << true << "#ff0000";
            // Clicking the swatch opens a second dialog; "#0a141e" becomes RGBA 10, 20, 30, 255.
            QTest::newRow(p + "swatch click picks again")
                << tab << QStringList { "bg:2", "swatch" } << QStringList { "#ff0000", "#0a141e" }
                << 2 << RgbaColor { 10, 20, 30, 255 } << true << "#0a141e";
            // Leaving mode 2 hides the swatch but keeps the picked colour and the swatch's red
            // style.
            QTest::newRow(p + "leaving mode 2 hides the swatch, keeps the colour")
                << tab << QStringList { "bg:2", "bg:0" } << QStringList { "#ff0000" } << 1 << red
                << false << "#ff0000";
            // Re-entering mode 2 asks again; the cancel keeps red from the first pick.
            QTest::newRow(p + "back to mode 2 asks again, cancel keeps the last pick")
                << tab << QStringList { "bg:2", "bg:1", "bg:2" }
                << QStringList { "#ff0000", "cancel" } << 2 << red << true << "#ff0000";
        }
    }

    void backgroundChoices()
    {
        QFETCH(QString, tab);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, answers);
        QFETCH(int, dialogs);
        QFETCH(RgbaColor, colour);
        QFETCH(bool, swatchShown);
        QFETCH(QString, swatchColour);

        const TabWidgets t = tabWidgets(*m_window, tab);
        // Captured before any step, so rows with an empty swatchColour can require that the style
        // is left unchanged.
        const QString layoutStyle = t.swatch->styleSheet();
        QStringList pending = answers;
        // Called for each modal window the watcher sees, so a dialog is answered while it is open.
        ModalWatcher watcher([&pending](QWidget *_modal) {
            auto *dialog = qobject_cast<QColorDialog *>(_modal);
            if (!dialog || pending.isEmpty())
                return; // anything unexpected is recorded and closed by the watcher
            const QString answer = pending.takeFirst();
            if (answer == QLatin1String("cancel")) {
                dialog->reject();
                return;
            }
            // The colour is set before accept, so the dialog ends with that colour as its chosen
            // one.
            dialog->setCurrentColor(QColor(answer));
            dialog->accept();
        });
        // The last "bg:N" step gives the expected mode index; it stays 0 if no row step changes
        // it.
        int bgMode = 0;
        for (const QString &action : actions) {
            perform(t, action);
            if (action.startsWith(QLatin1String("bg:")))
                bgMode = action.mid(3).toInt();
        }

        QCOMPARE(watcher.seen().size(), dialogs);
        for (const SeenBox &seen : watcher.seen())
            QCOMPARE(seen.className, QStringLiteral("QColorDialog"));
        QVERIFY(pending.isEmpty());
        QCOMPARE(*t.colour, colour);
        QCOMPARE(!t.swatch->isHidden(), swatchShown);
        QCOMPARE(t.swatch->styleSheet(),
            swatchColour.isEmpty() ? layoutStyle : swatchStyle(swatchColour));
        QCOMPARE(t.bgMode->currentIndex(), bgMode);
        // The other tab's colour is its own.
        const TabWidgets other = tabWidgets(*m_window,
            tab == QLatin1String("one") ? QStringLiteral("batch") : QStringLiteral("one"));
        QCOMPARE(*other.colour, (RgbaColor { 255, 255, 255, 255 }));
        QVERIFY(other.swatch->isHidden());
    }
};

// Runs every private slot, each data row with a fresh window through init and cleanup.
QTEST_MAIN(TestOptionHandlers)
#include "tst_option_handlers.moc"
