#pragma once
// The interface icons, compiled into the program under ":/icons/<name>".

// Registers the icon bundle with Qt's resource system. The program entry
// calls it before any form is built; more calls do nothing.
void init_icon_bundle();
