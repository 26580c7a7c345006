// The window under Qt's own style: the highlighted entry of every drop-down list reads with
// clear contrast, the spin boxes show their arrows, and the control with the focus is marked.
#include "app/mainform.h"
#include "app/platformlook.h"
#include "support/modalwatcher.h"
#include "support/tempworkdir.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QListWidget>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>

namespace {

double luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// Contrast ratio between the commonest colour of the picture (the entry's background) and
// the colour farthest from it in luminance (its text).
double entryContrast(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    const double lb = luminance(background);
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = luminance(it.key());
        best = std::max(best, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
    }
    return best;
}

// Opens the list, highlights its second entry as the mouse would and measures that entry.
double highlightedEntryContrast(QComboBox *combo)
{
    combo->setEnabled(true);
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    const QModelIndex entry = view->model()->index(1, combo->modelColumn(), view->rootIndex());
    view->setCurrentIndex(entry);
    const QImage image = view->viewport()->grab(view->visualRect(entry)).toImage();
    combo->hidePopup();
    return entryContrast(image);
}

// Whether the rows of ink (pixels clearly darker than the white button) inside the area form
// one arrow: a single run per row, the rows adjacent, each row one pixel or more wider than
// the row above (pointing up) or narrower (pointing down), centred on each other.
bool showsArrow(const QImage &image, const QRect &area, bool up)
{
    QList<QPair<int, int>> runs; // first and last ink column of each inked row
    int lastRow = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int first = -1;
        int last = -1;
        int pieces = 0;
        bool inRun = false;
        for (int x = area.left(); x <= area.right(); ++x) {
            const bool ink = qGray(image.pixel(x, y)) < 215;
            if (ink && !inRun) {
                ++pieces;
                if (first < 0)
                    first = x;
            }
            if (ink)
                last = x;
            inRun = ink;
        }
        if (pieces == 0)
            continue;
        if (pieces > 1 || (lastRow >= 0 && y != lastRow + 1))
            return false;
        lastRow = y;
        runs.append({ first, last });
    }
    if (runs.size() < 3)
        return false;
    for (int i = 1; i < runs.size(); ++i) {
        const int widthBefore = runs[i - 1].second - runs[i - 1].first;
        const int width = runs[i].second - runs[i].first;
        if (up ? width <= widthBefore : width >= widthBefore)
            return false;
        const int centreShift
            = (runs[i].first + runs[i].second) - (runs[i - 1].first + runs[i - 1].second);
        if (std::abs(centreShift) > 2)
            return false;
    }
    return true;
}

// How many pixels of the band `margin` wide around `inner` (the control, in the picture's
// coordinates) are within a small distance of the colour.
int bandPixelsOfColour(const QImage &image, const QRect &inner, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (inner.contains(x, y))
                continue;
            const QRgb c = image.pixel(x, y);
            if (std::abs(qRed(c) - qRed(colour)) + std::abs(qGreen(c) - qGreen(colour))
                    + std::abs(qBlue(c) - qBlue(colour))
                < 60)
                ++count;
        }
    }
    return count;
}

} // namespace

class TstPlatformLook final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void highlightedEntryReads_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : { "spb_oneclearbg_tar_sizeratio", "cb_oneclearbg_bgmode",
                 "spb_batchclearbg_tar_sizeratio", "cb_batchclearbg_bgmode",
                 "cb_batchclearbg_tarformat" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void highlightedEntryReads()
    {
        QFETCH(QString, name);
        TempWorkDir dir;
        MainForm form(QDir::currentPath() + QDir::separator());
        form.show();
        auto *combo = form.findChild<QComboBox *>(name);
        QVERIFY(combo);
        form.tab_clearbg->setCurrentWidget(combo->parentWidget());
        const double contrast = highlightedEntryContrast(combo);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }

