// The child role: recognising the parent instance, and entering the main module.
#pragma once

#include <wchar.h>

// Room for the image path of the process TARVOS_ONEFILE_PARENT names: as much as the
// launcher's own path may take, so that a long own path is never cut and compared unequal.
enum { PARENT_IMAGE_PATH_CAPACITY = 4097 };

// True when TARVOS_ONEFILE_PARENT holds the id of a live process that runs this very file.
// `image_path` is scratch of PARENT_IMAGE_PATH_CAPACITY units.
bool check_parent_instance(wchar_t* image_path);

// Loads the main module from the extraction directory and returns what its run_code returns.
int enter_main_module(int argc, wchar_t** argv);
