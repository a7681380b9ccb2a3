// notedb generate DB --records N [--files F] [--seed S] [--fix-percent P]:
// a synthetic database for benchmarks.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "note_database.h"
#include "note_generator.h"
#include "progress.h"
#include "record_text.h"

namespace notedb {

namespace {

// The plan of a note file takes 16 bytes a record in memory.
constexpr int64_t kMostRecords = 100000000;
constexpr int64_t kMostFiles = 10000;

struct GenerateOptions {
  std::string db;
  int64_t records = -1;  // required
  int64_t files = 4;
  int64_t seed = 1;
  double fix_percent = 1;
};

// Reads `text`, the value of `option`, as a whole number from `least` to
// `most`; a usage failure otherwise.
Status ParseWhole(const std::string& option, const std::string& text,
                  int64_t least, int64_t most, int64_t* value) {
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || parsed < least ||
      parsed > most) {
    return Status::Usage(option + " wants a whole number from " +
                         std::to_string(least) + " to " + std::to_string(most) +
                         ", not \"" + text + "\"");
  }
  *value = parsed;
  return Status::Ok();
}

// Reads `text`, the value of `option`, as a share of planted notes.
Status ParsePercent(const std::string& option, const std::string& text,
                    double* value) {
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(parsed) || parsed < 0 ||
      parsed > NoteGenerator::kMaxFixPercent) {
    return Status::Usage(
        option + " wants a number from 0 to " +
        std::to_string(static_cast<int>(NoteGenerator::kMaxFixPercent)) +
        ", not \"" + text + "\"");
  }
  *value = parsed;
  return Status::Ok();
}

// Reads the command line of generate into *options.
Status ParseOptions(const std::vector<std::string>& args,
                    GenerateOptions* options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      if (!options->db.empty()) return Status::Usage("too many arguments");
      options->db = arg;
      continue;
    }
    if (arg != "--records" && arg != "--files" && arg != "--seed" &&
        arg != "--fix-percent") {
      return Status::Usage("unknown option " + arg);
    }
    if (i + 1 == args.size()) return Status::Usage(arg + " wants a value");
    const std::string& value = args[++i];
    Status status = Status::Ok();
    if (arg == "--records") {
      status = ParseWhole(arg, value, 0, kMostRecords, &options->records);
    } else if (arg == "--files") {
      status = ParseWhole(arg, value, 1, kMostFiles, &options->files);
    } else if (arg == "--seed") {
      status = ParseWhole(arg, value, 0, INT64_MAX, &options->seed);
    } else {
      status = ParsePercent(arg, value, &options->fix_percent);
    }
    if (!status.ok()) return status;
  }
  if (options->db.empty()) return Status::Usage("missing argument DB");
  if (options->records < 0) return Status::Usage("--records is required");
  return Status::Ok();
}

// Fills `db` with the note files of `options`; the generator counts what it
// planted.
Status Generate(const GenerateOptions& options, NoteGenerator* generator,
                NoteDatabase& db) {
  Progress progress("generating", options.records);
  int64_t done = 0;
  for (int64_t i = 0; i < options.files; ++i) {
    int64_t file = 0;
    Status status =
        db.AddNoteFile("synthetic-" + std::to_string(i + 1) + ".dat", &file);
    if (!status.ok()) return status;
    // The records are shared out as evenly as they go.
    const int64_t records = options.records / options.files +
                            (i < options.records % options.files ? 1 : 0);
    status = generator->GenerateFile(records, [&](const unsigned char* record) {
      bool duplicate = false;
      Status inserted = db.InsertRecord(file, record, &duplicate);
      if (inserted.ok() && duplicate) {
        inserted = Status::Failure(
            db.path(), "generated a duplicate key " + DescribeKey(record));
      }
      progress.Update(++done);
      return inserted;
    });
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

Status RunGenerate(const std::vector<std::string>& args) {
  GenerateOptions options;
  Status status = ParseOptions(args, &options);
  if (!status.ok()) return status;
  NoteGenerator generator(static_cast<uint64_t>(options.seed),
                          options.fix_percent);
  status = NoteDatabase::Update(
      options.db, NoteDatabase::Creation::kMustCreate,
      [&](NoteDatabase& db) { return Generate(options, &generator, db); });
  if (!status.ok()) return status;
  const RepairCounts& counts = generator.to_repair();
  std::printf("generated %" PRId64 " records in %" PRId64
              " note files; notes to repair: %" PRId64
              " past medical history, %" PRId64 " social history, %" PRId64
              " family history\n",
              options.records, options.files, counts.past_medical_history,
              counts.social_history, counts.family_history);
  return Status::Ok();
}

}  // namespace

extern const Command kGenerateCommand = {
    "generate", "DB --records N [--files F] [--seed S] [--fix-percent P]",
    "make a large synthetic database for benchmarks",
    "Makes the note database DB (mode 0600; an existing file is refused) with\n"
    "N records shared out over F note files (default 4), about 40 percent of\n"
    "them of the six history types, in notes of 1 to 5 records. About P\n"
    "percent (default 1, at most 40) of the history notes need the repair;\n"
    "no other note does. The same arguments give the same database; S is the\n"
    "seed (default 1).\n"
    "\n"
    "On success it prints one line:\n"
    "generated N records in F note files; notes to repair: A past medical\n"
    "history, B social history, C family history\n",
    RunGenerate};

}  // namespace notedb
