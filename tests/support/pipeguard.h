// Keeps a test from hanging on a named pipe that the code under test should have left alone.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A reader that opens a named pipe waits for a writer, and a writer for a reader, for ever.
// Once the grace time is up the guard plays the missing partner: it frees a waiting reader with
// an end of file and takes in what a waiting writer writes, and finish() then tells the test that
// someone had waited on the pipe. Code that leaves the pipe alone, or only looks at it without
// waiting, is not disturbed: the guard acts only on a partner that is there.
class PipeGuard final
{
public:
    explicit PipeGuard(const QString &path, std::chrono::seconds grace = std::chrono::seconds(10));
    ~PipeGuard();
    PipeGuard(const PipeGuard &) = delete;
    PipeGuard &operator=(const PipeGuard &) = delete;

    // Stops watching; whether a reader or a writer had been waiting on the pipe until then.
    bool finish();

private:
    void watch(std::chrono::steady_clock::time_point deadline);

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_released { false };
    std::thread m_thread;
};

// The two ways a named pipe stands where a file should be, as rows of a data-driven test: the
// pipe itself, and a link to one. Adds the column "throughLink".
void addPipeRows();

// Makes the pipe at path, or, through a link, a pipe named "pipe" beside it and path a link to
// it; gives the pipe's own path, or an empty text when either could not be made.
QString makePipe(const QString &path, bool throughLink);

// Makes link a symbolic link to target, which is stored as given (a relative target is read
// from the link's folder) and need not exist; whether the link was made.
bool makeLink(const QString &target, const QString &link);
