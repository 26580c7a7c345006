// Modal message boxes with a single button whose caption the caller chooses.
#pragma once

#include <QString>
#include <Qt>

// A stateless handle: each call shows its own parentless box and returns once it is closed
// (by the button, Escape or the window's close button). Main thread only.
//
// The text is read in Qt's automatic format unless _format says otherwise: the window's texts
// are its own translations, which may carry markup, while a text that quotes outside input (a
// file's content, say) is shown as plain text.
class UDialog final
{
public:
    void showMessage(const QString &_btnOk = QStringLiteral("确定"),
        const QString &_title = QStringLiteral("提示"), const QString &_text = QString(),
        Qt::TextFormat _format = Qt::AutoText);
    void showWarning(const QString &_btnOk = QStringLiteral("确定"),
        const QString &_title = QStringLiteral("提示"), const QString &_text = QString(),
        Qt::TextFormat _format = Qt::AutoText);
    void showError(const QString &_btnOk = QStringLiteral("确定"),
        const QString &_title = QStringLiteral("提示"), const QString &_text = QString(),
        Qt::TextFormat _format = Qt::AutoText);
};
