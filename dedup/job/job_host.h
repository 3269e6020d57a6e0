#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dedup/job/job_kind.h"
#include "runtime/text_encoding.h"

namespace zorvik::dedup {

struct JobOutcome;

// Counts a running job reports.
struct JobProgress {
    // Bytes of the readings: an input a counting job surely reads twice counts twice, so that
    // the fraction read moves once from 0 to 1 over both readings and never back.
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t linesRead = 0;
    std::uint64_t linesWritten = 0;
    // The lines set aside in the file of removed lines (JobSettings::removedPath).
    std::uint64_t linesRemoved = 0;
    // The lines that had no key the comparison names, compared by the whole line instead
    // (words: KeylessMessage).
    std::uint64_t keylessLines = 0;
    // The encodings read so far, each input's with its field, and the output's; none before the
    // job has begun (words for them: EncodingsMessage).
    std::vector<std::pair<int, runtime::TextEncoding>> inputEncodings;
    std::optional<runtime::TextEncoding> outputEncoding;
    // The inputs whose text a NUL or Ctrl-Z ended before their end, for the user: "文件2在第 3
    // 行后遇到 NUL（或 Ctrl-Z），其后 10 字节未读", one such sentence per input.
    std::string textEnds;
};

// What a running job asks of its surroundings; what it reads and how is its JobSettings. The
// window implements it with Qt (every call handed to the GUI thread and waited for), the command
// line with standard error. Texts shown to the user are UTF-8; paths are native file-system paths
// (bytes).
class JobHost {
  public:
    virtual ~JobHost() = default;

    // Runs the save dialog proposing `defaultName`; the chosen path, or nullopt when cancelled.
    virtual std::optional<std::string> AskOutputPath(std::string_view defaultName) = 0;
    // busy: disable the job's button and show kBusyCaption; otherwise restore it.
    virtual void SetJobButtonBusy(JobKind kind, bool busy) = 0;
    // The end of a job that was not cancelled or stopped: the host shows it in its words
    // (EndMessage) and returns when the user has seen it.
    virtual void ShowEnd(const JobOutcome& outcome) = 0;
    // Called now and then from the job's thread while it runs, and once at its end.
    virtual void ReportProgress(const JobProgress& progress) = 0;
    // True once the job should stop at its next line (the window is closing).
    virtual bool StopRequested() const = 0;
};

}  // namespace zorvik::dedup
