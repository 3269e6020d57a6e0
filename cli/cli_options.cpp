/*
 * Turns argv into checked settings and those into job requests. Parse walks the arguments, fills
 * the fields and refuses values that are wrong by themselves; Check runs last and judges
 * combinations, since options may stand before or after the command and each other. Both stop at
 * the first problem through UsageError, which keeps the text for the caller. Request copies the
 * fields into a job's description, and Batch wraps such a description for the file-by-file run, so
 * both expect a Parse that ended in kRun.
 */
#include "cli/cli_options.h"

#include <getopt.h>
#include <unistd.h>

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "dedup/engine/hash_engine.h"
#include "dedup/job/status_message.h"

namespace zorvik::cli {
namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20;
// More threads than this would each get too small a share of the memory budget to help.
constexpr unsigned kMostThreads = 64;

// A whole, positive number of MiB that fits in memory sizes; 0 for anything else.
std::size_t ParseMebibytes(std::string_view text) {
    // from_chars skips no spaces and takes no sign for an unsigned type, and the test of `stop`
    // refuses trailing text: "192" gives 201326592 bytes, "192M" and "+192" give 0.
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return 0;
    // Tested by division because the product itself could wrap round to a small, valid-looking
    // size. With a 64-bit size_t the largest number accepted is 17592186044415.
    if (value > std::numeric_limits<std::size_t>::max() / kMebibyte) return 0;
    return static_cast<std::size_t>(value) * kMebibyte;
}

// What an input names when it is a stream (a FIFO, character device or socket, after links;
// "-": standard input), which can be read only once: the same one named twice would leave the
// second reading nothing, or wait forever for a FIFO's second writer. Nothing for a regular file,
// which is read from its start each time, or for a name that leads nowhere yet. Two device nodes
// of one device are one stream.
std::optional<std::pair<dev_t, ino_t>> StreamIdentity(const std::string& input) {
    struct stat info {};
    const int result = input == "-" ? ::fstat(STDIN_FILENO, &info) : ::stat(input.c_str(), &info);
    if (result != 0) return std::nullopt;
    // The device number alone identifies it, so the inode's place is filled with 0; the inode of
    // the node would make two nodes of one device look different. Naming /dev/null twice therefore
    // counts as one stream named twice.
    if (S_ISCHR(info.st_mode)) return std::pair<dev_t, ino_t>(info.st_rdev, 0);
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        return std::pair(info.st_dev, info.st_ino);
    }
    return std::nullopt;
}

}  // namespace

// Gives back the action so that a caller can record the problem and leave in one statement.
CliOptions::Action CliOptions::UsageError(std::string problem) {
    problem_ = std::move(problem);
    return Action::kUsageError;
}

