// Which library a main module that the system could not load is missing: the system says only
// "module not found", naming neither the library nor who needs it.
#pragma once

#include <stddef.h>

enum { IMPORT_NAME_CAPACITY = 256 };

// Walks the import tables of the main module (main_module_path) and of the libraries it finds
// for them in the extraction directory, and looks for the first imported library that is
// neither there nor in the system's library folder. True with its name in `missing` and the
// file name of the module that imports it in `importer`; false when every import is found,
// or when a file cannot be read or does not hold together (nothing is claimed then). Names of
// the system's API sets (api-ms-*, ext-ms-*) are no files and always count as found; libraries
// loaded only when first called (delay-loaded) are not looked at.
bool find_missing_import(char missing[IMPORT_NAME_CAPACITY], char importer[IMPORT_NAME_CAPACITY]);
