// How the run holds its extraction directory while a child runs in it (--start-in app).
#pragma once

// A child whose current directory is the extraction directory opens it without sharing
// deletion, which the run's hold for deletion refuses. For as long as such a child runs, the
// run holds the directory the plain way instead, which still keeps anyone from renaming,
// replacing or removing it. Trades the hold for deletion (extraction_directory_handle) for the
// plain one, checking that the directory opened again is the one held before. True when the
// run holds the directory plainly now, or has no hold for deletion to trade (a cached run);
// false when what stands at the name is another directory, which the run leaves alone.
bool hold_extraction_directory_plainly(void);

// Once the child has ended: trades the plain hold back for a hold for deletion, checked the
// same way, so that the removal takes the directory this run made and nothing else. Waits a
// while for the child's own open of the directory to go. Without a plain hold it does nothing;
// when the directory cannot be held for deletion again, nothing is removed.
void hold_extraction_directory_for_deletion_again(void);
