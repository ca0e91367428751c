// The module's entry point. The DLL links no C run-time, so the loader calls this function
// directly: there is no run-time support to set up, and nothing at load can fail.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
