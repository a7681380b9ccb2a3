// notedb create DB: an empty note database.
#include "command.h"
#include "note_database.h"

namespace notedb {

namespace {

// Checks the one DB argument first.
Status RunCreate(const std::vector<std::string>& args) {
  Status status = ExpectArguments(args, kCreateCommand);
  if (!status.ok()) return status;
  // kMustCreate refuses an existing file; the callback adds nothing, so the database holds only
  // what Update sets up.
  return NoteDatabase::Update(args[0], NoteDatabase::Creation::kMustCreate,
                              [](NoteDatabase&) { return Status::Ok(); });
}

}  // namespace

extern const Command kCreateCommand = {
    "create", "DB", "make an empty note database",
    "Makes the note database DB with the schema and no note files, file mode\n"
    "0600. An existing file is refused.\n",
    RunCreate};

}  // namespace notedb
