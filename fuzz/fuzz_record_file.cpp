// The record-file library against the fake of the libraries as its model:
// a byte-coded sequence of positions, reads, deletes and adds over two
// handles on each of two note files, with bad arguments and failing writes
// among them. Every result, every record read and, after every call, every
// record stored must be the same.
//
// The two differ by design in three ways, which the target models or
// restricts:
// - A note transaction (record_file/note_transaction.h) rolls a whole note
//   back when a call inside it fails; the fake changes nothing. A NoteModel
//   here keeps the fake's records as they were when the note opened, and
//   applies the documented rules of when a note opens, continues, commits
//   and rolls back.
// - The fake keeps one position per note file and finds it again by the key
//   last positioned on; the library keeps one per handle, on the record it
//   found, and answers "no record" once that record is gone. Before each
//   fsget the fake is positioned again on the record the handle stands on,
//   and a record of another key from it counts as "no record".
// - A failing write (the VFS's countdown) is a storage failure the fake does
//   not know. The library must then hold either what the model held before
//   the call or, inside a note, what it held when the note opened: nothing
//   in between. The model takes what is stored and goes on. Where a read
//   that failed so left its handle is not part of the contract: the next
//   fsget through it may give no record or any stored one.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake_libraries.h"
#include "fake_state.h"
#include "fuzz_check.h"
#include "libraries/record_file.h"
#include "model_libraries.h"
#include "record_file/record_file_session.h"
#include "store/note_records.h"
#include "store/schema.h"
#include "test_support.h"
#include "write_fault_vfs.h"

