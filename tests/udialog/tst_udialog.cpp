// The message boxes: icon, title, text and button caption as passed, and how they close.
#include "support/modalwatcher.h"
#include "ulibrary/udialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <optional>

enum class Kind { Message, Warning, Error };
Q_DECLARE_METATYPE(Kind)

namespace {

void show(Kind kind, const QStringList &args, std::optional<Qt::TextFormat> format = {})
{
    const QString btnOk = args.value(0), title = args.value(1), text = args.value(2);
    UDialog dialog;
    switch (kind) {
    case Kind::Message:
        format ? dialog.showMessage(btnOk, title, text, *format)
               : dialog.showMessage(btnOk, title, text);
        break;
    case Kind::Warning:
        format ? dialog.showWarning(btnOk, title, text, *format)
               : dialog.showWarning(btnOk, title, text);
        break;
    case Kind::Error:
        format ? dialog.showError(btnOk, title, text, *format)
               : dialog.showError(btnOk, title, text);
        break;
    }
}

} // namespace

class TestUDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void showsWhatWasPassed_data();
    void showsWhatWasPassed();
    void closedByEscape();
    void textFormat_data();
    void textFormat();
};

void TestUDialog::defaults()
{
    ModalWatcher watcher([](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->parentWidget(), nullptr);
    });
    UDialog().showMessage();
    UDialog().showError();
    UDialog().showWarning();
    QCOMPARE(watcher.seen().size(), 3);
    const QMessageBox::Icon icons[]
        = { QMessageBox::Information, QMessageBox::Critical, QMessageBox::Warning };
    for (int i = 0; i < 3; ++i) {
        const SeenBox &box = watcher.seen().at(i);
        QCOMPARE(box.icon, icons[i]);
        QCOMPARE(box.title, QStringLiteral("提示"));
        QCOMPARE(box.text, QString());
        QCOMPARE(box.buttonText, QStringLiteral("确定"));
    }
}

void TestUDialog::showsWhatWasPassed_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("icon");

    QTest::newRow("message") << Kind::Message << QStringList { "OK", "Notice", "Saved." }
                             << int(QMessageBox::Information);
    QTest::newRow("warning") << Kind::Warning << QStringList { "Fine", "Careful", "Low disk." }
                             << int(QMessageBox::Warning);
    QTest::newRow("error") << Kind::Error << QStringList { "关闭", "错误", "网络错误" }
                           << int(QMessageBox::Critical);
    QTest::newRow("empty caption")
        << Kind::Error << QStringList { "", "T", "x" } << int(QMessageBox::Critical);
}

void TestUDialog::showsWhatWasPassed()
{
    QFETCH(Kind, kind);
    QFETCH(QStringList, args);
    QFETCH(int, icon);

    ModalWatcher watcher;
    show(kind, args);
    QCOMPARE(watcher.seen().size(), 1);
    const SeenBox &box = watcher.seen().first();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.buttonText, args.at(0));
    QCOMPARE(box.title, args.at(1));
    QCOMPARE(box.text, args.at(2));
}

void TestUDialog::closedByEscape()
{
    bool closedItself = false;
    ModalWatcher watcher([&](QWidget *w) {
        QTest::keyClick(w, Qt::Key_Escape);
        closedItself = !w->isVisible();
    });
    UDialog().showMessage(QStringLiteral("OK"), QStringLiteral("T"), QStringLiteral("x"));
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY(closedItself);
}

// The window's own texts keep Qt's automatic format; a text that quotes outside input must be
// shown as written, markup and all.
void TestUDialog::textFormat_data()
{
    QTest::addColumn<bool>("plain");
    QTest::addColumn<int>("format");
    QTest::newRow("default") << false << int(Qt::AutoText);
    QTest::newRow("plain text") << true << int(Qt::PlainText);
}

void TestUDialog::textFormat()
{
    QFETCH(bool, plain);
    QFETCH(int, format);

    Qt::TextFormat shownFormat = Qt::MarkdownText;
    ModalWatcher watcher([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            shownFormat = box->textFormat();
    });
    const QString text = QStringLiteral("line 1: '<b>bold</b>'\nline 2");
    for (Kind kind : { Kind::Message, Kind::Warning, Kind::Error }) {
        shownFormat = Qt::MarkdownText;
        show(kind, { QStringLiteral("OK"), QStringLiteral("T"), text },
            plain ? std::optional<Qt::TextFormat>(Qt::PlainText) : std::nullopt);
        QCOMPARE(int(shownFormat), format);
    }
    QCOMPARE(watcher.seen().size(), 3);
    for (const SeenBox &box : watcher.seen())
        QCOMPARE(box.text, text);
}

QTEST_MAIN(TestUDialog)
#include "tst_udialog.moc"
