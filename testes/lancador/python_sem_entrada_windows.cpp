// python313.dll without Py_Main, for the launcher's tests.
#include <windows.h>

extern "C" __declspec(dllexport) int Py_Outra(int, wchar_t**) { return 0; }
