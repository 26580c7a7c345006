// The message boxes: icon, title, text and button caption as passed, and how they close.
#include "support/modalwatcher.h"
#include "ulibrary/udialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

enum class Kind { Message, Warning, Error };
Q_DECLARE_METATYPE(Kind)

namespace {

void show(Kind kind, const QStringList &args)
{
    UDialog dialog;
    const QString btnOk = args.value(0), title = args.value(1), text = args.value(2);
    switch (kind) {
    case Kind::Message:
        dialog.showMessage(btnOk, title, text);
        break;
    case Kind::Warning:
        dialog.showWarning(btnOk, title, text);
        break;
    case Kind::Error:
        dialog.showError(btnOk, title, text);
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

QTEST_MAIN(TestUDialog)
#include "tst_udialog.moc"
