// Runs the real stand-in service executable as a child process; it ends with the object,
// so a test that fails or times out half-way never leaves it running.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryFile>

class StandinProcess final
{
public:
    // program: another stand-in executable than the one this build made.
    explicit StandinProcess(QString program = builtExecutable())
        : m_program(std::move(program))
    { }
    ~StandinProcess() { stop(); }
    StandinProcess(const StandinProcess &) = delete;
    StandinProcess &operator=(const StandinProcess &) = delete;

    // The stand-in executable this build made.
    static QString builtExecutable();

    // Starts it on the given port (0: a free one) and waits until it listens.
    bool start(int port = 0);
    // Ends it with SIGTERM; returns the lines it logged.
    QString stop();
    // The lines it has logged so far, while it runs.
    QString logSoFar() const;
    // A new process on the same port: every token handed out so far is forgotten.
    bool restart();

    int port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }

private:
    QString m_program;
    QProcess m_process;
    // The log goes to a file: a pipe that nobody reads while the caller waits without an event
    // loop fills up, and the stand-in then blocks on its next log line.
    mutable QTemporaryFile m_logFile;
    QString m_log;
    int m_port = -1;
};
