// The mode in which notedb preview runs Quillstone: internal, for notedb
// preview only. The run opens the database through the preview VFS
// (store/preview_vfs.h), so that every write stays in memory, and at its
// close saves what it changed to a file that notedb reads back
// (store/saved_changes.h), and beside it the groups of records it wrote to
// (store/written_groups.h).
#ifndef PLATFORM_UTILITY_PREVIEW_MODE_H_
#define PLATFORM_UTILITY_PREVIEW_MODE_H_

namespace utilitylib {

// The path that notestore::kPreviewVariable names when the run is a
// preview's, else nullptr (unset or empty: a real run).
const char* PreviewChangesPath();

}  // namespace utilitylib

#endif  // PLATFORM_UTILITY_PREVIEW_MODE_H_
