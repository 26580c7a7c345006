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
    box.button(QMessageBox::Ok)->setText(btnOk);
    box.exec();
}

} // namespace

void UDialog::showMessage(const QString &_btnOk, const QString &_title, const QString &_text)
{
    showBox(QMessageBox::Information, m_textFormat, _btnOk, _title, _text);
}

void UDialog::showWarning(const QString &_btnOk, const QString &_title, const QString &_text)
{
    showBox(QMessageBox::Warning, m_textFormat, _btnOk, _title, _text);
}

void UDialog::showError(const QString &_btnOk, const QString &_title, const QString &_text)
{
    showBox(QMessageBox::Critical, m_textFormat, _btnOk, _title, _text);
}