    void fileDialogFilterEntryReads()
    {
        TempWorkDir dir;
        MainForm form(QDir::currentPath() + QDir::separator());
        double contrast = 0;
        ModalWatcher watcher([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return;
            if (auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
                contrast = highlightedEntryContrast(types);
        });
        form.btn_oneclearbg_seltarpath->click();
        QCOMPARE(watcher.seen().size(), 1);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }

    void focusedControlIsMarked_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
            { "btn_oneclearbg_work", "btn_batchclearbg_work", "btn_oneclearbg_selsrcpath",
                "btn_batchclearbg_seltarpath", "btn_config_save", "edt_oneclearbg_srcpic",
                "edt_config_api_url", "spb_oneclearbg_tar_sizeratio", "cb_batchclearbg_tarformat",
                "cb_oneclearbg_bgmode", "spb_oneclearbg_tar_width", "spb_batchclearbg_tar_height",
                "rb_oneclearbg_tar_customsize", "rb_batchclearbg_tar_autosize" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void focusedControlIsMarked()
    {
        QFETCH(QString, name);
        TempWorkDir dir;
        MainForm form(QDir::currentPath() + QDir::separator());
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto *control = form.findChild<QWidget *>(name);
        QVERIFY(control);
        QWidget *page = control->parentWidget();
        form.tab_clearbg->setCurrentWidget(page);
        // The size fields start disabled, and a disabled control takes no focus.
        control->setEnabled(true);
        const QRect around = control->geometry().adjusted(-3, -3, 3, 3);
        const QRect inner(3, 3, control->width(), control->height());
        const QRgb ring = qRgb(0x1d, 0x69, 0x78);
        const auto bandMarks = [&] {
            QCoreApplication::processEvents();
            return bandPixelsOfColour(page->grab(around).toImage(), inner, ring);
        };

        form.tab_clearbg->tabBar()->setFocus(Qt::TabFocusReason);
        QCOMPARE(bandMarks(), 0);
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        // A ring all round: at least one line of pixels along the whole edge.
        const int marks = bandMarks();
        QVERIFY2(marks >= 2 * (control->width() + control->height()),
            qPrintable(QString::number(marks)));

        // It goes with the focus.
        form.tab_clearbg->tabBar()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!control->hasFocus());
        QCOMPARE(bandMarks(), 0);
    }

    void pageHoldingTheFocusIsNotMarked()
    {
        // While a job runs its page holds the focus, and a ring round the whole page would
        // stand out as if it were a control.
        TempWorkDir dir;
        MainForm form(QDir::currentPath() + QDir::separator());
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QWidget *page = form.tab_item_oneclearbg;
        form.btn_oneclearbg_work->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(form.btn_oneclearbg_work->hasFocus());
        page->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(page->hasFocus());
        QCoreApplication::processEvents();
        const QRect around
            = QRect(page->mapTo(&form, QPoint(0, 0)), page->size()).adjusted(-3, -3, 3, 3);
        QCOMPARE(bandPixelsOfColour(form.grab(around).toImage(),
                     QRect(3, 3, page->width(), page->height()), qRgb(0x1d, 0x69, 0x78)),
            0);
        // Nor is the button it came from still marked.
        const QRect button = form.btn_oneclearbg_work->geometry().adjusted(-3, -3, 3, 3);
        QCOMPARE(
            bandPixelsOfColour(page->grab(button).toImage(),
                QRect(3, 3, form.btn_oneclearbg_work->width(), form.btn_oneclearbg_work->height()),
                qRgb(0x1d, 0x69, 0x78)),
            0);
    }

    void fullFramesAndSplittersKeepTheRing()
    {
        // As in the file dialog: a list beside another in a splitter, and one that fills its
        // frame. The ring must show around each, and the splitter must not take it in.
        applyPlatformLook();
        QWidget window;
        window.resize(320, 200);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(10, 10, 10, 10);
        auto *splitter = new QSplitter(&window);
        layout->addWidget(splitter);
        auto *side = new QListWidget;
        auto *frame = new QFrame;
        auto *filling = new QListWidget(frame);
        auto *frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        frameLayout->addWidget(filling);
        splitter->addWidget(side);
        splitter->addWidget(frame);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        for (QListWidget *list : { side, filling }) {
            list->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(list->hasFocus());
            QCoreApplication::processEvents();
            QCOMPARE(splitter->count(), 2);
            const QRect around
                = QRect(list->mapTo(&window, QPoint(0, 0)), list->size()).adjusted(-3, -3, 3, 3);
            const int marks = bandPixelsOfColour(window.grab(around).toImage(),
                QRect(3, 3, list->width(), list->height()), qRgb(0x1d, 0x69, 0x78));
            QVERIFY2(
                marks >= 2 * (list->width() + list->height()), qPrintable(QString::number(marks)));
        }
    }

    void ringStaysWhole_data()
    {
        QTest::addColumn<QString>("change");
        // A tab bar lies on the edge of its tab widget, so its ring has to go outside it.
        QTest::newRow("tab bar") << QStringLiteral("tab bar");
        // A control given a new sheet while it has the focus (as the colour swatch is).
        QTest::newRow("restyled") << QStringLiteral("restyled");
        // A control that comes to fill its frame only after it took the focus.
        QTest::newRow("grows to fill") << QStringLiteral("grows to fill");
    }

    void ringStaysWhole()
    {
        QFETCH(QString, change);
        applyPlatformLook();
        QWidget window;
        window.resize(320, 260);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(10, 10, 10, 10);
        auto *tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("one"));
        tabs->addTab(new QWidget, QStringLiteral("two"));
        layout->addWidget(tabs);
        auto *frame = new QFrame;
        auto *list = new QListWidget(frame);
        auto *frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(8, 8, 8, 8);
        frameLayout->addWidget(list);
        layout->addWidget(frame);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QWidget *control = list;
        if (change == QLatin1String("tab bar"))
            control = tabs->tabBar();
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        QCoreApplication::processEvents();
        if (change == QLatin1String("restyled")) {
            list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid #dfe1e5; }"));
        } else if (change == QLatin1String("grows to fill")) {
            frameLayout->setContentsMargins(0, 0, 0, 0);
            frameLayout->activate();
            QCOMPARE(list->geometry(), frame->rect());
        }
        QCoreApplication::processEvents();

        const QRect around
            = QRect(control->mapTo(&window, QPoint(0, 0)), control->size()).adjusted(-3, -3, 3, 3);
        const int marks = bandPixelsOfColour(window.grab(around).toImage(),
            QRect(3, 3, control->width(), control->height()), qRgb(0x1d, 0x69, 0x78));
        QVERIFY2(marks >= 2 * (control->width() + control->height()),
            qPrintable(QString::number(marks)));
    }

