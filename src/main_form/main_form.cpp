// Compiles the generated layout once, so a fault in the Designer file shows up in this library.
#include "ui_mainwindow.h"
