// Files and folders: whole-file reads and writes, renames, the running
// executable's path.
//
// Windows has no permission bits: there a mode that gives the group and
// others nothing (0600, 0700) makes the file or folder owner-only, a DACL
// that grants the current user alone and inherits nothing from the parent;
// any other mode leaves the inherited DACL.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace fs {

// The whole content of the file, whatever its type and size (standard
// input, a pipe). The program's own state files are read with
// ReadRegularFile (stat.h) instead.
errors::Result<std::string> ReadFile(const std::string& path);

// Creates or truncates the file and writes data as its whole content; the
// file ends with exactly the given permission bits (not reduced by umask).
errors::Error WriteFile(const std::string& path, std::string_view data, int mode);

// Writes data to a new temporary file in the same folder, flushes it to
// disk and renames it over path, so readers see the old or the new content
// and never a part. The file gets exactly the given permission bits.
// Temporary files of path that a killed save left behind (".NAME.tmp-"
// and six letters or digits, at least ten minutes old) are removed first.
errors::Error WriteFileAtomic(const std::string& path, std::string_view data, int mode);
// As WriteFileAtomic where the folder allows it. Where the folder refuses
// the temporary file or its rename (no permission to write in it, a
// read-only mount, a sticky folder and another user's file) but the file
// itself may be written, the file is written in place: truncated and
// rewritten through any link, keeping its mode and owner. A kill during
// that write can leave it torn.
errors::Error WriteFileAtomicOrInPlace(const std::string& path, std::string_view data, int mode);
// As WriteFileAtomic, but the file gets mode reduced by the umask, as a
// file newly created with it would (Windows: as WriteFileAtomic).
errors::Error WriteFileAtomicUmasked(const std::string& path, std::string_view data, int mode);

errors::Error Rename(const std::string& from, const std::string& to);
errors::Error Remove(const std::string& path);

// Creates the folder and any missing parents with the given permission
// bits; an existing folder is fine.
errors::Error MkdirAll(const std::string& path, int mode);

// Marks the file hidden where the system knows such a mark; elsewhere it
// does nothing.
errors::Error Hide(const std::string& path);

// The file the operating system reports for the running process, with
// links resolved.
errors::Result<std::string> Executable();

// The permission bits of the file. Windows has none: it reads 0444 or 0666
// (0777 for a folder) by the read-only attribute, with the group's and
// others' bits cleared when the DACL lets only the user in.
errors::Result<int> Mode(const std::string& path);

// True unless asking the system about the path fails because it does not
// exist (a path that cannot be looked at for another reason counts as
// there).
bool Exists(const std::string& path);

// The file that path names once every link on the way is followed: path
// itself when it is no link or does not exist, a missing target when a
// link dangles. A link's own folder is where its relative target starts.
errors::Result<std::string> FinalTarget(const std::string& path);

// Path text: the folder part ("." when there is none) and the last element.
// A volume name stays with the folder part: the folder of "C:\\x" is "C:\\".
std::string Dir(std::string_view path);
std::string Base(std::string_view path);
std::string Join(std::string_view dir, std::string_view name);

// Lexical path forms (no file-system access). Clean gives the shortest
// equivalent path: one separator between elements, no "." elements, ".."
// after a real element removed, ".." above the root dropped; "." for an
// empty result. It takes the system's separators; CleanSlashPath applies
// the same rules to paths that are '/'-separated everywhere (request
// paths, ignore patterns), where a backslash is an ordinary character.
std::string Clean(std::string_view path);
// The length of the volume name that begins path: "C:" or "\\\\host\\share"
// on Windows (Clean keeps it, Rel refuses to cross it), 0 elsewhere.
size_t VolumeNameLength(std::string_view path);
std::string CleanSlashPath(std::string_view path);
bool IsAbs(std::string_view path);
// The path of target relative to base, both cleaned first: "." when they
// are the same, ".." elements where target lies outside base. An error when
// one is absolute and the other not, or base reaches above where target
// could be followed.
errors::Result<std::string> Rel(std::string_view base, std::string_view target);

}  // namespace fs
