// What the Windows-side tests reach inside the tree removal: the moment between reading a batch
// of a directory's listing and opening its entries, where another process could swap an entry.
#pragma once

// Runs after each batch of a listing is read, before any entry of it is opened; null in the
// launcher.
extern void (*tree_removal_listing_hook)(void);
