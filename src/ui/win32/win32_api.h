#pragma once
// windows.h for the window's code. Its CreateWindow and MessageBox macros would rename the
// DialogView calls of the same names, so they go; the code calls the W functions by name.
#include <windows.h>

#undef CreateWindow
#undef MessageBox
