// Windows load-time notifications. The library has nothing to set up or tear
// down, so every notification succeeds without doing anything.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
