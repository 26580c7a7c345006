// Modal message boxes with a single button whose caption the caller chooses.
#pragma once

#include <QString>

// A stateless handle: each call shows its own parentless box and returns once it is closed
// (by the button, Escape or the window's close button). Main thread only.
class UDialog final
{
public:
    void showMessage(const QString &_btnOk = QStringLiteral("确定"),
        const QString &_title = QStringLiteral("提示"), const QString &_text = QString());
    void showWarning(const QString &_btnOk = QStringLiteral("确定"),
        const QString &_title = QStringLiteral("提示"), const QString &_text = QString());
    void showError(const QString &_btnOk = QStringLiteral("确定"),
        const QString &_title = QStringLiteral("提示"), const QString &_text = QString());
};
