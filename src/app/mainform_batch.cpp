// Placeholder definitions: this piece of the window is being built.
#include "app/mainform.h"

void MainForm::btnBatchClearbgSelSrcPathClicked()
{
}

void MainForm::btnBatchClearbgSelTarPathClicked()
{
}

std::pair<bool, RemoveBgParams> MainForm::checkBatchClearbgWork()
{
    return {false, {}};
}

void MainForm::btnBatchClearbgWorkClicked()
{
}

void MainForm::batchClearbgFinish(bool, int, int, const QString &)
{
}

void MainForm::batchClearbgStop(const QString &)
{
}

