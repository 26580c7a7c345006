// The widget tree that the Designer file builds, as setupUi leaves it.
#include "ui_mainwindow.h"

#include <QMainWindow>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <utility>

class TstLayout final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QMainWindow> m_window;
    Ui_MainWindow m_ui {};

    QWidget *page(int index) const { return m_ui.tab_clearbg->widget(index); }
    template <typename T> T *find(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }

private Q_SLOTS:
    void init()
    {
        m_window = std::make_unique<QMainWindow>();
        m_ui.setupUi(m_window.get());
    }
    void cleanup() { m_window.reset(); }

    void windowAndPages()
    {
        QCOMPARE(m_window->objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(m_window->size(), QSize(590, 500));
        // Only resized: the size is fixed later by the application.
        QVERIFY(m_window->maximumSize() != QSize(590, 500));
        QCOMPARE(m_window->centralWidget(), m_ui.centralwidget);

        QCOMPARE(m_ui.tab_clearbg->count(), 4);
        const QStringList pages = { "tab_item_oneclearbg", "tab_item_batchclearbg",
            "tab_item_config", "tab_item_clientservice" };
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(page(i)->objectName(), pages.at(i));
        QCOMPARE(m_ui.tab_clearbg->currentIndex(), 3);
    }

    void controls_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<int>("pageIndex");
        const auto row = [](const char *name, const char *cls, int page) {
            QTest::newRow(name) << QString::fromLatin1(cls) << page;
        };
        row("lab_oneclearbg_step1_remark", "QLabel", 0);
        row("edt_oneclearbg_srcpic", "QLineEdit", 0);
        row("btn_oneclearbg_selsrcpath", "QToolButton", 0);
        row("btn_oneclearbg_seltarpath", "QToolButton", 0);
        row("edt_oneclearbg_tarpic", "QLineEdit", 0);
        row("lab_oneclearbg_step2_remark", "QLabel", 0);
        row("btn_oneclearbg_work", "QPushButton", 0);
        row("lab_oneclearbg_step3_remark", "QLabel", 0);
        row("rb_oneclearbg_tar_autosize", "QRadioButton", 0);
        row("rb_oneclearbg_tar_customsize", "QRadioButton", 0);
        row("lab_oneclearbg_tar_width", "QLabel", 0);
        row("spb_oneclearbg_tar_width", "QSpinBox", 0);
        row("spb_oneclearbg_tar_height", "QSpinBox", 0);
        row("lab_oneclearbg_tar_height", "QLabel", 0);
        row("lab_oneclearbg_step4_remark", "QLabel", 0);
        row("spb_oneclearbg_tar_sizeratio", "QComboBox", 0);
        row("prb_onepic_work", "QProgressBar", 0);
        row("btn_oneclearbg_bgcolor", "QPushButton", 0);
        row("cb_oneclearbg_bgmode", "QComboBox", 0);
        row("lab_batchclearbg_step1_remark", "QLabel", 1);
        row("btn_batchclearbg_work", "QPushButton", 1);
        row("edt_batchclearbg_srcpath", "QLineEdit", 1);
        row("lab_batchclearbg_step2_remark", "QLabel", 1);
        row("edt_batchclearbg_tarpath", "QLineEdit", 1);
        row("btn_batchclearbg_seltarpath", "QToolButton", 1);
        row("btn_batchclearbg_selsrcpath", "QToolButton", 1);
        row("lab_batchclearbg_step3_remark", "QLabel", 1);
        row("cb_batchclearbg_tarformat", "QComboBox", 1);
        row("lab_batchclearbg_step4_remark", "QLabel", 1);
        row("spb_batchclearbg_tar_width", "QSpinBox", 1);
        row("rb_batchclearbg_tar_customsize", "QRadioButton", 1);
        row("spb_batchclearbg_tar_height", "QSpinBox", 1);
        row("rb_batchclearbg_tar_autosize", "QRadioButton", 1);
        row("lab_batchclearbg_tar_height", "QLabel", 1);
        row("lab_batchclearbg_tar_width", "QLabel", 1);
        row("spb_batchclearbg_tar_sizeratio", "QComboBox", 1);
        row("prb_batchpic_work", "QProgressBar", 1);
        row("lab_batchclearbg_step5_remark", "QLabel", 1);
        row("cb_batchclearbg_bgmode", "QComboBox", 1);
        row("btn_batchclearbg_bgcolor", "QPushButton", 1);
        row("lab_config_api", "QLabel", 2);
        row("edt_config_api_url", "QLineEdit", 2);
        row("btn_config_save", "QToolButton", 2);
        row("txt_clientservice_contact", "QTextEdit", 3);
    }
    void controls()
    {
        QFETCH(QString, className);
        QFETCH(int, pageIndex);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const QList<QWidget *> found = m_window->findChildren<QWidget *>(name);
        QCOMPARE(found.size(), 1);
        QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
        QCOMPARE(found.first()->parentWidget(), page(pageIndex));
    }

    void everyControlIsListed()
    {
        // 44 controls spread over the four pages, nothing more.
        int count = 0;
        for (int i = 0; i < 4; ++i)
            count += page(i)->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size();
        QCOMPARE(count, 44);
    }

    void spinBoxes_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("spb_oneclearbg_tar_width") << 1;
        QTest::newRow("spb_oneclearbg_tar_height") << 0;
        QTest::newRow("spb_batchclearbg_tar_width") << 0;
        QTest::newRow("spb_batchclearbg_tar_height") << 0;
    }
    void spinBoxes()
    {
        QFETCH(int, value);
        const auto *box = find<QSpinBox>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(box);
        QCOMPARE(box->minimum(), 0);
        QCOMPARE(box->maximum(), 99999);
        QCOMPARE(box->value(), value);
    }

    void radioButtons()
    {
        QVERIFY(m_ui.rb_oneclearbg_tar_autosize->isChecked());
        QVERIFY(!m_ui.rb_oneclearbg_tar_customsize->isChecked());
        // The batch page starts with neither size choice made.
        QVERIFY(!m_ui.rb_batchclearbg_tar_autosize->isChecked());
        QVERIFY(!m_ui.rb_batchclearbg_tar_customsize->isChecked());
    }

    void progressBars()
    {
        for (QProgressBar *bar : { m_ui.prb_onepic_work, m_ui.prb_batchpic_work }) {
            QCOMPARE(bar->minimum(), 1);
            QCOMPARE(bar->maximum(), 50);
            QCOMPARE(bar->value(), 24);
            QCOMPARE(bar->alignment(), Qt::AlignCenter);
        }
        QCOMPARE(m_ui.prb_onepic_work->geometry(), QRect(7, 430, 560, 23));
        QCOMPARE(m_ui.prb_batchpic_work->geometry(), QRect(9, 430, 560, 23));
        QCOMPARE(m_ui.prb_onepic_work->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(m_ui.prb_onepic_work->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }

    void contactIsReadOnlyButSelectable()
    {
        QTextEdit *contact = m_ui.txt_clientservice_contact;
        QVERIFY(contact->isReadOnly());
        QVERIFY(contact->textInteractionFlags() & Qt::TextSelectableByMouse);
        const QStringList lines = contact->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), QStringLiteral("软件使用问题请联系"));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("微信  ")));
        QVERIFY(lines.at(2).startsWith(QStringLiteral("QQ    ")));
        QVERIFY(lines.at(3).startsWith(QStringLiteral("邮箱  ")));
        QVERIFY(contact->toHtml().contains(QStringLiteral("qrichtext")));
    }

    void comboItems_data()
    {
        QTest::addColumn<QStringList>("items");
        const QStringList sizeModes = { "宽度比例为准", "高度比例为准", "指定尺寸为准" };
        const QStringList bgModes = { "背景透明", "背景白色", "自定义" };
        QTest::newRow("spb_oneclearbg_tar_sizeratio") << sizeModes;
        QTest::newRow("spb_batchclearbg_tar_sizeratio") << sizeModes;
        QTest::newRow("cb_oneclearbg_bgmode") << bgModes;
        QTest::newRow("cb_batchclearbg_bgmode") << bgModes;
        QTest::newRow("cb_batchclearbg_tarformat") << QStringList { "PNG", "WEBP", "ICO" };
    }
    void comboItems()
    {
        QFETCH(QStringList, items);
        const auto *box = find<QComboBox>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(box);
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        QCOMPARE(texts, items);
    }

    void defaultTexts_data()
    {
        QTest::addColumn<QString>("text");
        // The colons are full-width (U+FF1A), as the Chinese captions need.
        QTest::newRow("lab_oneclearbg_step1_remark")
            << QStringLiteral("第 1 步\uFF1A选择本机图片或者输入网络图片地址");
        QTest::newRow("lab_oneclearbg_step4_remark")
            << QStringLiteral("第 4 步\uFF1A图片边缘和背景填充");
        QTest::newRow("btn_oneclearbg_work") << QStringLiteral("第 5 步\uFF1A清除背景");
        QTest::newRow("btn_batchclearbg_work") << QStringLiteral("第 6 步\uFF1A清除背景");
        QTest::newRow("lab_batchclearbg_step3_remark") << QStringLiteral("第 3 步\uFF1A存储格式为");
        QTest::newRow("lab_batchclearbg_step5_remark")
            << QStringLiteral("第 5 步\uFF1A图片边缘和背景填充");
        QTest::newRow("lab_config_api") << QStringLiteral("接口地址\uFF1A");
        QTest::newRow("btn_batchclearbg_selsrcpath") << QStringLiteral("选择");
        QTest::newRow("rb_batchclearbg_tar_customsize") << QStringLiteral("自定义");
        QTest::newRow("btn_config_save") << QStringLiteral("确定");
        QTest::newRow("btn_oneclearbg_bgcolor") << QString();
        QTest::newRow("btn_batchclearbg_bgcolor") << QString();
    }
    void defaultTexts()
    {
        QFETCH(QString, text);
        const QObject *widget = m_window->findChild<QObject *>(QTest::currentDataTag());
        QVERIFY(widget);
        QCOMPARE(widget->property("text").toString(), text);
    }

    void windowTitleAndTabCaptions()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("清除图片背景"));
        const QStringList captions = { "单张图片", "批量图片", "设置", "客服" };
        for (int i = 0; i < captions.size(); ++i)
            QCOMPARE(m_ui.tab_clearbg->tabText(i), captions.at(i));
    }

    void toolButtonsLieAboveTheirFields_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::newRow("single source") << "btn_oneclearbg_selsrcpath"
                                       << "edt_oneclearbg_srcpic";
        QTest::newRow("single target") << "btn_oneclearbg_seltarpath"
                                       << "edt_oneclearbg_tarpic";
        QTest::newRow("batch source") << "btn_batchclearbg_selsrcpath"
                                      << "edt_batchclearbg_srcpath";
        QTest::newRow("batch target") << "btn_batchclearbg_seltarpath"
                                      << "edt_batchclearbg_tarpath";
    }
    void toolButtonsLieAboveTheirFields()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        auto *btn = find<QToolButton>(button);
        auto *edit = find<QLineEdit>(field);
        QVERIFY(btn && edit);
        QWidget *page = edit->parentWidget();
        const QRect area = edit->geometry();
        const int midY = area.center().y();
        // Anywhere in the field's right 60 pixels a click lands on the button ...
        for (int x : { area.right() - 59, area.right() - 30, area.right() })
            QCOMPARE(page->childAt(QPoint(x, midY)), btn);
        // ... and left of them on the field itself.
        QCOMPARE(page->childAt(QPoint(area.right() - 60, midY)), edit);
        QCOMPARE(page->childAt(QPoint(area.left() + 5, midY)), edit);
    }

    // The Tab key walks each page in reading order: by row, then from left to right, the tab
    // bar first and the page's work button last, and from there back to the tab bar. Controls
    // that are hidden or disabled (as the window hides or disables some) are left out of the
    // walk by Qt, so the order must hold for any choice of them. Qt makes a page's pair of radio
    // buttons one stop, the first of the pair in the chain, whichever is checked (the arrow keys
    // move within the pair); in reading order that is the left one.
    void tabOrderFollowsTheScreen_data()
    {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("disabled");
        QTest::newRow("single, all shown, custom size")
            << 0 << "rb_oneclearbg_tar_customsize" << QStringList() << QStringList();
        QTest::newRow("single, as the window opens")
            << 0 << "rb_oneclearbg_tar_autosize"
            << QStringList({ "btn_oneclearbg_bgcolor", "prb_onepic_work" })
            << QStringList({ "spb_oneclearbg_tar_width", "spb_oneclearbg_tar_height",
                   "spb_oneclearbg_tar_sizeratio" });
        QTest::newRow("batch, all shown, custom size")
            << 1 << "rb_batchclearbg_tar_customsize" << QStringList() << QStringList();
        QTest::newRow("batch, as the window opens")
            << 1 << "rb_batchclearbg_tar_autosize"
            << QStringList({ "btn_batchclearbg_bgcolor", "prb_batchpic_work" })
            << QStringList({ "spb_batchclearbg_tar_width", "spb_batchclearbg_tar_height",
                   "spb_batchclearbg_tar_sizeratio" });
        QTest::newRow("settings") << 2 << QString() << QStringList() << QStringList();
        QTest::newRow("client service") << 3 << QString() << QStringList() << QStringList();
    }
    void tabOrderFollowsTheScreen()
    {
        QFETCH(int, pageIndex);
        QFETCH(QString, checked);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, disabled);

        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_ui.tab_clearbg->setCurrentIndex(pageIndex);
        if (!checked.isEmpty())
            find<QRadioButton>(checked)->setChecked(true);
        for (const QString &name : hidden)
            find<QWidget>(name)->hide();
        for (const QString &name : disabled)
            find<QWidget>(name)->setEnabled(false);

        // The page's controls that Tab can reach, in reading order. Controls whose tops lie
        // within a few pixels of each other share a row (the size choices sit 1 to 3 pixels
        // apart).
        QList<QWidget *> reachable;
        for (QWidget *w :
            page(pageIndex)->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                reachable << w;
        }
        const auto top = [this](const QWidget *w) { return w->mapTo(m_window.get(), QPoint()); };
        std::sort(reachable.begin(), reachable.end(),
            [&](const QWidget *a, const QWidget *b) { return top(a).y() < top(b).y(); });
        constexpr int sameRow = 8;
        for (auto rowStart = reachable.begin(); rowStart != reachable.end();) {
            auto rowEnd = rowStart;
            while (rowEnd != reachable.end() && top(*rowEnd).y() - top(*rowStart).y() <= sameRow)
                ++rowEnd;
            std::sort(rowStart, rowEnd,
                [&](const QWidget *a, const QWidget *b) { return top(a).x() < top(b).x(); });
            rowStart = rowEnd;
        }
        QStringList expected { m_ui.tab_clearbg->objectName() };
        bool radioSeen = false;
        for (const QWidget *w : reachable) {
            if (qobject_cast<const QRadioButton *>(w)) {
                if (std::exchange(radioSeen, true))
                    continue;
            }
            expected << w->objectName();
        }

        // A spin box hands its focus to the field inside it, the tab widget to its bar: each counts
        // as the control that hands it on.
        const auto focusedControl = [] {
            QWidget *w = QApplication::focusWidget();
            while (w && w->parentWidget() && w->parentWidget()->focusProxy() == w)
                w = w->parentWidget();
            return w;
        };
        const auto walk = [&](Qt::Key key) {
            m_ui.tab_clearbg->tabBar()->setFocus(Qt::TabFocusReason);
            QWidget *const start = focusedControl();
            QStringList names;
            QWidget *at = start;
            do {
                names << (at ? at->objectName() : QStringLiteral("(nothing)"));
                QTest::keyClick(QApplication::focusWidget(), key);
                at = focusedControl();
            } while (at && at != start && names.size() <= expected.size());
            return names;
        };

        QCOMPARE(walk(Qt::Key_Tab).join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
        // Shift+Tab goes the same way back: from the tab bar to the work button first.
        QStringList backwards = expected.mid(1);
        std::reverse(backwards.begin(), backwards.end());
        backwards.prepend(expected.first());
        QCOMPARE(walk(Qt::Key_Backtab).join(QLatin1Char(' ')), backwards.join(QLatin1Char(' ')));
    }

    void lineEditsShowFourteenPixelText()
    {
        for (QLineEdit *edit : m_window->findChildren<QLineEdit *>()) {
            if (!edit->objectName().startsWith(QLatin1String("edt_")))
                continue; // the combo boxes' own editors, if any
            QVERIFY2(edit->styleSheet().contains(QLatin1String("font-size: 14px;")),
                qPrintable(edit->objectName()));
        }
    }
};

QTEST_MAIN(TstLayout)
#include "tst_layout.moc"
