// Links made from the side of the machine that wine runs on, as a program there makes them:
// wine 8 cannot make a Windows link itself (CreateSymbolicLinkW does nothing), and removes
// nothing through one by itself either (every removal of a link's name acts on its target).
#pragma once

#include <string>

// Whether this process runs under wine, where the host side can be reached.
bool host_side_available();

// The host's path of `path`, empty when it has none.
std::string host_path(const std::wstring& path);

// Makes a symbolic link at `link` holding `target` as the host's `ln -s` makes it (a relative
// target stays relative) and waits until the link's name can be seen. False when it cannot.
bool make_host_link(const std::wstring& link, const std::string& target);

// Makes a second name `link` for the existing file `file` (a hard link) as the host's `ln`
// makes it (wine 8 makes none itself), and waits until the name can be seen. False when it
// cannot.
bool make_host_hard_link(const std::wstring& link, const std::wstring& file);

// Removes `folder` with everything in it with the host's `rm -rf`, which never follows a link,
// and waits until it is gone. Only a folder whose host path contains `must_contain` is touched.
void remove_with_host_rm(const std::wstring& folder, const std::string& must_contain);

// Makes `levels` nested folders of names of `name_length` units below `folder` from the host
// side, each with a file own.txt, one level at a time, so that the deepest path may run beyond
// what the host or wine can name in one path; then a file "done" in `folder`. False when it
// cannot.
bool make_host_deep_tree(const std::wstring& folder, int levels, int name_length);
