// Runs the real stand-in service executable as a child process for a test.
#pragma once

#include <QProcess>
#include <QString>

class StandinProcess final
{
public:
    StandinProcess() = default;
    ~StandinProcess() { stop(); }
    StandinProcess(const StandinProcess &) = delete;
    StandinProcess &operator=(const StandinProcess &) = delete;

    // Starts it on the given port (0: a free one) and waits until it listens.
    bool start(int port = 0)
    {
        m_process.start(
            QStringLiteral(STANDIN_EXE), { QStringLiteral("--port"), QString::number(port) });
        if (!m_process.waitForStarted(10000))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return false;
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        m_port = line.section(QLatin1Char(':'), -1).remove(QLatin1Char('/')).toInt();
        return m_port > 0;
    }

    // Ends it with SIGTERM; returns the lines it logged.
    QString stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_log;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }

    // A new process on the same port: every token handed out so far is forgotten.
    bool restart()
    {
        const int port = m_port;
        stop();
        m_log.clear();
        return start(port) && m_port == port;
    }

    int port() const { return m_port; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
    QString m_log;
    int m_port = -1;
};
