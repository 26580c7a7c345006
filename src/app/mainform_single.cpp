// Placeholder definitions: this piece of the window is being built.
#include "app/mainform.h"

bool MainForm::isSrcPicValid(const QString &)
{
    return false;
}

void MainForm::edtOneClearbgSrcPicEditingFinished()
{
}

void MainForm::btnOneClearbgSelSrcPathClicked()
{
}

void MainForm::btnOneClearbgSelTarPathClicked()
{
}

std::pair<bool, RemoveBgParams> MainForm::checkOneClearbgWork()
{
    return {false, {}};
}

void MainForm::btnOneClearbgWorkClicked()
{
}

void MainForm::oneClearbgFinish(bool, int, const QString &, const QString &)
{
}

void MainForm::oneClearbgStop(const QString &)
{
}

QString MainForm::apiRemoveBgCodeText(int)
{
    return {};
}

void MainForm::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
}

