// The target chooser: a name typed without an extension gets the selected filter's, as the
// Windows save dialog gives it; a typed extension stays.
#include "app/mainform.h"
#include "support/modalwatcher.h"
#include "support/tempworkdir.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TstSaveDialog final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedNameGetsTheFilterExtension_data()
    {
        QTest::addColumn<int>("filter"); // steps down the filter list, as with the arrow key
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("expected");

        QTest::newRow("bare name, first filter") << 0 << "cat"
                                                 << ""
                                                 << "cat.png";
        QTest::newRow("bare name, JPG") << 1 << "cat"
                                        << ""
                                        << "cat.jpg";
        QTest::newRow("bare name, JPEG") << 2 << "cat"
                                         << ""
                                         << "cat.jpeg";
        QTest::newRow("bare name, ICO") << 5 << "cat"
                                        << ""
                                        << "cat.ico";
        QTest::newRow("extension of another filter") << 0 << "cat.webp"
                                                     << ""
                                                     << "cat.webp";
        QTest::newRow("upper-case extension") << 1 << "Cat.PNG"
                                              << ""
                                              << "Cat.PNG";
        QTest::newRow("dotted name") << 0 << "my.cat"
                                     << ""
                                     << "my.cat";
        // The extension is added before the dialog checks for an existing file, so the user
        // is asked before the file is replaced.
        QTest::newRow("replacing asks first") << 3 << "cat"
                                              << "cat.bmp"
                                              << "cat.bmp";
    }

    void typedNameGetsTheFilterExtension()
    {
        QFETCH(int, filter);
        QFETCH(QString, typed);
        QFETCH(QString, existing);
        QFETCH(QString, expected);

        TempWorkDir dir;
        if (!existing.isEmpty())
            dir.writeFile(existing, "old");
        MainForm form(QDir::currentPath() + QDir::separator());

        QString question;
        ModalWatcher watcher([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return;
            dialog->setDirectory(dir.path());
            auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(types && name);
            for (int i = 0; i < filter; ++i)
                QTest::keyClick(types, Qt::Key_Down);
            name->setText(typed);
            // The replace question runs its own loop inside accept(): answer it from there.
            QTimer::singleShot(50, dialog, [&question] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    question = box->text();
                    box->button(QMessageBox::Yes)->click();
                }
            });
            QMetaObject::invokeMethod(dialog, "accept");
        });
        form.btn_oneclearbg_seltarpath->click();

        QCOMPARE(form.edt_oneclearbg_tarpic->text(), dir.filePath(expected));
        QCOMPARE(question.contains(expected), !existing.isEmpty());
    }
};

QTEST_MAIN(TstSaveDialog)
#include "tst_savedialog.moc"
