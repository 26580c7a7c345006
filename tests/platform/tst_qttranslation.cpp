// Qt's own dialogs and standard buttons follow the tool's language, and a system without Qt's
// catalogue still starts with the tool's own texts.
#include "app/mainform.h"
#include "support/modalwatcher.h"
#include "support/tempworkdir.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QtTest>

namespace {

// Writes a system.ini that names the language and leaves api empty, then copies the tool's
// compiled catalogue for that language from QM_DIR into lang/11 under the same name. A failed copy
// records the test failure but returns only from this helper, so the calling test carries on.
void prepareLanguage(const TempWorkDir &dir, const QString &lang)
{
    dir.writeFile(QStringLiteral("system.ini"),
        QStringLiteral("[system]\r\nlanguage=%1\r\napi=\r\n").arg(lang).toUtf8());
    QDir().mkpath(dir.filePath(QStringLiteral("lang/11")));
    QVERIFY(QFile::copy(QStringLiteral(QM_DIR "/") + lang + QStringLiteral(".qm"),
        dir.filePath(QStringLiteral("lang/11/") + lang + QStringLiteral(".qm"))));
}

// Returns true as soon as one character is in the Han script, and false for empty text. This tells
// Chinese from English without depending on the exact wording of a translation.
bool hasHan(const QString &text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han)
            return true;
    }
    return false;
}

// Looks up Qt's own "Cancel" in the QPlatformTheme context through whatever translators are
// installed at that moment. With no Qt catalogue loaded, the English source text comes back
// unchanged.
QString qtCancel()
{
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

} // namespace

class TstQtTranslation final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks that the build's expectation about Qt's zh_CN catalogue matches the machine. Without
    // this check, a missing file would make the Chinese row fail for the wrong reason, or let the
    // absent-catalogue build pass without testing anything.
    void initTestCase()
    {
        const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath)
            + QStringLiteral("/qtbase_zh_CN.qm");
#ifdef QT_CATALOGUE_ABSENT
        QVERIFY2(!QFile::exists(catalogue), qPrintable(catalogue));
#else
        // scripts/install-deps installs it; without it this test shows nothing.
        QVERIFY2(QFile::exists(catalogue), qPrintable(catalogue));
#endif
    }

    void qtTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("qtChinese");
        QTest::addColumn<QString>("firstTab");
#ifdef QT_CATALOGUE_ABSENT
        // Without Qt's catalogue, the tool's own tab text is still Chinese while Qt's texts stay
        // English.
        QTest::newRow("zh_cn without Qt's catalogue") << "zh_cn" << false << "单张图片";
#else
        QTest::newRow("zh_cn") << "zh_cn" << true << "单张图片";
#endif
        QTest::newRow("en_us") << "en_us" << false << "Single picture";
    }

    void qtTextsFollowTheLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(bool, qtChinese);
        QFETCH(QString, firstTab);

        TempWorkDir dir;
        prepareLanguage(dir, lang);
        {
            // The form lives in an inner block so that it is destroyed before the final check on
            // qtCancel.
            MainForm form(QDir::currentPath() + QDir::separator());
            QCOMPARE(form.tab_clearbg->tabText(0), firstTab);
            QCOMPARE(hasHan(qtCancel()), qtChinese);

            // What the user reads in Qt's own save dialog.
            QString lookIn;
            QString cancel;
            // Gets each modal widget as it opens and reads only a QFileDialog, finding its label
            // and button box by Qt's internal object names.
            ModalWatcher watcher([&](QWidget *w) {
                auto *dialog = qobject_cast<QFileDialog *>(w);
                if (!dialog)
                    return;
                if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("lookInLabel")))
                    lookIn = label->text();
                if (auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
                    cancel = box->button(QDialogButtonBox::Cancel)->text();
            });
            form.btn_oneclearbg_seltarpath->click();
            QCOMPARE(watcher.seen().size(), 1);
            // An empty lookIn means the label was not found. In that case hasHan would return
            // false and the English row would pass without checking anything.
            QVERIFY(!lookIn.isEmpty());
            QCOMPARE(hasHan(lookIn), qtChinese);
            QCOMPARE(hasHan(cancel), qtChinese);
        }
        // The catalogue goes with the window: a later window in English reads English.
        QCOMPARE(qtCancel(), QStringLiteral("Cancel"));
    }
};

QTEST_MAIN(TstQtTranslation)
#include "tst_qttranslation.moc"
