// The record-file library: note files of fixed-length records kept in key
// order behind integer handles. Handles come from Halden_GetMultifpMRTX
// (utility.h); the key number is always 1 and the length always one note
// record (libraries/note_layout.h).
//
// Key 1 orders records by RecordType (signed 16-bit), then PTID (unsigned
// 32-bit), then Sequence (unsigned 32-bit), then the 50 title bytes (unsigned,
// byte by byte). Two records have the same key only if all four agree.
//
// Every operation returns a signed result; a negative result is a failure,
// except kFsEndOfRecords from fsgetn. No operation prints anything.
#ifndef QUILLSTONE_LIBRARIES_RECORD_FILE_H_
#define QUILLSTONE_LIBRARIES_RECORD_FILE_H_

// Results of fspos.
constexpr int kFsPosNearMatch = 0;      // positioned on the next greater key
constexpr int kFsPosExactMatch = 1;     // a record with exactly this key exists
constexpr int kFsPosNothingBehind = 4;  // no record at or behind the key

// Results of fsget and fsgetn.
constexpr int kFsRecordRead = 1;
constexpr int kFsNoRecord = 0;         // fsget: the position holds no record
constexpr int kFsEndOfRecords = -116;  // fsgetn: no record behind the key

// Failures. Each has a value of its own so that a logged result says which.
constexpr int kFsNotInitialised = -101;  // InitMidWare not called / no database
constexpr int kFsUnknownHandle = -102;
constexpr int kFsBadKeyNumber = -103;
constexpr int kFsBadLength = -104;
constexpr int kFsKeyNotFound = -105;    // fsdel: no record has the key
constexpr int kFsDuplicateKey = -106;   // fsputs: the key exists already
constexpr int kFsNotPositioned = -107;  // fsget before any fspos
// A stored record whose key is not the key its own bytes carry: a damaged
// database. The record is not read, so it is never rewritten or doubled.
constexpr int kFsKeyMismatch = -108;
// A checkpoint or sync failed: what was committed may not be on the disk.
constexpr int kFsNotDurable = -109;
// A storage error: kFsStorageErrorBase minus SQLite's extended result code,
// so -1011 is a corrupt database and -1266 a read error.
constexpr int kFsStorageErrorBase = -1000;

// Starts the library; must come before any other call. Returns 0.
int InitMidWare(int option);

// Positions the handle on the key held in `record`. Returns
// kFsPosExactMatch, kFsPosNearMatch or kFsPosNothingBehind.
int fspos(int handle, int keyNumber, const void* record);

// Reads the record at the position into `buffer` (`length` bytes). Returns
// kFsRecordRead, or kFsNoRecord when the position holds none.
int fsget(int handle, int keyNumber, void* buffer, int length);

// Reads the first record whose key is greater than the key held in `buffer`
// into `buffer`, whatever else was read through the handle in between.
// Returns kFsRecordRead or kFsEndOfRecords.
int fsgetn(int handle, int keyNumber, void* buffer, int length);

// Deletes the record with the key held in `record`. The delete is pending
// until the next fsputs commits it; reads through any handle see it at once.
// Returns 0, or kFsKeyNotFound (and changes nothing) when no record has the
// key.
int fsdel(int handle, const void* record, int length);

// Adds `record` under its key and commits it together with every pending
// delete, in one transaction. Returns 0, or kFsDuplicateKey when the key
// exists already; the pending deletes then stay pending, for the next add.
int fsputs(int handle, const void* record, int length);

#endif  // QUILLSTONE_LIBRARIES_RECORD_FILE_H_
