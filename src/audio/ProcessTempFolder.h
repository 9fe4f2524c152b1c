#pragma once
// Temporary files that never outlive their process by more than one start of the next one.
//
// Every temporary audio file of a process (playback copy, denoised copy, chunks, the playback
// store's folder) lives in the process's own folder "vorenta-proc-<UUID>" in the temporary folder.
// The process holds an exclusive advisory lock (flock) on that folder for as long as it lives; the
// kernel drops the lock when the process ends, however it ends (crash, SIGKILL). A folder whose
// lock can be taken therefore belongs to a dead process, and removeStaleTemporaryFiles() deletes
// it. A normal exit removes the folder itself.
//
// Thread: any; the functions serialise among themselves. Failure: none is reported; a folder that
// cannot be made leaves processFolder() pointing at the temporary folder itself.
#include <chrono>
#include <filesystem>

namespace vorenta::tempfiles {

// This process's folder in paths::temporary(), made and locked on first use (and made again when
// the temporary folder changed or the folder was removed). Removed at normal exit.
std::filesystem::path processFolder();

// Removes this process's folders now (what atexit does). Used by a program that ends by a path
// that skips atexit handlers.
void removeProcessFolders();

struct StaleCleanup {
    int folders = 0;  // process folders of dead processes removed
    int files = 0;    // loose leftovers removed
};

// Removes from paths::temporary() what dead processes left: every "vorenta-proc-*" folder whose
// lock can be taken, half-made folders ("vorenta-proc-*.new") older than an hour, and loose files
// written before files had an owner folder ("chunk_*.m4a", "vorenta_playback_*.m4a",
// "vorenta_denoised_*.caf", and the items of a "VorentaTemp" folder, then the folder once empty)
// when they were last changed more than `looseAge` ago. Folders and files of other users are left
// alone; symbolic links are never followed.
StaleCleanup removeStaleTemporaryFiles(std::chrono::seconds looseAge = std::chrono::hours(24));

}  // namespace vorenta::tempfiles