namespace {

using testing_support::RecordBytes;

constexpr int kKeyNumber = 1;
constexpr int kNoteFiles = 2;
constexpr int kHandlesPerFile = 2;
constexpr int kHandles = kNoteFiles * kHandlesPerFile;
// A handle that no attach hands out.
constexpr int kUnknownHandle = -7;
// Longest sequence of calls taken from one input.
constexpr int kMostCalls = 300;

// The key fields a record is built from: small sets, so that calls meet the
// records that other calls added, and chains (Sequence 9999, 9998, ...)
// form.
constexpr int16_t kRecordTypes[] = {5, 6, -5, 7};
constexpr int32_t kPtids[] = {1, 2, 0, -1};
constexpr int32_t kSequences[] = {9999, 9998, 9997, 9996, 0, 10000, -1, 1};
const std::string kTitles[] = {
    "",  "PAST MEDICAL HISTORY", "PAST MEDICAL HISTORY 2", "SOCIAL HISTORY",
    "A", std::string("\0Z", 2),  "PAST MEDICAL HISTORY 3", "\xff"};

// The operations, from the low three bits of an operation byte.
enum Op {
  kPosition,
  kGet,
  kGetNext,
  kDelete,
  kAdd,
  kRewriteRecord,  // position, get, delete, add under another title
  kFailWrites,
  kBadArgument,
};

// Reads the input front to back; past its end every byte is zero.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return used_ < size_; }
  uint8_t Next() { return used_ < size_ ? data_[used_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

// A record from two bytes: type, PTID, Sequence and title from ten bits,
// the other bytes from the remaining six.
RecordBytes MakeRecord(Bytes* bytes) {
  const unsigned code = bytes->Next() | bytes->Next() << 8;
  return testing_support::MakeRecord(
      kPtids[code >> 2 & 3], kRecordTypes[code & 3], kSequences[code >> 4 & 7],
      kTitles[code >> 7 & 7], code >> 10);
}

bool SameKey(const RecordBytes& a, const RecordBytes& b) {
  const fake::NoteKey x = fake::KeyOf(a.data());
  const fake::NoteKey y = fake::KeyOf(b.data());
  return !(x < y) && !(y < x);
}

bool IsStorageFailure(int result) {
  return result <= kFsStorageErrorBase || result == kFsNotDurable;
}

using Files = std::vector<std::map<fake::NoteKey, RecordBytes>>;

// The fake's records of every note file.
Files ModelRecords() {
  Files files;
  for (const fake::NoteFile& file : fake::TheState().files) {
    files.push_back(file.records);
  }
  return files;
}

// Whether two sets of note files hold the same records (the keys come from
// the records).
bool SameRecords(const Files& a, const Files& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    auto x = a[i].begin();
    for (auto y = b[i].begin(); y != b[i].end(); ++x, ++y) {
      if (x->second != y->second) return false;
    }
  }
  return true;
}

void SetModelRecords(const Files& files) {
  for (size_t i = 0; i < files.size(); ++i) {
    fake::TheState().files[i].records = files[i];
  }
}

// The note transaction as record_file.h and note_transaction.h describe it,
// over the fake's records.
class NoteModel {
 public:
  bool open() const { return open_; }

  // Whether a position, read or delete through `handle` on `key` joins the
  // open note: the key of the record deleted last or the next of its chain.
  bool Continues(int handle, const RecordBytes& key) const {
    if (!Joins(handle)) return false;
    fake::NoteKey next = fake::KeyOf(deleted_.data());
    --next.sequence;
    const fake::NoteKey asked = fake::KeyOf(key.data());
    return SameKey(key, deleted_) || (!(asked < next) && !(next < asked));
  }

  bool Joins(int handle) const { return open_ && handle == handle_; }

  // A delete through `handle` of `record` succeeded; `before` is what the
  // model held before it.
  void Deleted(int handle, const RecordBytes& record, const Files& before) {
    if (!open_) {
      open_ = true;
      handle_ = handle;
      opened_ = before;
    }
    deleted_ = record;
  }

  void Commit() { open_ = false; }

  void RollBack() {
    if (open_) SetModelRecords(opened_);
    open_ = false;
  }

  // What the model held when the open note began.
  const Files& opened() const { return opened_; }

 private:
  bool open_ = false;
  int handle_ = -1;
  RecordBytes deleted_{};
  Files opened_;
};

// Where a handle stands, as the library keeps it.
struct Standing {
  bool positioned = false;  // an fspos or fsgetn was made
  // False after a read that failed on storage: whether it moved first is not
  // part of the contract, so the next fsget may answer from either place.
  bool known = true;
  bool on_record = false;
  RecordBytes record{};  // the record it stands on, while on_record
};

class Session {
 public:
  explicit Session(const std::string& path) {
    fake::Reset();
    FUZZ_REQUIRE(fuzzsupport::SetWriteFault(0, SQLITE_OK) == SQLITE_OK);
    std::string error;
    FUZZ_REQUIRE(sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 fuzzsupport::kWriteFaultVfs) == SQLITE_OK);
    FUZZ_REQUIRE(notestore::CreateSchema(db_, &error) == SQLITE_OK);
    FUZZ_REQUIRE(notestore::ConfigureConnection(db_, &error) == SQLITE_OK);
    FUZZ_REQUIRE(notestore::Exec(db_,
                                 "INSERT INTO note_file VALUES (1, 'MRTX01'),"
                                 " (2, 'MRTX02')",
                                 &error) == SQLITE_OK);
    InitMidWare(78);
    RecordFileAttach(db_);
    for (int file = 0; file < kNoteFiles; ++file) {
      FUZZ_REQUIRE(fake::AddNoteFile() == file);
      for (int i = 0; i < kHandlesPerFile; ++i) {
        real_.push_back(RecordFileOpenHandle(file + 1));
        FUZZ_REQUIRE(real_.back() >= 0);
      }
    }
  }

  ~Session() {
    fuzzsupport::SetWriteFault(0, SQLITE_OK);
    RecordFileDetach();
    sqlite3_close(db_);
  }

  void Run(Bytes* bytes) {
    for (int calls = 0; bytes->more() && calls < kMostCalls; ++calls) {
      const uint8_t op = bytes->Next();
      const int h = op >> 3 & (kHandles - 1);
      const bool fromBuffer = (op & 0x20) != 0;
      switch (op & 7) {
        case kPosition:
          Position(h, MakeRecord(bytes));
          break;
        case kGet:
          Get(h);
          break;
        case kGetNext:
          if (!fromBuffer) buffer_[h] = MakeRecord(bytes);
          GetNext(h);
          break;
        case kDelete:
          Delete(h, fromBuffer ? buffer_[h] : MakeRecord(bytes));
          break;
        case kAdd:
          Add(h, fromBuffer ? Retitled(buffer_[h], bytes) : MakeRecord(bytes));
          break;
        case kRewriteRecord:
          Position(h, MakeRecord(bytes));
          if (Get(h) == kFsRecordRead && Delete(h, buffer_[h]) == 0) {
            Add(h, Retitled(buffer_[h], bytes));
          }
          break;
        case kFailWrites: {
          const uint8_t how = bytes->Next();
          fuzzsupport::SetWriteFault(1 + (how & 7), (how & 0x80) != 0
                                                        ? SQLITE_FULL
                                                        : SQLITE_IOERR_WRITE);
          break;
        }
        case kBadArgument:
          BadArgument(h, bytes->Next());
          break;
      }
      CheckStored();
    }
    fuzzsupport::SetWriteFault(0, SQLITE_OK);
    FUZZ_REQUIRE(RecordFileFinish() == 0);
    note_.Commit();
    CheckStored();
    int64_t unpaired = -1;
    FUZZ_REQUIRE(notestore::CountUnpairedRows(db_, &unpaired) == SQLITE_OK);
    FUZZ_REQUIRE(unpaired == 0);
  }

 private:
  static int ModelHandle(int h) { return fake::HandleOf(h / kHandlesPerFile); }
  static int FileOf(int h) { return h / kHandlesPerFile; }

  static RecordBytes Retitled(RecordBytes record, Bytes* bytes) {
    testing_support::SetTitleBytes(&record, std::string(kNoteTitleWidth, ' '));
    testing_support::SetTitleBytes(&record, kTitles[bytes->Next() & 7]);
    return record;
  }

  // The records of every note file as the library's connection sees them,
  // in key order, read with SQL of their own.
  Files Stored() const {
    Files files(kNoteFiles);
    sqlite3_stmt* stmt = nullptr;
    FUZZ_REQUIRE(sqlite3_prepare_v2(db_, "SELECT file, record FROM note_record",
                                    -1, &stmt, nullptr) == SQLITE_OK);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const int64_t file = sqlite3_column_int64(stmt, 0);
      FUZZ_REQUIRE(file >= 1 && file <= kNoteFiles);
      FUZZ_REQUIRE(sqlite3_column_bytes(stmt, 1) == kNoteRecordLength);
      RecordBytes record;
      std::memcpy(record.data(), sqlite3_column_blob(stmt, 1),
                  kNoteRecordLength);
      files[file - 1][fake::KeyOf(record.data())] = record;
    }
    FUZZ_REQUIRE(rc == SQLITE_DONE);
    sqlite3_finalize(stmt);
    return files;
  }