// Takes options and operands from getopt_long in the order they stand, then the operands after
// "--", and ends in Check. -h and --version return as soon as they are met: with `--help
// --nonsense` the help wins, with `--nonsense --help` the usage error does. Neither needs a
// command, because that test comes after the loop.
CliOptions::Action CliOptions::Parse(int argc, const char* const* argv) {
    // The budget and thread count get their real defaults here; the initial values in the class, 0
    // and 1, hold only until Parse runs.
    memoryBudget_ = dedup::HashEngine::kDefaultMemoryBudget;
    threads_ = dedup::JobSettings::DefaultThreads();
    // Values of the long options that have no short form.
    enum : int {
        // Starting at 256 keeps these codes clear of the letters and signs that short options
        // return as character values.
        kVersion = 256,
        kEngine,
        kMemory,
        kThreads,
        kEncoding,
        kOutputEncoding,
        kAtLeast,
        kFold,
        kCsv,
        kKeyRegex,
        kExact,
        kKeepLast,
        kRemoved,
        kLineEnding,
        kSort,
        kTop,
        kEach,
        kOutputDir,
        kInPlace
    };
    // A long option with a short form returns that form's letter, so both spellings reach the same
    // case below. The null third member makes getopt_long return the code instead of storing it,
    // and the entry of zeros ends the table.
    static const option kLongOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {"quiet", no_argument, nullptr, 'q'},
        {"engine", required_argument, nullptr, kEngine},
        {"memory", required_argument, nullptr, kMemory},
        {"threads", required_argument, nullptr, kThreads},
        {"encoding", required_argument, nullptr, kEncoding},
        {"output-encoding", required_argument, nullptr, kOutputEncoding},
        {"at-least", required_argument, nullptr, kAtLeast},
        {"fold", no_argument, nullptr, kFold},
        {"key", required_argument, nullptr, 'k'},
        {"separator", required_argument, nullptr, 't'},
        {"csv", no_argument, nullptr, kCsv},
        {"key-regex", required_argument, nullptr, kKeyRegex},
        {"exact", no_argument, nullptr, kExact},
        {"ignore-case", no_argument, nullptr, 'i'},
        {"keep-last", no_argument, nullptr, kKeepLast},
        {"removed", required_argument, nullptr, kRemoved},
        {"line-ending", required_argument, nullptr, kLineEnding},
        {"sort", required_argument, nullptr, kSort},
        {"top", required_argument, nullptr, kTop},
        {"each", no_argument, nullptr, kEach},
        {"output-dir", required_argument, nullptr, kOutputDir},
        {"in-place", no_argument, nullptr, kInPlace},
        {nullptr, 0, nullptr, 0},
    };
    // "-": operands come back in order as the argument of option 1, wherever they stand and
    // whatever POSIXLY_CORRECT says; ":": a missing argument is told apart from an unknown
    // option. getopt's own messages are off: ours name the option in the house's words.
    static constexpr const char* kShortOptions = "-:hqio:k:t:";
    // getopt_long's signature lacks the const. The leading "-" of the short options also means
    // that getopt does not reorder the elements.
    char* const* arguments = const_cast<char* const*>(argv);
    opterr = 0;
    optind = 0;  // glibc starts afresh: Parse may run more than once in a process
    bool haveCommand = false;
    // The first operand is the command, the later ones are inputs: `-q merge a.txt b.txt` gives
    // the command merge and two inputs. False means that the problem is already recorded and Parse
    // has to return kUsageError.
    auto operand = [&](std::string_view text) -> bool {
        if (haveCommand) {
            inputs_.emplace_back(text);
            return true;
        }
        haveCommand = true;
        command_ = text;
        const dedup::JobKindInfo* kind = dedup::KindNamed(text);
        if (kind == nullptr) {
            UsageError("未知命令：" + std::string(text));
            return false;
        }
        kind_ = kind->kind;
        return true;
    };

    while (true) {
        // The element the next option starts in: a long option always starts its own.
        const int at = optind == 0 ? 1 : optind;
        int index = -1;
        const int code = getopt_long(argc, arguments, kShortOptions, kLongOptions, &index);
        if (code == -1) break;
        const std::string_view element = at < argc ? argv[at] : "";
        const bool isLong = element.starts_with("--");
        // Without "=" find gives npos and the whole element is the name; "--engine=sqlite" gives
        // "--engine".
        const std::string_view longName = element.substr(0, element.find('='));
        // Only whole option names: an abbreviation such as --out would silently be another
        // option than the one meant.
        if (index >= 0 && longName.substr(2) != kLongOptions[index].name) {
            return UsageError("未知选项：" + std::string(longName));
        }
        switch (code) {
            case 1:
                if (!operand(optarg)) return Action::kUsageError;
                break;
            case 'h':
                return Action::kHelp;
            case kVersion:
                return Action::kVersion;
            case 'q':
                quiet_ = true;
                break;
            case kFold:
                fold_ = true;
                break;
            case 'k': {
                // `by` remembers which of the two ways was chosen, so the clash is found here or
                // under --key-regex, whichever option comes second. A repeated -k is no clash: its
                // columns replace the earlier ones.
                if (comparison_.by == dedup::LineComparison::By::kPattern) {
                    return UsageError("-k 与 --key-regex 只能选一个。");
                }
                auto fields = dedup::LineComparison::ParseFields(optarg);
                if (!fields) {
                    return UsageError("-k 需要从 1 起的列号，如 2、2,4 或 2-3：" +
                                      std::string(optarg));
                }
                comparison_.by = dedup::LineComparison::By::kFields;
                comparison_.fields = std::move(*fields);
                break;
            }
            case 't': {
                auto separator = dedup::LineComparison::ParseSeparator(optarg);
                if (!separator) {
                    return UsageError("-t 需要一个字符（制表符写作 \\t）：" + std::string(optarg));
                }
                comparison_.separator = std::move(*separator);
                // Recorded apart from the value so that Check can refuse -t without -k whatever
                // the character is.
                separatorGiven_ = true;
                break;
            }
            case kCsv:
                comparison_.csv = true;
                break;
            case kKeyRegex:
                if (comparison_.by == dedup::LineComparison::By::kFields) {
                    return UsageError("-k 与 --key-regex 只能选一个。");
                }
                comparison_.by = dedup::LineComparison::By::kPattern;
                comparison_.pattern = optarg;
                break;
            case kExact:
                comparison_.exact = true;
                break;
            case 'i':
                comparison_.ignoreCase = true;
                break;
            case kKeepLast:
                keepLast_ = true;
                break;
            case kRemoved:
                removed_ = optarg;
                // An empty name has to be refused here, because an empty removed_ means that the
                // option was not given.
                if (removed_.empty()) return UsageError("--removed 需要一个文件名。");
                break;
            case kLineEnding: {
                const std::string_view value = optarg;
                if (value == "crlf") {
                    crlf_ = true;
                } else if (value == "lf") {
                    crlf_ = false;
                } else {
                    return UsageError("未知行尾：" + std::string(value) + "（可选 crlf 或 lf）");
                }
                break;
            }
            case 'o':
                // An empty path passes at this point but still sets haveOutput_; Check refuses it
                // when it looks for the output.
                if (haveOutput_) return UsageError("输出文件只能指定一次。");
                output_ = optarg;
                haveOutput_ = true;
                break;
            case kEngine: {
                const std::string_view value = optarg;
                if (value == "hash") {
                    engine_ = Engine::kHash;
                } else if (value == "sqlite") {
                    engine_ = Engine::kSqlite;
                } else {
                    return UsageError("未知引擎：" + std::string(value) +
                                      "（可选 hash 或 sqlite）");
                }
                break;
            }
            case kEncoding: {
                const std::string_view value = optarg;
                inputEncoding_ = runtime::ParseEncodingName(value);
                // An empty result is right for auto and wrong for any other word, so the word
                // itself has to be looked at.
                if (!inputEncoding_ && value != "auto") {
                    return UsageError("未知编码：" + std::string(value) +
                                      "（可选 auto、gbk、utf-8、utf-16le 或 utf-16be）");
                }
                break;
            }
            case kOutputEncoding: {
                const std::string_view value = optarg;
                outputEncoding_ = runtime::ParseEncodingName(value);
                // There is no auto here: the value stays empty only when the option is not given,
                // which leaves the choice to the job.
                if (!outputEncoding_) {
                    return UsageError("未知输出编码：" + std::string(value) +
                                      "（可选 gbk、utf-8、utf-16le 或 utf-16be）");
                }
                break;
            }
            case kAtLeast: {
                const std::string_view value = optarg;
                const char* end = value.data() + value.size();
                // Writes straight into the field, so a refused value may already have changed it:
                // "3x" stores 3 and is refused because `stop` stands before the x. That does no
                // harm as the parse ends there. 0 parses well and needs its own test; 1 is
                // accepted.
                const auto [stop, error] = std::from_chars(value.data(), end, atLeast_);
                if (value.empty() || error != std::errc() || stop != end || atLeast_ == 0) {
                    return UsageError("--at-least 需要一个正整数：" + std::string(value));
                }
                atLeastGiven_ = true;
                break;
            }
            case kSort: {
                const std::string_view value = optarg;
                if (value != "count" && value != "first") {
                    return UsageError("未知排序：" + std::string(value) +
                                      "（可选 count 或 first）");
                }
                sortByCount_ = value == "count";
                // Needed beside sortByCount_, whose false could mean either --sort first or no
                // --sort at all.
                sortGiven_ = true;
                break;
            }
            case kTop: {
                const std::string_view value = optarg;
                const char* end = value.data() + value.size();
                const auto [stop, error] = std::from_chars(value.data(), end, top_);
                // 0 is refused because top_ uses it for "no limit"; a non-zero top_ thus also
                // tells that --top was given.
                if (value.empty() || error != std::errc() || stop != end || top_ == 0) {
                    return UsageError("--top 需要一个正整数：" + std::string(value));
                }
                break;
            }
            case kEach:
                each_ = true;
                break;
            case kOutputDir:
                // A non-empty outputDir_ doubles as the sign that the option was given, so an
                // empty name cannot be let through: it would look like no option.
                if (!outputDir_.empty() || std::string_view(optarg).empty()) {
                    return UsageError("--output-dir 需要一个文件夹，且只能指定一次。");
                }
                outputDir_ = optarg;
                break;
            case kInPlace:
                inPlace_ = true;
                break;
            case kMemory:
                memoryBudget_ = ParseMebibytes(optarg);
                // ParseMebibytes answers 0 for text, overflow and a plain 0 alike, so one test and
                // one message cover them.
                if (memoryBudget_ == 0) {
                    return UsageError("--memory 需要一个正整数（MiB）：" + std::string(optarg));
                }
                break;
            case kThreads: {
                const std::string_view value = optarg;
                const char* end = value.data() + value.size();
                const auto [stop, error] = std::from_chars(value.data(), end, threads_);
                // The type is unsigned, so "-1" fails to parse instead of becoming a huge count; 1
                // and 64 are the ends of the accepted range.
                if (value.empty() || error != std::errc() || stop != end || threads_ == 0 ||
                    threads_ > kMostThreads) {
                    return UsageError("--threads 需要 1 到 " + std::to_string(kMostThreads) +
                                      " 之间的整数：" + std::string(value));
                }
                break;
            }
            case ':':
                // For a short option optopt holds the letter, so a final -o is named "-o". A long
                // option without a short form has a code such as 194 there, hence the name taken
                // from the element.
                return UsageError(
                    (isLong ? std::string(longName) : "-" + std::string(1, char(optopt))) +
                    " 后缺少参数。");
            default:
                // An argument given to a long option that takes none: optopt names the option.
                if (isLong && optopt != 0) {
                    return UsageError("选项 " + std::string(longName) + " 不带参数。");
                }
                return UsageError("未知选项：" + (isLong ? std::string(longName)
                                                         : "-" + std::string(1, char(optopt))));
        }
    }
    // What follows "--" is operands only.
    for (int i = optind; i < argc; ++i) {
        if (!operand(argv[i])) return Action::kUsageError;
    }
    if (!haveCommand) return UsageError("缺少命令。");
    return Check();
}

