/*
 * Turns the names given into one flat list of sources. Sources passes a plain file through and
 * hands a folder to Walk, which lists it, sorts it and calls itself for subfolders. Each level
 * appends to the same list and gets the same resolved root, against which Inside checks links.
 * Entries added before a failure stay in the list.
 */
#include "Walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "System.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// UTF-8 names, as the command takes every name.
fs::path PathOf(const std::string& utf8) {
    return fs::u8path(utf8);
}

std::string NameOf(const fs::path& path) {
    return path.u8string();
}

// Whether `path`, resolved, lies inside `root` (resolved).
bool Inside(const fs::path& path, const fs::path& root) {
    std::error_code failed;
    const fs::path resolved = fs::canonical(path, failed);
    if (failed) {
        return false;
    }
    // Compares whole path components, so a root of /a/b holds /a/b/c but not /a/bc.
    const auto [end, rest] =
        std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    return end == root.end();
}

bool Walk(const fs::path& folder, const fs::path& root, const std::string& under, bool recursive,
          std::vector<Source>* sources, std::string* error) {
    std::error_code failed;
    std::vector<fs::directory_entry> entries;
    // The listing is read in full first, so it can be sorted and no folder stays open while its
    // subfolders are walked.
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end;
         it.increment(failed)) {
        entries.push_back(*it);
    }
    if (failed) {
        *error = NameOf(folder);
        return false;
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    for (const fs::directory_entry& entry : entries) {
        // Looks at the entry itself, not at a link's target; one that cannot be looked at is
        // passed over.
        const fs::file_status own = entry.symlink_status(failed);
        if (failed) {
            continue;
        }
        const std::string name = NameOf(entry.path().filename());
        // A link to a folder adds nothing, so a cycle of links cannot make the walk endless.
        if (fs::is_symlink(own)) {
            if (fs::is_regular_file(entry.status(failed)) && !failed &&
                Inside(entry.path(), root)) {
                sources->push_back({NameOf(entry.path()), under, true});
            }
        } else if (fs::is_directory(own)) {
            // Below "sub", a folder "dir" gets "sub/dir".
            if (recursive && !Walk(entry.path(), root, under.empty() ? name : under + "/" + name,
                                   recursive, sources, error)) {
                return false;
            }
        } else if (fs::is_regular_file(own)) {
            sources->push_back({NameOf(entry.path()), under, true});
        }
    }
    return true;
}

}  // namespace

bool Sources(const std::vector<std::string>& files, bool recursive, std::vector<Source>* sources,
             std::string* error) {
    for (const std::string& file : files) {
        if (!IsFolder(file)) {
            sources->push_back({file, "", false});
            continue;
        }
        std::error_code failed;
        const fs::path root = fs::canonical(PathOf(file), failed);
        // Walk gets the name as given rather than `root`, so the listed paths keep the caller's
        // spelling.
        if (failed || !Walk(PathOf(file), root, "", recursive, sources, error)) {
            *error = file;
            return false;
        }
    }
    return true;
}

}  // namespace cli
