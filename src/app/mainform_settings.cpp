// Placeholder definitions: this piece of the window is being built.
#include "app/mainform.h"

void MainForm::btnConfigSaveClicked()
{
}

