// Marker files and tree listings for tests that remove trees beside folders that must stay
// whole: shared by the Windows-side tests and the end-to-end tests.
#pragma once

#include <set>
#include <string>

// Writes the marker text into a new file at `path`.
void write_marker(const std::wstring& path);

// Whether the file at `path` still holds exactly the marker text.
bool marker_intact(const std::wstring& path);

// Every name under `folder` + `relative`, relative to `folder`, links listed but not entered.
void list_tree(const std::wstring& folder, const std::wstring& relative, std::set<std::wstring>* names);
