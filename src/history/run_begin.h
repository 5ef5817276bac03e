#pragma once
// A run's beginning in the history: the contents it keeps and the record that names them,
// written first and flushed together, once, before the run's first command.
//
// Flushes: each new content and the record, then the contents folder (only when this run put
// something in it, or a writer was cut short there), then the record's folder.

#include <memory>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "dos/host_handle.h"
#include "history/history_store.h"
#include "history/host_files.h"

namespace history {

class RunBegin {
 public:
  explicit RunBegin(const Store& store);
  ~RunBegin();  // removes the temporaries of contents that were never placed
  RunBegin(const RunBegin&) = delete;
  RunBegin& operator=(const RunBegin&) = delete;

  // Reads what `source` gives and returns its digest, or empty with `problem`. A content not
  // kept yet is written aside, unflushed, until write().
  std::string keep(dos::ByteSource& source, std::string& problem);
  // Makes every kept content durable, then the record naming them. False with `problem`.
  bool write(const RunRecord& record, std::string& problem);

 private:
  struct Pending {
    std::string digest;
    std::string temporary;
    dos::Handle handle;
  };
  bool placeContents(std::string& problem);
  const Store& store_;
  FileSizeSignalIgnored sizeLimitSaid_;  // for all its writes, set once
  std::unique_ptr<unsigned char[]> buffer_;
  std::vector<Pending> pending_;
};

}  // namespace history
