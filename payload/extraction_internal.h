// What tests reach inside the extraction: starting over with an empty created-directory list.
#pragma once

void forget_created_directories(void);
