// Closes modal windows that a test provokes (message boxes, file and colour dialogs)
// and records what they showed.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

struct SeenBox
{
    QString className;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString buttonText; // caption of the first button of a message box
};

class ModalWatcher final : public QObject
{
    Q_OBJECT

public:
    // Each modal window that appears is recorded, handed to the action (if any) and then
    // closed with reject() unless the action closed it already.
    using Action = std::function<void(QWidget *)>;
    explicit ModalWatcher(Action action = {}, int pollMs = 20);

    const QVector<SeenBox> &seen() const { return m_seen; }
    // Processes events until count windows have been seen or the time is up.
    bool waitForCount(int count, int timeoutMs = 10000) const;

private:
    void poll();

    Action m_action;
    QTimer m_timer;
    QVector<SeenBox> m_seen;
};

// Answers every file dialog that opens as a user would: types the path in `choose` into the
// name field and accepts, or cancels while `choose` is empty. Remembers the last dialog's
// caption, name filters and the folder it opened in; other modal windows are recorded and
// closed as by ModalWatcher.
class FileDialogDriver final
{
public:
    FileDialogDriver();

    QString choose;
    QString caption;
    QStringList filters;
    QString directory; // absolute
    const ModalWatcher &watcher() const { return m_watcher; }

private:
    ModalWatcher m_watcher;
};
