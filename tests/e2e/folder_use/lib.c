/* lib.dll: says whose it is, as WHOSE names it at its build: the application's own, or one
   planted beside the packed executable. */
__declspec(dllexport) const char* whose(void) { return WHOSE; }
