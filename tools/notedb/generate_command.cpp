// notedb generate DB --records N [options]: a synthetic database for
// benchmarks, or with --flat the same records as flat record files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "flat_file.h"
#include "interruption.h"
#include "note_database.h"
#include "note_generator.h"
#include "progress.h"
#include "record_text.h"

namespace notedb {

namespace {

// The plan of a note file takes 16 bytes a record in memory.
constexpr int64_t kMostRecords = 100000000;
constexpr int64_t kMostFiles = 10000;

// The values of --order, as RecordOrder lists them.
const char* const kOrderNames[] = {"key", "patient", "random"};

struct GenerateOptions {
  std::string target;  // the database, or with flat the folder
  bool flat = false;
  int64_t records = -1;  // required
  int64_t files = 4;
  int64_t seed = 1;
  GeneratorShape shape;
};

// The name of note file `index` (0-based), and of its flat file.
std::string NoteFileName(int64_t index) {
  return "synthetic-" + std::to_string(index + 1) + ".dat";
}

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

// Reads `text`, the value of `option`, as one of kOrderNames.
Status ParseOrder(const std::string& option, const std::string& text,
                  RecordOrder* order) {
  for (size_t i = 0; i < std::size(kOrderNames); ++i) {
    if (text == kOrderNames[i]) {
      *order = static_cast<RecordOrder>(i);
      return Status::Ok();
    }
  }
  return Status::Usage(option + " wants key, patient or random, not \"" + text +
                       "\"");
}

// Reads the command line of generate into *options.
Status ParseOptions(const std::vector<std::string>& given,
                    GenerateOptions* options) {
  std::vector<std::string> args = given;
  TakeFlag("--flat", &args, &options->flat);
  TakeFlag("--history-only", &args, &options->shape.history_only);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      if (!options->target.empty()) return Status::Usage("too many arguments");
      options->target = arg;
      continue;
    }
    if (arg != "--records" && arg != "--files" && arg != "--seed" &&
        arg != "--fix-percent" && arg != "--longest-note" && arg != "--order") {
      return Status::Usage("unknown option " + arg);
    }
    if (i + 1 == args.size()) return Status::Usage(arg + " wants a value");
    const std::string& value = args[++i];
    Status status = Status::Ok();
    int64_t longest = 0;
    if (arg == "--records") {
      status = ParseWhole(arg, value, 0, kMostRecords, &options->records);
    } else if (arg == "--files") {
      status = ParseWhole(arg, value, 1, kMostFiles, &options->files);
    } else if (arg == "--seed") {
      status = ParseWhole(arg, value, 0, INT64_MAX, &options->seed);
    } else if (arg == "--longest-note") {
      status = ParseWhole(arg, value, 1, NoteGenerator::kLongestNote, &longest);
      options->shape.longest_note = static_cast<int>(longest);
    } else if (arg == "--order") {
      status = ParseOrder(arg, value, &options->shape.order);
    } else {
      status = ParsePercent(arg, value, &options->shape.fix_percent);
    }
    if (!status.ok()) return status;
  }
  if (options->target.empty()) {
    return Status::Usage(options->flat ? "missing argument DIR"
                                       : "missing argument DB");
  }
  if (options->records < 0) return Status::Usage("--records is required");
  return Status::Ok();
}

// The records of note file `index` (0-based): shared out as evenly as they
// go.
int64_t RecordsOfFile(const GenerateOptions& options, int64_t index) {
  return options.records / options.files +
         (index < options.records % options.files ? 1 : 0);
}

// Fills `db` with the note files of `options`; the generator counts what it
// planted.
Status Generate(const GenerateOptions& options, NoteGenerator* generator,
                NoteDatabase& db) {
  Progress progress("generating", options.records);
  int64_t done = 0;
  for (int64_t i = 0; i < options.files; ++i) {
    int64_t file = 0;
    Status status = db.AddNoteFile(NoteFileName(i), &file);
    if (!status.ok()) return status;
    status = generator->GenerateFile(
        RecordsOfFile(options, i), [&](const unsigned char* record) {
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

// Writes the note files of `options` as flat files into the folder
// options.target, which exists and is empty, and adds each path to
// *written once it is made. Stops at the first failure or caught signal.
Status GenerateFlat(const GenerateOptions& options, NoteGenerator* generator,
                    std::vector<std::string>* written) {
  Progress progress("generating", options.records);
  int64_t done = 0;
  for (int64_t i = 0; i < options.files; ++i) {
    const std::string path = options.target + "/" + NoteFileName(i);
    FlatFileWriter writer;
    Status status = writer.Create(path);
    if (!status.ok()) return status;
    written->push_back(path);
    status = generator->GenerateFile(
        RecordsOfFile(options, i), [&](const unsigned char* record) {
          if (CaughtSignal() != 0) {
            return Stopped(options.target, "nothing was written");
          }
          progress.Update(++done);
          return writer.Write(record);
        });
    if (status.ok()) status = writer.Close();
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

// Makes the new folder options.target (mode 0700: the files hold patient
// data) and fills it with flat files; on any failure, or SIGINT, SIGTERM or
// SIGHUP, removes what it made again.
Status GenerateFlatFolder(const GenerateOptions& options,
                          NoteGenerator* generator) {
  const std::string& folder = options.target;
  if (mkdir(folder.c_str(), 0700) != 0) {
    return Status::Failure(folder, DescribeError(errno));
  }
  InterruptionCatcher catcher;
  std::vector<std::string> written;
  const Status status = GenerateFlat(options, generator, &written);
  if (!status.ok()) {
    for (const std::string& path : written) unlink(path.c_str());
    rmdir(folder.c_str());
  }
  return status;
}

Status RunGenerate(const std::vector<std::string>& args) {
  GenerateOptions options;
  Status status = ParseOptions(args, &options);
  if (!status.ok()) return status;
  NoteGenerator generator(static_cast<uint64_t>(options.seed), options.shape);
  if (options.flat) {
    status = GenerateFlatFolder(options, &generator);
  } else {
    status = NoteDatabase::Update(
        options.target, NoteDatabase::Creation::kMustCreate,
        [&](NoteDatabase& db) { return Generate(options, &generator, db); });
  }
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
    "generate",
    "DB --records N [--files F] [--seed S] [--fix-percent P] [--order O] "
    "[--longest-note L] [--history-only] [--flat]",
    "make a large synthetic database for benchmarks",
    "Makes the note database DB (mode 0600; an existing file is refused) with\n"
    "N records shared out over F note files (default 4), about 40 percent of\n"
    "them of the six history types (--history-only: all of them), in notes of\n"
    "1 to L records (default 5, at most 50). About P percent (default 1, at\n"
    "most 40) of the history notes need the repair, however long their\n"
    "chains; no other note does. The same arguments give the same database;\n"
    "S is the seed (default 1).\n"
    "\n"
    "O is the order in which each note file's records are added, which is\n"
    "where the database lays them: key (the default), patient (patient by\n"
    "patient, as an export that walks patients writes them) or random (a\n"
    "shuffle drawn from S). Every order gives the same records.\n"
    "\n"
    "--flat makes DB a new folder (mode 0700) instead, and writes the note\n"
    "files into it as flat files synthetic-1.dat, synthetic-2.dat, ... of the\n"
    "same records in the same order, for notedb import. A failure or an\n"
    "interruption removes the folder again.\n"
    "\n"
    "On success it prints one line:\n"
    "generated N records in F note files; notes to repair: A past medical\n"
    "history, B social history, C family history\n",
    RunGenerate};

}  // namespace notedb
