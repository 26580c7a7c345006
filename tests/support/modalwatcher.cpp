/*
 * A timer polls for the active modal window, and each new one is recorded, passed to the action,
 * then closed if it is still visible. FileDialogDriver plugs in an action that fills in and
 * accepts file dialogs. Polling only runs while the event loop does, which waitForCount provides.
 */
#include "support/modalwatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

ModalWatcher::ModalWatcher(Action action, int pollMs)
    : m_action(std::move(action))
{
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start(pollMs);
}

void ModalWatcher::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    // The property marks a window as handled, so a window still open on the next tick is not
    // recorded or acted on again.
    if (!modal || !modal->isVisible() || modal->property("modalWatcherSeen").toBool())
        return;
    modal->setProperty("modalWatcherSeen", true);

    SeenBox box;
    box.className = QString::fromLatin1(modal->metaObject()->className());
    box.title = modal->windowTitle();
    if (auto *mb = qobject_cast<QMessageBox *>(modal)) {
        box.text = mb->text();
        box.icon = mb->icon();
        const auto buttons = mb->buttons();
        if (!buttons.isEmpty())
            box.buttonText = buttons.first()->text();
    }
    m_seen.append(box);

    if (m_action)
        m_action(modal);
    // A dialog the action already accepted is no longer visible and is left as it is.
    if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && dialog->isVisible())
        dialog->reject();
    else if (modal->isVisible())
        modal->close();
}

bool ModalWatcher::waitForCount(int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    while (m_seen.size() < count && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return m_seen.size() >= count;
}

FileDialogDriver::FileDialogDriver()
    : m_watcher([this](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return;
        filters = dialog->nameFilters();
        caption = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        if (choose.isEmpty())
            return;
        // selectFile() leaves the name field alone while that field has the focus.
        dialog->setDirectory(QFileInfo(choose).absolutePath());
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(QFileInfo(choose).fileName());
        // Called directly on this thread, so the dialog is hidden by the time poll checks it and
        // is not rejected.
        QMetaObject::invokeMethod(dialog, "accept");
    })
{ }
