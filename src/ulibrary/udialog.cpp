#include "ulibrary/udialog.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {

void showBox(
    QMessageBox::Icon icon, const QString &btnOk, const QString &title, const QString &text)
{
    QMessageBox box;
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(btnOk);
    box.exec();
}

} // namespace

void UDialog::showMessage(const QString &_btnOk, const QString &_title, const QString &_text)
{
    showBox(QMessageBox::Information, _btnOk, _title, _text);
}

void UDialog::showWarning(const QString &_btnOk, const QString &_title, const QString &_text)
{
    showBox(QMessageBox::Warning, _btnOk, _title, _text);
}

void UDialog::showError(const QString &_btnOk, const QString &_title, const QString &_text)
{
    showBox(QMessageBox::Critical, _btnOk, _title, _text);
}
