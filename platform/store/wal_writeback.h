// An SQLite VFS over the default one that starts writing a WAL's new frames
// to the disk as soon as a megabyte of them is written, without waiting for
// them, so that the sync that must wait for them (a checkpoint's, the one at
// the end of a run) finds little left to write.
//
// It changes no result and takes no sync away: every sync SQLite asks for
// still runs and waits for every byte, and an error of the early writing
// surfaces there, as the kernel keeps it for each descriptor of the file.
// The early writing is a hint (Linux sync_file_range, through a second,
// read-only descriptor of the WAL); where it cannot be given, nothing else
// changes.
#ifndef PLATFORM_STORE_WAL_WRITEBACK_H_
#define PLATFORM_STORE_WAL_WRITEBACK_H_

namespace notestore {

// How many bytes written to a WAL, in one run of offsets, make the hint due.
constexpr int kWritebackChunk = 1 << 20;

// Registers the VFS once, over the default VFS of that moment and not as the
// default, and returns its name for sqlite3_open_v2; nullptr when SQLite has
// no default VFS or the registration failed.
const char* WalWritebackVfs();

// How many hints the VFS has given since the process started.
long WalWritebackHints();

}  // namespace notestore

#endif  // PLATFORM_STORE_WAL_WRITEBACK_H_
