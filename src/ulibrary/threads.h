// The progress ticker: a thread that moves a progress bar and shows the elapsed time while the
// service works on a job.
#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>

// Every half second emits a value climbing 1..50 (then again from 1) and the text
// "hh:mm:ss <unit>   <hint>". After stop() it makes at most one more ordinary pass and
// emits 50 last.
class ProgressThread : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressThread)

public:
    explicit ProgressThread(const QString &_langSecond = QStringLiteral("秒"));
    // Stops the ticker and waits for it, so dropping a running ticker cannot abort the process.
    ~ProgressThread() override;

    void stop();
    // Replaced as a whole: a pass shows either the old or the new hint.
    void setHint(const QString &hint);
    QString hint() const;
    // The text a pass shows once `seconds` have gone by since the start, with the current hint;
    // lets a bar read the ticker's zero before its first pass arrives.
    QString timeText(double seconds) const;

    std::atomic_bool running { true };
    QString langSecond; // written before start() only

Q_SIGNALS:
    void progress_signal(int value);
    void time_signal(const QString &text);

protected:
    // Lets tests tick faster than the real half second.
    ProgressThread(const QString &langSecond, std::chrono::milliseconds interval);

    void run() override;

private:
    const std::chrono::milliseconds m_interval;
    mutable QMutex m_hintMutex;
    QString m_hint;
};
