// Size and background choices of both job tabs: keep the dependent widgets and the fill colours
// in step with what the user picked.
#include "app/mainform.h"

#include "ulibrary/udialog.h"

#include <QColor>
#include <QColorDialog>

namespace {

// The swatch shows the picked colour with the same frame as the layout's own swatch style.
QString swatchStyle(const QColor &_color)
{
    return QStringLiteral("border:1px solid #dfe1e5;border-radius:2px;background:") + _color.name();
}

// Opens the colour dialog; on a pick, stores the colour (always opaque) and paints the swatch.
// A cancelled dialog leaves both as they were: the user backed out, so nothing changes.
void pickColour(RgbaColor &_color, QPushButton *_swatch)
{
    const QColor picked = QColorDialog::getColor();
    if (!picked.isValid())
        return;
    _color = RgbaColor { picked.red(), picked.green(), picked.blue(), 255 };
    _swatch->setStyleSheet(swatchStyle(picked));
}

// Size mode 0 goes by the width, 1 by the height, 2 uses both: show only the fields that count.
void showSizeFields(
    int _mode, QWidget *_widthLabel, QWidget *_width, QWidget *_heightLabel, QWidget *_height)
{
    _widthLabel->setVisible(true);
    _width->setVisible(true);
    _heightLabel->setVisible(true);
    _height->setVisible(true);
    if (_mode == 0) {
        _heightLabel->setVisible(false);
        _height->setVisible(false);
    } else if (_mode == 1) {
        _widthLabel->setVisible(false);
        _width->setVisible(false);
    }
}

} // namespace

void MainForm::spbOneClearbgTarSizeRatioChanged()
{
    showSizeFields(spb_oneclearbg_tar_sizeratio->currentIndex(), lab_oneclearbg_tar_width,
        spb_oneclearbg_tar_width, lab_oneclearbg_tar_height, spb_oneclearbg_tar_height);
}

void MainForm::spbBatchClearbgTarSizeRatioIndexChanged()
{
    showSizeFields(spb_batchclearbg_tar_sizeratio->currentIndex(), lab_batchclearbg_tar_width,
        spb_batchclearbg_tar_width, lab_batchclearbg_tar_height, spb_batchclearbg_tar_height);
}

void MainForm::rbOneClearbgTarAutoSizeToggled()
{
    spb_oneclearbg_tar_width->setValue(onePicWidth);
    spb_oneclearbg_tar_height->setValue(onePicHeight);
    const bool custom = !rb_oneclearbg_tar_autosize->isChecked();
    spb_oneclearbg_tar_width->setEnabled(custom);
    spb_oneclearbg_tar_height->setEnabled(custom);
    spb_oneclearbg_tar_sizeratio->setEnabled(custom);
}

void MainForm::rbOneClearbgTarCustomSizeToggled()
{
    spb_oneclearbg_tar_sizeratio->setCurrentIndex(2);
    spb_oneclearbg_tar_width->setValue(onePicWidth);
    spb_oneclearbg_tar_height->setValue(onePicHeight);
}

// Connected to the auto-size button of the batch tab; both batch handlers run on every switch.
void MainForm::rbBatchClearbgTarCustomSizeToggled()
{
    spb_batchclearbg_tar_sizeratio->setCurrentIndex(2);
    spb_batchclearbg_tar_width->setValue(0);
    spb_batchclearbg_tar_height->setValue(0);
}

// Connected to the custom-size button of the batch tab.
void MainForm::rbBatchClearbgTarAutoSizeToggled()
{
    const bool custom = !rb_batchclearbg_tar_autosize->isChecked();
    spb_batchclearbg_tar_width->setEnabled(custom);
    spb_batchclearbg_tar_height->setEnabled(custom);
    spb_batchclearbg_tar_sizeratio->setEnabled(custom);
}

void MainForm::btnBatchClearbgColorClicked()
{
    pickColour(bgcolor2, btn_batchclearbg_bgcolor);
}

void MainForm::btnOneClearbgColorClicked()
{
    pickColour(bgcolor1, btn_oneclearbg_bgcolor);
}

void MainForm::cbOneClearBgBgmodeIndexChanged()
{
    if (cb_oneclearbg_bgmode->currentIndex() == 2) {
        btn_oneclearbg_bgcolor->setVisible(true);
        btnOneClearbgColorClicked();
    } else {
        btn_oneclearbg_bgcolor->setVisible(false);
    }
}

void MainForm::cbBatchClearBgBgmodeIndexChanged()
{
    if (cb_batchclearbg_bgmode->currentIndex() == 2) {
        btn_batchclearbg_bgcolor->setVisible(true);
        btnBatchClearbgColorClicked();
    } else {
        btn_batchclearbg_bgcolor->setVisible(false);
    }
}

void MainForm::showRefusal(const char *_key, QWidget *_focus)
{
    UDialog().showError(tr("mesbox_btn_ok"), tr("mesbox_title_hint"), tr(_key));
    if (_focus)
        _focus->setFocus();
}

MainForm::SizeFillRefusal MainForm::readSizeAndFill(RemoveBgParams &_params,
    const QRadioButton *_customSize, const QComboBox *_sizeRatio, QSpinBox *_width,
    QSpinBox *_height, const QComboBox *_bgmode, const RgbaColor &_customColor) const
{
    if (_customSize->isChecked()) {
        const int mode = _sizeRatio->currentIndex();
        if ((mode == 0 || mode == 2) && _width->value() <= 0)
            return { "picture_width_invalid", _width };
        if ((mode == 1 || mode == 2) && _height->value() <= 0)
            return { "picture_height_invalid", _height };
        _params.isresize = true;
        _params.size_w = _width->value();
        _params.size_h = _height->value();
        _params.size_ratio = mode;
    }

    switch (_bgmode->currentIndex()) {
    case 1:
        _params.bgcolor = RgbaColor { 255, 255, 255, 255 };
        break;
    case 2:
        _params.bgcolor = _customColor;
        break;
    default:
        break;
    }
    return {};
}
