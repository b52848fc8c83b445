// The file name of a cached directory's stamp, one definition for the launcher, which writes
// it at the top of the directory, and the packer, which refuses an application file of that
// name.
#pragma once

#define CACHE_STAMP_NAME_TEXT ".tarvos-onefile-stamp"
#define CACHE_STAMP_NAME L"" CACHE_STAMP_NAME_TEXT
