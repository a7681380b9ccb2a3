/*
 * Sums record counts into progress totals, either per note file, per written group or over the
 * whole database. Each overload returns at once, without counting, when no progress line would be
 * shown.
 */
#include "progress_total.h"

#include "progress.h"

namespace notedb {

Status AddRecordsForProgress(NoteDatabase& db,
                             const std::vector<NoteFile>& files,
                             int64_t* total) {
  if (!Progress::Shown()) return Status::Ok();
  for (const NoteFile& file : files) {
    int64_t count = 0;
    const Status status = db.CountRecords(file.id, &count);
    // A failed count stops the sum, and *total may already include the files counted before it.
    if (!status.ok()) return status;
    *total += count;
  }
  return Status::Ok();
}

Status AddRecordsForProgress(NoteDatabase& db,
                             const notestore::WrittenGroups& groups,
                             int64_t* total) {
  if (!Progress::Shown()) return Status::Ok();
  for (const notestore::RecordGroup& group : groups) {
    int64_t count = 0;
    const Status status =
        db.CountRecords(group.file, group.record_type, group.ptid, &count);
    if (!status.ok()) return status;
    *total += count;
  }
  return Status::Ok();
}

Status AddRecordsForProgress(NoteDatabase& db, int64_t* total) {
  if (!Progress::Shown()) return Status::Ok();
  std::vector<NoteFile> files;
  const Status status = db.NoteFiles(&files);
  if (!status.ok()) return status;
  // Hands over to the overload for a file list, which checks Shown again.
  return AddRecordsForProgress(db, files, total);
}

}  // namespace notedb
