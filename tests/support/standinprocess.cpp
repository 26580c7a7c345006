#include "support/standinprocess.h"

QString StandinProcess::builtExecutable()
{
    return QStringLiteral(STANDIN_EXE);
}

bool StandinProcess::start(int port)
{
    if (!m_logFile.isOpen() && !m_logFile.open())
        return false;
    m_process.setStandardErrorFile(m_logFile.fileName());
    m_process.start(m_program, { QStringLiteral("--port"), QString::number(port) });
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

QString StandinProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_log;
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(10000);
    m_log += logSoFar();
    return m_log;
}

QString StandinProcess::logSoFar() const
{
    m_logFile.seek(0);
    return QString::fromUtf8(m_logFile.readAll());
}

bool StandinProcess::restart()
{
    const int port = m_port;
    stop();
    m_log.clear();
    // Succeeds only if the new process got the very port the old one had.
    return start(port) && m_port == port;
}