  void CheckStored() const {
    FUZZ_REQUIRE(SameRecords(Stored(), ModelRecords()));
  }

  // A write failed: the library holds what the model held before the call,
  // or what it held when the open note began, and no note is open.
  void TakeStorageFailure(int result) {
    FUZZ_REQUIRE(IsStorageFailure(result));
    const Files stored = Stored();
    FUZZ_REQUIRE(SameRecords(stored, ModelRecords()) ||
                 (note_.open() && SameRecords(stored, note_.opened())));
    SetModelRecords(stored);
    note_.Commit();
  }

  int Position(int h, const RecordBytes& key) {
    const bool continues = note_.Continues(h, key);
    const int result = fspos(real_[h], kKeyNumber, key.data());
    if (IsStorageFailure(result)) {
      standing_[h].known = false;
      TakeStorageFailure(result);
      return result;
    }
    if (!continues) note_.Commit();
    FUZZ_REQUIRE(result == ModelFspos(ModelHandle(h), kKeyNumber, key.data()));
    Standing& standing = standing_[h];
    standing.positioned = true;
    standing.known = true;
    standing.on_record = result != kFsPosNothingBehind;
    if (standing.on_record) {
      const auto& records = fake::TheState().files[FileOf(h)].records;
      standing.record = records.lower_bound(fake::KeyOf(key.data()))->second;
    }
    if (continues && result != kFsPosExactMatch) note_.Commit();
    return result;
  }

  int Get(int h) {
    Standing& standing = standing_[h];
    const RecordBytes before = buffer_[h];
    const bool continues =
        standing.on_record && note_.Continues(h, standing.record);
    const int result =
        fsget(real_[h], kKeyNumber, buffer_[h].data(), kNoteRecordLength);
    if (IsStorageFailure(result)) {
      standing.known = false;
      TakeStorageFailure(result);
      return result;
    }
    if (!continues) note_.Commit();
    if (!standing.known) {
      // No record, or one that is stored; or none positioned yet, when the
      // failure came before the first move.
      const auto& records = fake::TheState().files[FileOf(h)].records;
      const auto found = records.find(fake::KeyOf(buffer_[h].data()));
      FUZZ_REQUIRE(result == kFsNoRecord ||
                   (result == kFsNotPositioned && !standing.positioned) ||
                   (result == kFsRecordRead && found != records.end() &&
                    found->second == buffer_[h]));
      standing.known = true;
      standing.on_record = result == kFsRecordRead;
      standing.record = buffer_[h];
      return result;
    }
    int expected = kFsNotPositioned;
    RecordBytes read = before;
    if (standing.on_record) {
      ModelFspos(ModelHandle(h), kKeyNumber, standing.record.data());
      expected = ModelFsget(ModelHandle(h), kKeyNumber, read.data(),
                            kNoteRecordLength);
      if (expected != kFsRecordRead || !SameKey(read, standing.record)) {
        expected = kFsNoRecord;
        read = before;
      }
    } else if (standing.positioned) {
      expected = kFsNoRecord;
    }
    FUZZ_REQUIRE(result == expected);
    FUZZ_REQUIRE(buffer_[h] == read);
    standing.on_record = result == kFsRecordRead;
    if (standing.on_record) standing.record = read;
    return result;
  }

