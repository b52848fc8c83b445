/* A second DLL of the application: the packer carries it because CMake knows it as a runtime
   DLL of the main module. */
__declspec(dllexport) const char* words_greeting(void) { return "hello from words.dll"; }