// The first failing test is the one told, and later tests lean on earlier ones: where removed_ is
// compared with output_, a non-empty removed_ means no --each, and so an output path that is
// present and not empty. Tests of the words alone come first; the ones that look at the file
// system come last.
CliOptions::Action CliOptions::Check() {
    using dedup::JobKind;
    const dedup::JobKindInfo& kind = dedup::InfoOf(kind_);
    if (!each_ && (inPlace_ || !outputDir_.empty())) {
        return UsageError(std::string(inPlace_ ? "--in-place" : "--output-dir") +
                          " 只用于 --each。");
    }
    if (each_) {
        if (!kind.PerFile())
            return UsageError(command_ + " 不能与 --each 同用：它需要多个文件一起。");
        if (haveOutput_) {
            return UsageError(
                "--each 的输出写在各文件旁（或 --output-dir、--in-place），不用 -o。");
        }
        if (inPlace_ && !outputDir_.empty()) {
            return UsageError("--in-place 与 --output-dir 只能选一个。");
        }
        for (const std::string& input : inputs_) {
            if (input == "-") return UsageError("--each 不读标准输入（-）。");
        }
        if (!removed_.empty()) return UsageError("--removed 不能与 --each 同用。");
    } else if (!haveOutput_ || output_.empty()) {
        return UsageError("请用 -o 指定输出文件。");
    }
    if (kind.keepsLast) {
        if (inputs_.size() < 2) return UsageError(command_ + " 至少需要两个文件。");
    } else if (inputs_.empty()) {
        return UsageError("请设置文件1路径！");
    }
    if (kind.counting && engine_ == Engine::kSqlite) {
        return UsageError(command_ + " 只能用 hash 引擎：sqlite 引擎只做 merge 和 subtract。");
    }
    if (atLeastGiven_ && kind_ != JobKind::kRepeated) {
        return UsageError("--at-least 只用于 repeated。");
    }
    // --sort needs its own flag here, since `--sort first` leaves sortByCount_ as it is by
    // default.
    if ((sortGiven_ || top_ != 0) && kind_ != JobKind::kCount) {
        return UsageError(std::string(top_ != 0 ? "--top" : "--sort") + " 只用于 count。");
    }
    // --top already implies the order by count, so `--top 5 --sort count` passes and only an
    // explicit `--sort first` contradicts it.
    if (top_ != 0 && sortGiven_ && !sortByCount_) {
        return UsageError("--top 写出最常见的行，按次数排序，不能与 --sort first 同用。");
    }
    if ((separatorGiven_ || comparison_.csv) &&
        comparison_.by != dedup::LineComparison::By::kFields) {
        return UsageError("-t 和 --csv 只与 -k 一起用。");
    }
    if (const std::string problem = dedup::ComparisonProblem(comparison_); !problem.empty()) {
        return UsageError(problem + "。");
    }
    if (keepLast_ && kind_ != JobKind::kMerge) {
        return UsageError("--keep-last 只用于 merge：" + command_ + " 没有“保留最后一次出现”。");
    }
    if (keepLast_ && engine_ == Engine::kSqlite) {
        return UsageError("--keep-last 只能用 hash 引擎：它像 count 一样先数完所有行。");
    }
    if (!removed_.empty() && kind_ == JobKind::kCount) {
        return UsageError("--removed 不用于 count：count 写出每一种行，没有删除的行。");
    }
    // Two "-" are left to the next test, which has a message of its own for them.
    if (!removed_.empty() && removed_ != "-" && removed_ == output_) {
        return UsageError("--removed 的文件不能与输出文件相同。");
    }
    if (removed_ == "-" && output_ == "-") {
        return UsageError("--removed 与输出不能都是标准输出。");
    }
    // Counted before the streams are compared, because StreamIdentity says nothing when standard
    // input is a regular file, and a second "-" would still go on from where the first one
    // stopped.
    int standardInputs = 0;
    for (const std::string& input : inputs_) {
        if (input.empty()) return UsageError("请设置文件路径！");
        if (input == "-") ++standardInputs;
    }
    if (standardInputs > 1) return UsageError("标准输入（-）只能读一次。");
    // One entry per input, empty ones included, so that an index here is also the index in inputs_
    // and the message can number the files from 1.
    std::vector<std::optional<std::pair<dev_t, ino_t>>> streams;
    for (const std::string& input : inputs_) streams.push_back(StreamIdentity(input));
    for (std::size_t later = 1; later < streams.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            // The emptiness test is needed because two empty optionals compare equal: without it
            // any two regular files would count as one stream. With a pipe on standard input,
            // `merge a.txt /dev/stdin -` stops at later 2 and earlier 1, and names files 2 and 3.
            if (!streams[later] || streams[earlier] != streams[later]) continue;
            const auto named = [&](std::size_t i) {
                return "文件" + std::to_string(i + 1) + "（" + inputs_[i] + "）";
            };
            return UsageError(named(earlier) + "与" + named(later) + "是同一个流，只能读一次。");
        }
    }
    return Action::kRun;
}

