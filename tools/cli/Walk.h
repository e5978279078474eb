// The FILEs of a batch as drawn: a folder given as FILE stands for the
// files in it (with --recursive, in its tree), each output going under the
// output folder where its file lies under the one given.
#ifndef READIMAGE_TOOLS_CLI_WALK_H
#define READIMAGE_TOOLS_CLI_WALK_H

#include <string>
#include <vector>

namespace cli {

struct Source {
    std::string path;
    // The folder, below the output folder, its output goes in ("sub/dir";
    // "" for the output folder itself): where it lies below the folder
    // given.
    std::string under;
    // Found by walking a folder: a file that is not an image is passed
    // over, as thumbnailers do.
    bool walked = false;
};

// `files` with each folder among them replaced by its regular files, and
// with `recursive` its subfolders' in turn, in the order of their names.
// A symbolic link is followed only to a file inside the tree; a link to a
// folder is not walked. False, with the folder in `error`, when one cannot
// be read.
bool Sources(const std::vector<std::string>& files, bool recursive, std::vector<Source>* sources,
             std::string* error);

}  // namespace cli

#endif
