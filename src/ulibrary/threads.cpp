/*
 * Runs the ticker on its own thread: run() emits a wrapping value and the elapsed-time text each
 * interval until running turns false, while setHint and hint guard the hint with one mutex.
 */
#include "ulibrary/threads.h"

#include "ulibrary/syscomm_clock.h"

#include <QDateTime>
#include <QMutexLocker>

namespace {

constexpr int LAST_VALUE = 50;

double wallClockSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

ProgressThread::ProgressThread(const QString &_langSecond)
    : ProgressThread(_langSecond, std::chrono::milliseconds(500))
{ }

ProgressThread::ProgressThread(const QString &langSecond, std::chrono::milliseconds interval)
    : QThread(nullptr)
    , langSecond(langSecond)
    , m_interval(interval)
{ }

ProgressThread::~ProgressThread()
{
    stop();
    // wait() returns once run() has seen running false, at most one interval plus a pass later.
    wait();
}

void ProgressThread::stop()
{
    running = false;
}

void ProgressThread::setHint(const QString &hint)
{
    QMutexLocker lock(&m_hintMutex);
    m_hint = hint;
}

QString ProgressThread::hint() const
{
    QMutexLocker lock(&m_hintMutex);
    return m_hint;
}

QString ProgressThread::timeText(double seconds) const
{
    return syscomm::secondsToHms(seconds) + QLatin1Char(' ') + langSecond + QStringLiteral("   ")
        + hint();
}

void ProgressThread::run()
{
    int val = 1;
    // Elapsed time counts from the start of run(), not from construction.
    const double startTime = wallClockSeconds();
    for (;;) {
        if (val > LAST_VALUE)
            val = 1;
        const QString runTimeStr = timeText(wallClockSeconds() - startTime);
        Q_EMIT progress_signal(val);
        Q_EMIT time_signal(runTimeStr);
        // Checked after the pass's signals, so the last elapsed time is still shown before the
        // closing 50.
        if (!running) {
            Q_EMIT progress_signal(LAST_VALUE);
            return;
        }
        ++val;
        QThread::msleep(static_cast<unsigned long>(m_interval.count()));
    }
}
