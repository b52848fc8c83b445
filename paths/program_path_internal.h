// What tests reach inside program path resolution: forgetting the cached paths.
#pragma once

void forget_program_paths(void);
