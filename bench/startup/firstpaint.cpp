/*
 * Installs a one-shot hook on a program's first paint. reportFirstPaint puts a FirstPaint filter
 * on the application, so it sees events sent to any of its objects. At the first Paint event, the
 * filter writes one line to standard output with the monotonic nanoseconds and the count of mapped
 * shared objects, then queues the end of the loop.
 */
#include "firstpaint.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

// Counts distinct paths in /proc/self/maps that end in .so or hold .so., and returns -1 if the
// file cannot be read. Lines with no '/' are skipped, and a file mapped several times counts once.
int sharedObjectCount()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> objects;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        if (path.endsWith(".so") || path.contains(".so."))
            objects.insert(path);
    }
    return int(objects.size());
}

class FirstPaint final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // The paint still runs: the figure is taken at its start, and the loop ends after.
            std::printf("first-paint-ns %lld shared-objects %d\n",
                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                sharedObjectCount());
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        // Returns the base result, so the paint is not consumed.
        return QObject::eventFilter(watched, event);
    }

private:
    // Keeps later paints from reporting again.
    bool seen = false;
};

} // namespace

void reportFirstPaint(QApplication &app)
{
    app.installEventFilter(new FirstPaint(&app));
}
