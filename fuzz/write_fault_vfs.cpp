/*
 * Wraps SQLite's default VFS in a shim whose xWrite counts down a shared counter. The write that
 * brings the counter to zero fails with the armed code, and every other write goes on to the file
 * below; SetWriteFault registers the shim once and rearms the countdown.
 */
#include "write_fault_vfs.h"

#include <sqlite3.h>

#include "store/vfs_shim.h"

namespace fuzzsupport {

const char kWriteFaultVfs[] = "write_fault";

namespace {

int writes_left = 0;  // 0: no fault armed
int fault_code = SQLITE_IOERR_WRITE;
sqlite3_vfs vfs;
sqlite3_io_methods methods;

int Write(sqlite3_file* file, const void* data, int amount,
          sqlite3_int64 offset) {
  // Armed with 3, writes one and two pass (3→2→1) and the third returns fault_code; with the
  // counter at 0, later writes pass.
  if (writes_left > 0 && --writes_left == 0) return fault_code;
  sqlite3_file* below = notestore::Below(file);
  return below->pMethods->xWrite(below, data, amount, offset);
}

int Open(sqlite3_vfs* shim, const char* name, sqlite3_file* file, int flags,
         int* outFlags) {
  return notestore::OpenBelow(shim, name, file, flags, outFlags, &methods);
}

int Register() {
  sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
  if (below == nullptr) return SQLITE_ERROR;
  notestore::MakeShimVfs(below, kWriteFaultVfs, sizeof(notestore::ShimFile),
                         Open, &vfs);
  notestore::ForwardEveryMethod(&methods);
  methods.xWrite = Write;
  return sqlite3_vfs_register(&vfs, 0);
}

}  // namespace

int SetWriteFault(int failAt, int code) {
  // Register runs on the first call only; later calls return its saved result.
  static const int registered = Register();
  writes_left = failAt;
  fault_code = code;
  return registered;
}

}  // namespace fuzzsupport
