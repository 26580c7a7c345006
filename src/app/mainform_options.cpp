// Placeholder definitions: this piece of the window is being built.
#include "app/mainform.h"

void MainForm::spbOneClearbgTarSizeRatioChanged()
{
}

void MainForm::spbBatchClearbgTarSizeRatioIndexChanged()
{
}

void MainForm::rbOneClearbgTarAutoSizeToggled()
{
}

void MainForm::rbOneClearbgTarCustomSizeToggled()
{
}

void MainForm::rbBatchClearbgTarCustomSizeToggled()
{
}

void MainForm::rbBatchClearbgTarAutoSizeToggled()
{
}

void MainForm::btnBatchClearbgColorClicked()
{
}

void MainForm::btnOneClearbgColorClicked()
{
}

void MainForm::cbOneClearBgBgmodeIndexChanged()
{
}

void MainForm::cbBatchClearBgBgmodeIndexChanged()
{
}

