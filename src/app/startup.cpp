#include "app/startup.h"

#include "app/mainform.h"
#include "ulibrary/error.h"
#include "ulibrary/udialog.h"

#include <QApplication>
#include <QDir>

#include <exception>
#include <memory>
#include <optional>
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

} // namespace

QString rootFolder()
{
    QString rootPath = QDir::toNativeSeparators(QDir::currentPath());
    if (!rootPath.endsWith(QDir::separator()))
        rootPath += QDir::separator();
    return rootPath;
}

bool platformHasUser(const QString &_platformName)
{
    // offscreen and minimal draw nowhere; minimalegl draws on a screen but reads no keyboard,
    // mouse or touch device, so its box could be seen but never closed.
    return _platformName != u"offscreen" && _platformName != u"minimal"
        && _platformName != u"minimalegl";
}

// The language is not known before the window has read the settings, so the reason is shown as
// it stands. Plain text: the reason may quote the settings file, whose text is no markup of ours.
void reportStartFailure(const QString &_reason, std::ostream &_err, bool _interactive)
{
    // A start without a console has no error stream: the line is for those started from one.
    _err << _reason.toStdString() << std::endl;
    if (!_interactive)
        return;
    UDialog().showError(
        QStringLiteral("OK"), QLatin1String(TOOL_NAME), boxText(_reason), Qt::PlainText);
}

int runMainWindow(const QString &_rootPath, std::ostream &_err)
{
    std::unique_ptr<MainForm> window;
    std::optional<QString> reason;
    try {
        window = std::make_unique<MainForm>(_rootPath);
        window->show();
    } catch (const syscomm::SettingsFileError &e) {
        reason
            = QStringLiteral("The settings file %1 cannot be read: %2").arg(e.path(), e.message());
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = QStringLiteral("remove-background: unknown failure during start-up");
    }
    if (reason) {
        // Only with the window gone: the box is the one thing on the screen.
        window.reset();
        reportStartFailure(*reason, _err, platformHasUser(QGuiApplication::platformName()));
        return 1;
    }
    // Outside the try: a handler that fails while the user works is no failed start, and the box
    // would say otherwise.
    return QApplication::exec();
}