    void spinBoxesShowArrows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        for (const char *name : { "spb_oneclearbg_tar_width", "spb_oneclearbg_tar_height",
                 "spb_batchclearbg_tar_width", "spb_batchclearbg_tar_height" }) {
            QTest::addRow("%s enabled", name) << QString::fromLatin1(name) << true;
            QTest::addRow("%s disabled", name) << QString::fromLatin1(name) << false;
        }
    }

    void spinBoxesShowArrows()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        TempWorkDir dir;
        MainForm form(QDir::currentPath() + QDir::separator());
        form.show();
        auto *spin = form.findChild<QSpinBox *>(name);
        QVERIFY(spin);
        form.tab_clearbg->setCurrentWidget(spin->parentWidget());
        spin->setEnabled(enabled);
        // Away from both ends of the range, so neither arrow is greyed for that reason.
        spin->setValue(5);
        const QImage image = spin->grab().toImage();

        // The buttons sit at the right end; leave out the frame's own lines and the
        // button's dividing line.
        const int w = image.width();
        const int h = image.height();
        const QRect upper(w - 14, 1, 12, h / 2 - 1);
        const QRect lower(w - 14, h / 2, 12, h - h / 2 - 1);
        QVERIFY(showsArrow(image, upper, true));
        QVERIFY(showsArrow(image, lower, false));
    }
};

QTEST_MAIN(TstPlatformLook)
#include "tst_platformlook.moc"
