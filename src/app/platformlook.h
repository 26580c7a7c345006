// What the layout's style sheets need on top of them to read well under Qt's own styles.
#pragma once

// The layout's sheets give the drop-down boxes and spin boxes a box of their own, which
// under Fusion paints the highlighted list entry white on white and drops the spin arrows.
// Installs an application sheet that fills in just those parts, so the layout's own sheets
// stay as they are and the file dialogs' drop-down boxes read the same.
void applyPlatformLook();
