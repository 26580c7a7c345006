/*
 * Shows modal message boxes that share one layout and differ only in icon: each has a title, a
 * text in the given format and a single Ok button whose caption the caller sets.
 */
#include "ulibrary/udialog.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {

void showBox(QMessageBox::Icon icon, Qt::TextFormat format, const QString &btnOk,
    const QString &title, const QString &text)
{
    QMessageBox box;
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setTextFormat(format);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    // The Ok button exists because setStandardButtons has just added it; exec() then blocks until
    // the box is closed.
    box.button(QMessageBox::Ok)->setText(btnOk);
    box.exec();
}

} // namespace

void UDialog::showMessage(
    const QString &_btnOk, const QString &_title, const QString &_text, Qt::TextFormat _format)
{
    showBox(QMessageBox::Information, _format, _btnOk, _title, _text);
}

void UDialog::showWarning(
    const QString &_btnOk, const QString &_title, const QString &_text, Qt::TextFormat _format)
{
    showBox(QMessageBox::Warning, _format, _btnOk, _title, _text);
}

void UDialog::showError(
    const QString &_btnOk, const QString &_title, const QString &_text, Qt::TextFormat _format)
{
    showBox(QMessageBox::Critical, _format, _btnOk, _title, _text);
}
