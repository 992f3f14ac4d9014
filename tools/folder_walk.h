// The Photoshop documents in a folder tree, for -r: every regular file whose
// name ends in .psd in any letter case, in this folder and the folders below
// it, each with the folders between (its path relative to the tree's top),
// in name order. Folders reached through a symbolic link (or, on Windows,
// any reparse point) are not entered, so that a link cannot lead the walk
// out of the tree or round in a circle; a link to a file is taken as the
// file.
#pragma once

#include <string>
#include <vector>

struct FoundDocument {
    std::string path;            // the folder given, joined with the relative path
    std::string relativeFolder;  // "" at the top, else "a/b/" (with '/' on every build)
};

// Whether `path` is a folder (following a link given by the user).
bool IsFolder(const std::string& path);

// Appends the documents under `folder` to `found`; false with `error` set
// ("FOLDER: Permission denied") when a folder of the tree cannot be read.
bool FindDocuments(const std::string& folder, std::vector<FoundDocument>& found, std::string& error);

// Whether `name` ends in ".psd" in any letter case.
bool HasDocumentExtension(const std::string& name);
