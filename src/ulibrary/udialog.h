// Modal message boxes with a single button whose caption the caller chooses.
#pragma once

#include <QString>
#include <Qt>

// A handle whose only setting is how the text is read: each call shows its own parentless box
// and returns once it is closed (by the button, Escape or the window's close button). Main
// thread only.
class UDialog final
{
public:
    // Qt::AutoText unless changed: the window's texts are its own translations, which may carry
    // markup. A text that quotes outside input (a file's content, say) is shown as plain text.
    void setTextFormat(Qt::TextFormat _format) { m_textFormat = _format; }

    void showMessage(const QString &_btnOk = QStringLiteral("确定"),
        const QString &_title = QStringLiteral("提示"), const QString &_text = QString());
    void showWarning(const QString &_btnOk = QStringLiteral("确定"),
        const QString &_title = QStringLiteral("提示"), const QString &_text = QString());
    void showError(const QString &_btnOk = QStringLiteral("确定"),
        const QString &_title = QStringLiteral("提示"), const QString &_text = QString());

private:
    Qt::TextFormat m_textFormat = Qt::AutoText;
};
