// Placeholder definitions: this piece of the window is being built.
#include "app/mainform.h"

bool MainForm::tokenStep(RemoveBgParams &, bool)
{
    return false;
}

