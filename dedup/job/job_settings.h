#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dedup/key/line_comparison.h"
#include "runtime/text_encoding.h"

namespace zorvik::dedup {

// What a job reads and how, fixed before it starts: the window takes it from its fields and
// options, the command line from its arguments. The host keeps only the calls a running job
// makes on its surroundings (see JobHost).
struct JobSettings {
    // The input paths, file 1 first. An empty path is a field left unset: the merge and the
    // counting jobs other than common skip it; the jobs of two files need both.
    std::vector<std::string> inputs;

    // True when the path "-" names standard input (as an input) and standard output (as the
    // output), and an input or output that is a character device, FIFO or socket is read or
    // written as a stream, as on a command line; the window has no such streams and refuses
    // such inputs and outputs.
    bool standardStreams = false;
    // A private folder where the job may keep a copy of a stream it reads (standard input, a
    // FIFO) for a second reading, and the lines a second thread prepares in it; empty when there
    // is none.
    std::string scratchFolder;

    // How many bytes the job's reader and its writer each buffer. Tests choose few, so that
    // small inputs cross the buffers' ends as large ones do.
    std::size_t bufferBytes = kDefaultBufferBytes;
    static constexpr std::size_t kDefaultBufferBytes = std::size_t{1} << 20;

    // How every input is read; nullopt: each input's encoding is detected.
    std::optional<runtime::TextEncoding> inputEncoding;
    // The output's encoding; nullopt: file 1's, or that of the first input that is not ASCII.
    std::optional<runtime::TextEncoding> outputEncoding;
    // Lines compared by their folded form (see runtime::LineFold): width, letter case, invisible
    // and compatibility characters make no difference. The line written is the first as it
    // stood.
    bool fold = false;
    // What makes two lines the same (by default the whole line, trimmed, integers by value).
    LineComparison comparison;

    // Where every line that could have been written and was not goes, in reading order, as it
    // would have been written; committed with the output. Empty: nowhere.
    std::string removedPath;
    // Lines end in CR LF (the default), or in LF alone.
    enum class LineEnding { kCrLf, kLf };
    LineEnding lineEnding = LineEnding::kCrLf;

    // How many threads the hash engine and the job may use.
    unsigned threads = DefaultThreads();
    // With two threads, a file input's later half is read on the second (see SplitReading) when
    // it comes to at least this many bytes: a stretch that spills anyway (a large job's first
    // table is small), and long enough to pay for a thread and a set of spill files. Tests
    // choose fewer, so that small inputs split as large ones do.
    std::uint64_t splitBytes = kDefaultSplitBytes;
    static constexpr std::uint64_t kDefaultSplitBytes = std::uint64_t{32} << 20;
    // The machine's cores, at most two (the most the engines have been measured with).
    static unsigned DefaultThreads() noexcept {
        const unsigned cores = std::thread::hardware_concurrency();
        return cores == 0 ? 1 : cores < 2 ? cores : 2;
    }

    int InputCount() const noexcept { return static_cast<int>(inputs.size()); }
    // The path of field `field` (from 1); empty when there is no such field.
    const std::string& Input(int field) const noexcept {
        static const std::string kNone;
        return field >= 1 && field <= InputCount() ? inputs[static_cast<std::size_t>(field - 1)]
                                                   : kNone;
    }
};

}  // namespace zorvik::dedup
