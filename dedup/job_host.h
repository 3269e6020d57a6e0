#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::dedup {

enum class JobKind { kMerge, kSubtract };

// Counts a running job reports; bytes are of the input files together.
struct JobProgress {
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t linesRead = 0;
    std::uint64_t linesWritten = 0;
};

// What a job needs from its surroundings. The window implements it with Qt (every call handed
// to the GUI thread and waited for), the command line with its arguments and standard error.
// Texts shown to the user are UTF-8; paths are native file-system paths (bytes).
class JobHost {
  public:
    virtual ~JobHost() = default;

    // How many input paths the job has: fields 1 .. InputCount(). The window has two; the
    // merge job reads every field after the first only when it is set.
    virtual int InputCount() const { return 2; }
    // Current text of path field `field` (from 1).
    virtual std::string ReadPathField(int field) = 0;
    // Runs the save dialog proposing `defaultName`; the chosen path, or nullopt when cancelled.
    virtual std::optional<std::string> AskOutputPath(std::string_view defaultName) = 0;
    // busy: disable the job's button and show "正在去重复中。。。"; otherwise restore it.
    virtual void SetJobButtonBusy(JobKind kind, bool busy) = 0;
    // A message box (title "提示", information icon); returns when the user has confirmed it.
    virtual void ShowMessage(std::string_view text) = 0;
    // Called now and then from the job's thread while it runs, and once at its end.
    virtual void ReportProgress(const JobProgress& progress) = 0;
    // True once the job should stop at its next line (the window is closing).
    virtual bool StopRequested() const = 0;

    // True when the path "-" names standard input (as an input) and standard output (as the
    // output), as on a command line; the window has no such streams.
    virtual bool StandardStreams() const { return false; }
    // A private folder where the job may keep a copy of standard input for an engine's second
    // reading; empty when the host has none.
    virtual std::string ScratchFolder() const { return {}; }
};

}  // namespace zorvik::dedup
