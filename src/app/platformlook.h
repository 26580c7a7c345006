// What the layout's style sheets need on top of them to read well under Qt's own styles.
#pragma once

// The layout's sheets give the drop-down boxes and spin boxes a box of their own, which
// under Fusion paints the highlighted list entry white on white and drops the spin arrows,
// and they leave no mark on the control that has the keyboard focus. Installs an application
// sheet that fills in just those parts, with a ring around the focused control that follows
// the focus, so the layout's own sheets stay as they are and the file dialogs read the same.
void applyPlatformLook();