  int GetNext(int h) {
    RecordBytes model = buffer_[h];
    const int result =
        fsgetn(real_[h], kKeyNumber, buffer_[h].data(), kNoteRecordLength);
    if (IsStorageFailure(result)) {
      standing_[h].known = false;
      TakeStorageFailure(result);
      return result;
    }
    note_.Commit();
    FUZZ_REQUIRE(result == ModelFsgetn(ModelHandle(h), kKeyNumber, model.data(),
                                       kNoteRecordLength));
    FUZZ_REQUIRE(buffer_[h] == model);
    Standing& standing = standing_[h];
    standing.positioned = true;
    standing.known = true;
    standing.on_record = result == kFsRecordRead;
    if (standing.on_record) standing.record = model;
    return result;
  }

  int Delete(int h, const RecordBytes& record) {
    const bool continues = note_.Continues(h, record);
    const int result = fsdel(real_[h], record.data(), kNoteRecordLength);
    if (IsStorageFailure(result)) {
      TakeStorageFailure(result);
      return result;
    }
    if (!continues) note_.Commit();
    const Files before = ModelRecords();
    FUZZ_REQUIRE(result ==
                 ModelFsdel(ModelHandle(h), record.data(), kNoteRecordLength));
    if (result == 0) {
      note_.Deleted(h, record, before);
    } else if (continues) {
      note_.RollBack();
    }
    return result;
  }

  int Add(int h, const RecordBytes& record) {
    const bool joins = note_.Joins(h);
    const int result = fsputs(real_[h], record.data(), kNoteRecordLength);
    if (IsStorageFailure(result)) {
      TakeStorageFailure(result);
      return result;
    }
    if (!joins) note_.Commit();
    FUZZ_REQUIRE(result ==
                 ModelFsputs(ModelHandle(h), record.data(), kNoteRecordLength));
    if (result != 0 && joins) note_.RollBack();
    return result;
  }

  // A call with an unknown handle, a key number other than 1 or a wrong
  // length: refused alike, before anything else happens.
  void BadArgument(int h, uint8_t how) {
    enum Bad { kHandle, kKey, kLength };
    const int call = how / 3 % 5;  // fspos, fsget, fsgetn, fsdel, fsputs
    Bad bad = static_cast<Bad>(how % 3);
    // fspos takes no length, fsdel and fsputs no key number.
    if ((call == 0 && bad == kLength) || (call >= 3 && bad == kKey)) {
      bad = kHandle;
    }
    const int real = bad == kHandle ? kUnknownHandle : real_[h];
    const int model = bad == kHandle ? kUnknownHandle : ModelHandle(h);
    const int key = bad == kKey ? kKeyNumber + 1 : kKeyNumber;
    const int length =
        bad == kLength ? kNoteRecordLength - 1 : kNoteRecordLength;
    RecordBytes record = buffer_[h];
    RecordBytes copy = record;
    int result = 0;
    int expected = 0;
    switch (call) {
      case 0:
        result = fspos(real, key, record.data());
        expected = ModelFspos(model, key, copy.data());
        break;
      case 1:
        result = fsget(real, key, record.data(), length);
        expected = ModelFsget(model, key, copy.data(), length);
        break;
      case 2:
        result = fsgetn(real, key, record.data(), length);
        expected = ModelFsgetn(model, key, copy.data(), length);
        break;
      case 3:
        result = fsdel(real, record.data(), length);
        expected = ModelFsdel(model, copy.data(), length);
        break;
      default:
        result = fsputs(real, record.data(), length);
        expected = ModelFsputs(model, copy.data(), length);
        break;
    }
    FUZZ_REQUIRE(result < 0);
    FUZZ_REQUIRE(result == expected);
    FUZZ_REQUIRE(record == buffer_[h]);
  }

  sqlite3* db_ = nullptr;
  std::vector<int> real_;
  RecordBytes buffer_[kHandles] = {};
  Standing standing_[kHandles];
  NoteModel note_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::TempDir dir;
  Bytes bytes(data, size);
  Session session(dir.File("notes.db"));
  session.Run(&bytes);
  return 0;
}
