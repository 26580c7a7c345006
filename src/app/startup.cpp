#include "app/startup.h"

#include "app/mainform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <exception>
#include <ostream>

namespace {

// A settings file can fill the reason with thousands of its lines; the box shows the start of
// it, the error stream all of it.
constexpr int MAX_BOX_LINES = 15;
constexpr qsizetype MAX_BOX_CHARS = 1500;

QString boxText(const QString &reason)
{
    QString text = reason.left(MAX_BOX_CHARS);
    qsizetype end = -1;
    for (int line = 0; line < MAX_BOX_LINES; ++line) {
        end = text.indexOf(QLatin1Char('\n'), end + 1);
        if (end < 0)
            break;
    }
    if (end >= 0)
        text.truncate(end);
    if (text.size() < reason.size())
        text += QStringLiteral("\n…");
    return text;
}

// The language is not known before the window has read the settings, so the reason is shown as
// it stands. Plain text: the reason may quote the settings file, whose text is no markup of ours.
void reportStartFailure(const QString &reason, std::ostream &err)
{
    // A start without a console has no error stream: the line is for those started from one.
    err << reason.toStdString() << std::endl;

    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(QLatin1String(TOOL_NAME));
    box.setTextFormat(Qt::PlainText);
    box.setText(boxText(reason));
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

} // namespace

QString rootFolder()
{
    QString rootPath = QDir::toNativeSeparators(QDir::currentPath());
    if (!rootPath.endsWith(QDir::separator()))
        rootPath += QDir::separator();
    return rootPath;
}

int runMainWindow(const QString &_rootPath, std::ostream &_err)
{
    QString reason;
    try {
        MainForm window(_rootPath);
        window.show();
        return QApplication::exec();
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = QStringLiteral("remove-background: unknown failure during start-up");
    }
    // Only here, with the window gone: the box is the one thing on the screen.
    reportStartFailure(reason, _err);
    return 1;
}
