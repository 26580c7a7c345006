// A new service address applies to the jobs started after the save, not to a job in progress.
#include "app/mainform.h"
#include "support/modalwatcher.h"
#include "support/scriptedservice.h"
#include "support/tempworkdir.h"
#include "support/testpictures.h"
#include "ulibrary/syscomm.h"

#include <QDir>
#include <QTest>

class TestConfigRunningJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { syscomm::initLibraries(); }

    void saveDuringBatchKeepsItsAddress()
    {
        TempWorkDir dir;
        for (const char *name : { "in/a.png", "in/b.png", "in/c.png" })
            dir.writeFile(QString::fromLatin1(name),
                testpictures::pngBytes(testpictures::greenWithClearCorner(4, 3)));
        ScriptedService oldService;
        ScriptedService newService;
        // Slow answers keep the run going while the address is changed.
        oldService.setAnswerDelayMs(200);

        MainForm window(QDir::currentPath() + QDir::separator());
        window.setApiUrl(oldService.baseUrl());
        window.token = QStringLiteral("held");
        window.edt_batchclearbg_srcpath->setText(dir.filePath(QStringLiteral("in")));
        window.edt_batchclearbg_tarpath->setText(dir.filePath(QStringLiteral("out")));

        ModalWatcher watcher;
        window.btn_batchclearbg_work->click();
        QTRY_COMPARE(oldService.calls().size(), 1);
        window.edt_config_api_url->setText(newService.baseUrl());
        window.btn_config_save->click();
        QCOMPARE(window.api_url_removebg, newService.removeBgUrl());

        // The save's box, then the end of the run.
        QVERIFY(watcher.waitForCount(2, 30000));
        QCOMPARE(watcher.seen().at(0).text, QStringLiteral("config_save_success"));
        QCOMPARE(watcher.seen().at(1).icon, QMessageBox::Information);
        QCOMPARE(oldService.calls().size(), 3);
        QCOMPARE(newService.calls().size(), 0);

        // The next run goes to the new address.
        QTRY_VERIFY(window.btn_batchclearbg_work->isEnabled());
        QTRY_VERIFY(window.bpcThread.isNull());
        window.btn_batchclearbg_work->click();
        QVERIFY(watcher.waitForCount(3, 30000));
        QCOMPARE(watcher.seen().at(2).icon, QMessageBox::Information);
        QCOMPARE(newService.calls().size(), 3);
        QCOMPARE(oldService.calls().size(), 3);

        QTRY_VERIFY_WITH_TIMEOUT(window.pbbThread.isNull(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window.bpcThread.isNull(), 5000);
    }
};

QTEST_MAIN(TestConfigRunningJob)
#include "tst_config_running_job.moc"
