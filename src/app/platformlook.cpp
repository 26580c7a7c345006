#include "app/platformlook.h"

#include <QApplication>

namespace {

// The highlight takes the colours of the work buttons.
const char *const PLATFORM_SHEET = R"(QComboBox {
    selection-background-color: #1d6978;
    selection-color: #ffffff;
}
QSpinBox::up-button, QSpinBox::down-button {
    subcontrol-origin: border;
    width: 16px;
    border-left: 1px solid #dfe1e5;
    background: #ffffff;
}
QSpinBox::up-button {
    subcontrol-position: top right;
    border-top-right-radius: 4px;
}
QSpinBox::down-button {
    subcontrol-position: bottom right;
    border-bottom-right-radius: 4px;
}
QSpinBox::up-button:hover, QSpinBox::down-button:hover {
    background: #f1f5f7;
}
QSpinBox::up-button:pressed, QSpinBox::down-button:pressed {
    background: #dfe1e5;
}
QSpinBox::up-arrow {
    image: url(:/platformlook/spin-up.xpm);
}
QSpinBox::down-arrow {
    image: url(:/platformlook/spin-down.xpm);
}
QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off {
    image: url(:/platformlook/spin-up-disabled.xpm);
}
QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off {
    image: url(:/platformlook/spin-down-disabled.xpm);
})";

} // namespace

void applyPlatformLook()
{
    qApp->setStyleSheet(QString::fromLatin1(PLATFORM_SHEET));
}
