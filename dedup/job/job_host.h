#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/text_encoding.h"

namespace zorvik::dedup {

struct JobOutcome;

// merge and subtract decide each line as it comes; the other four count every line first.
enum class JobKind { kMerge, kSubtract, kCount, kRepeated, kUnique, kCommon };

// Counts a running job reports.
struct JobProgress {
    // Bytes of the readings: an input a counting job surely reads twice counts twice, so that
    // the fraction read moves once from 0 to 1 over both readings and never back.
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t linesRead = 0;
    std::uint64_t linesWritten = 0;
    // The encodings read so far, each input's with its field, and the output's; none before the
    // job has begun (words for them: EncodingsMessage).
    std::vector<std::pair<int, runtime::TextEncoding>> inputEncodings;
    std::optional<runtime::TextEncoding> outputEncoding;
    // The inputs whose text a NUL or Ctrl-Z ended before their end, for the user: "文件2在第 3
    // 行后遇到 NUL（或 Ctrl-Z），其后 10 字节未读", one such sentence per input.
    std::string textEnds;
    // Those of them with more bytes unread than read, which were likely no text of the encoding
    // read, or no text at all: "文件2“/a/b.txt”", joined by "、" (words for the end:
    // EndMessage).
    std::string mostlyUnread;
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
    // busy: disable the job's button and show kBusyCaption; otherwise restore it.
    virtual void SetJobButtonBusy(JobKind kind, bool busy) = 0;
    // The end of a job that was not cancelled or stopped: the host shows it in its words
    // (EndMessage) and returns when the user has seen it.
    virtual void ShowEnd(const JobOutcome& outcome) = 0;
    // Called now and then from the job's thread while it runs, and once at its end.
    virtual void ReportProgress(const JobProgress& progress) = 0;
    // True once the job should stop at its next line (the window is closing).
    virtual bool StopRequested() const = 0;

    // True when the path "-" names standard input (as an input) and standard output (as the
    // output), and an input or output that is a character device, FIFO or socket is read or
    // written as a stream, as on a command line; the window has no such streams and refuses
    // such inputs and outputs.
    virtual bool StandardStreams() const { return false; }
    // A private folder where the job may keep a copy of a stream it reads (standard input, a
    // FIFO) for an engine's second reading; empty when the host has none.
    virtual std::string ScratchFolder() const { return {}; }
    // How many bytes the job's reader and its writer each buffer. Tests choose few, so that
    // small inputs cross the buffers' ends as large ones do.
    virtual std::size_t BufferBytes() const { return kDefaultBufferBytes; }
    static constexpr std::size_t kDefaultBufferBytes = std::size_t{1} << 20;

    // How every input is read; nullopt: each input's encoding is detected.
    virtual std::optional<runtime::TextEncoding> InputEncoding() const { return std::nullopt; }
    // The output's encoding; nullopt: file 1's, or that of the first input that is not ASCII.
    virtual std::optional<runtime::TextEncoding> OutputEncoding() const { return std::nullopt; }
    // True when lines are compared by their folded form (see runtime::LineFold): width, letter
    // case, invisible and compatibility characters make no difference. The line written is the
    // first as it stood.
    virtual bool Fold() const { return false; }

    // How many threads the hash engine may use for the job.
    virtual unsigned Threads() const { return DefaultThreads(); }
    // The machine's cores, at most two (the most the engines have been measured with).
    static unsigned DefaultThreads() noexcept {
        const unsigned cores = std::thread::hardware_concurrency();
        return cores == 0 ? 1 : cores < 2 ? cores : 2;
    }
};

}  // namespace zorvik::dedup