// Expects options that passed Check: it has ruled out --in-place together with --output-dir, so
// the order of the tests below decides nothing. With neither of them the outputs go beside the
// inputs, and the folder passed on is empty.
dedup::BatchJob CliOptions::Batch(std::string workParent) const {
    using Place = dedup::BatchJob::Place;
    const Place place = inPlace_             ? Place::kInPlace
                        : outputDir_.empty() ? Place::kBeside
                                             : Place::kFolder;
    return dedup::BatchJob(Request(std::move(workParent)), place, outputDir_);
}

// Copies the fields instead of moving them, so it can be called again. The output path is not part
// of the request: whoever runs the job gives it to the host, which hands it over when the job
// asks.
dedup::JobRequest CliOptions::Request(std::string workParent) const {
    dedup::JobRequest request;
    request.kind = kind_;
    request.settings.inputs = inputs_;
    request.settings.standardStreams = true;
    request.settings.inputEncoding = inputEncoding_;
    request.settings.outputEncoding = outputEncoding_;
    request.settings.fold = fold_;
    request.settings.comparison = comparison_;
    request.settings.removedPath = removed_;
    request.settings.lineEnding =
        crlf_ ? dedup::JobSettings::LineEnding::kCrLf : dedup::JobSettings::LineEnding::kLf;
    request.keepLast = keepLast_;
    request.settings.threads = threads_;
    request.engine = engine_ == Engine::kSqlite ? dedup::JobRequest::Engine::kSqlite
                                                : dedup::JobRequest::Engine::kHash;
    request.memoryBudget = memoryBudget_;
    request.atLeast = atLeast_;
    // The same rule as SortByCount(): `--top 10` alone asks for the order by count, and without
    // this the limit would apply to lines in another order.
    request.sortByCount = sortByCount_ || top_ != 0;
    request.top = top_;
    request.workParent = std::move(workParent);
    return request;
}

}  // namespace zorvik::cli
