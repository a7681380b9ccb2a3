// The outcome of a step of a notedb command. Steps return it up to main,
// which alone turns it into a message on stderr and an exit status.
#ifndef TOOLS_NOTEDB_STATUS_H_
#define TOOLS_NOTEDB_STATUS_H_

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace notedb {

class Status {
 public:
  enum class Kind {
    kOk,
    kUsage,    // the command line is wrong: exit status 2
    kFailure,  // the command could not be done: exit status 1, or 2 for
               // the commands that report findings
    kFound,    // a command that looks for something found it: exit status 1
  };

  static Status Ok() { return Status(Kind::kOk, ""); }

  // `problem` says what is wrong with the command line; main prints it with
  // the usage.
  static Status Usage(std::string problem) {
    return Status(Kind::kUsage, std::move(problem));
  }

  // `subject` is the file the failure is about (a database, an input or an
  // output file); main prints "notedb: subject: reason".
  static Status Failure(const std::string& subject, const std::string& reason) {
    return Status(Kind::kFailure, subject + ": " + reason);
  }

  // The search of `subject` found what `finding` says.
  static Status Found(const std::string& subject, const std::string& finding) {
    return Status(Kind::kFound, subject + ": " + finding);
  }

  bool ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  Status(Kind kind, std::string message)
      : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

// The reason for a failed system call with `error` as errno, worded for
// people: a full disk says so.
inline std::string DescribeError(int error) {
  if (error == ENOSPC || error == EDQUOT) return "the disk is full";
  return std::strerror(error);
}

}  // namespace notedb

#endif  // TOOLS_NOTEDB_STATUS_H_
