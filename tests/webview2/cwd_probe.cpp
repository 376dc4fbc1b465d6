// A DLL that the window test leaves only in the launcher's working folder: the stand-in runtime
// tries to load it by name, which succeeds only while that folder is in the DLL search order.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
