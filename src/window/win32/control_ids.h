// Control identifiers of the Win32 operator window, so that tests and tools can find each one.
#pragma once

enum ControlId : int {
    kIdStaticText1 = 101,
    kIdNameComPort = 102,
    kIdFileNameLabel = 103,
    kIdFileName = 104,
    kIdSelektFile = 105,
    kIdFileProgresBar = 106,
    kIdBtRun = 107,
    kIdStatusBar1 = 108,
};
