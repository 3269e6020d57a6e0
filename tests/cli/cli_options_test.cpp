/*
 * Checks how a command line turns into options: which action it asks for, what the getters return,
 * and the exact text of the problem when it is refused. A shared helper gives each argument list a
 * program name and a C-style argv, then passes it to a CliOptions object that the test owns and
 * queries afterwards. Most tests are tables whose rows get a new CliOptions each, so nothing
 * parsed for one row can leak into the next. Accepted lines are checked through the getters or
 * through the JobRequest built from them, and refused ones through Problem(). Nothing here runs a
 * job, so names such as "a" and "out" need not exist as files.
 */
#include "cli/cli_options.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik::cli {
namespace {

using Action = CliOptions::Action;
using Engine = CliOptions::Engine;
using runtime::TextEncoding;

// Fills the caller's `options`, so that a test can query the same object after the action is
// returned. `arguments` is a copy made for this call, and argv points into it. Both are gone on
// return, so the getters can be relied on afterwards only if CliOptions holds copies of the text.
CliOptions::Action Parse(CliOptions& options, std::vector<std::string> arguments) {
    // The program name has to go in before any c_str() is taken, because the insertion moves the
    // strings and would leave earlier pointers dangling. An empty list therefore reaches the
    // parser as one argument, which the usage table below expects to be reported as a missing
    // command.
    arguments.insert(arguments.begin(), "zorvik-dedup-cli");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    // argv ends with a null pointer, as main's does, but argc leaves it out. For {"merge", "a"}
    // argc is 3 and argv has 4 entries, which is why the count comes from `arguments` and not from
    // argv.
    argv.push_back(nullptr);
    return options.Parse(static_cast<int>(arguments.size()), argv.data());
}

// Argument vectors the way a shell hands them over, and what the command line makes of them.
TEST(CliOptionsTest, ReadsArgumentVectors) {
    // Rows fill these members by position, so a new member belongs at the end, with a default, or
    // the existing rows change their meaning.
    struct Case {
        std::vector<std::string> arguments;
        dedup::JobKind kind;
        std::vector<std::string> inputs;
        std::string output;
        // From here on the defaults are what the parser must yield when the option is absent, so a
        // row that stops after its output checks them too.
        Engine engine = Engine::kHash;
        std::size_t memoryMiB = 192;
        bool quiet = false;
        std::optional<TextEncoding> inputEncoding = std::nullopt;
        std::optional<TextEncoding> outputEncoding = std::nullopt;
        bool fold = false;
    };
    using dedup::JobKind;
    // The rows mix the spellings of an option: a value attached ("-oout"), after "=", or in the
    // next argument, and short options joined. In "-qo", "out", q is a flag and o takes the
    // following argument. The last row shows that "--" does not end the search for the job:
    // "merge" after it is still the job's name, and only "-a" becomes an input.
    const Case cases[] = {
        {{"merge", "a", "b", "-o", "out"}, JobKind::kMerge, {"a", "b"}, "out"},
        {{"subtract", "-oout", "a", "b"}, JobKind::kSubtract, {"a", "b"}, "out"},
        {{"merge", "a", "-qo", "out"}, JobKind::kMerge, {"a"}, "out", Engine::kHash, 192, true},
        {{"merge", "--engine=sqlite", "a", "--memory", "5", "-o", "-"},
         JobKind::kMerge,
         {"a"},
         "-",
         Engine::kSqlite,
         5},
        {{"--quiet", "--engine", "hash", "merge", "-", "-o", "o"},
         JobKind::kMerge,
         {"-"},
         "o",
         Engine::kHash,
         192,
         true},
        {{"merge", "--encoding=utf-8", "--output-encoding", "utf-16le", "a", "-o", "o"},
         JobKind::kMerge,
         {"a"},
         "o",
         Engine::kHash,
         192,
         false,
         TextEncoding::kUtf8,
         TextEncoding::kUtf16Le},
        {{"count", "a", "--fold", "-o", "o"},
         JobKind::kCount,
         {"a"},
         "o",
         Engine::kHash,
         192,
         false,
         std::nullopt,
         std::nullopt,
         true},
        // After "--" everything is a file, even what looks like an option.
        {{"merge", "-o", "o", "--", "-q", "--engine=x", "-"},
         JobKind::kMerge,
         {"-q", "--engine=x", "-"},
         "o"},
        {{"-o", "o", "--", "merge", "-a"}, JobKind::kMerge, {"-a"}, "o"},
    };
    for (const Case& c : cases) {
        const std::string name = ::testing::PrintToString(c.arguments);
        CliOptions options;
        // The getters are checked only once the line is accepted. A refused row ends the whole
        // test here, with the parser's message in the output, and the rows after it are not tried.
        ASSERT_EQ(Parse(options, c.arguments), Action::kRun) << name << ": " << options.Problem();
        EXPECT_EQ(options.Kind(), c.kind) << name;
        EXPECT_EQ(options.Inputs(), c.inputs) << name;
        EXPECT_EQ(options.Output(), c.output) << name;
        EXPECT_EQ(options.EngineKind(), c.engine) << name;
        // The option counts MiB while the getter returns bytes: 5 becomes 5 << 20 = 5242880, and
        // the default of 192 becomes 201326592.
        EXPECT_EQ(options.MemoryBudget(), c.memoryMiB << 20) << name;
        EXPECT_EQ(options.Quiet(), c.quiet) << name;
        // Where a row names no encoding the optional must be empty, so "not given" stays distinct
        // from every encoding that can be named.
        EXPECT_EQ(options.InputEncoding(), c.inputEncoding) << name;
        EXPECT_EQ(options.OutputEncoding(), c.outputEncoding) << name;
        EXPECT_EQ(options.Fold(), c.fold) << name;
    }
}

// The thread count: the machine's default unless given.
// The options of the comparison and of the output reach the job's request.
TEST(CliOptionsTest, ComparisonAndOutputOptions) {
    CliOptions options;
    // "\\t" is two characters on the command line, a backslash and a t, as a user would type them
    // in quotes. The parser has to turn them into the single tab expected below.
    ASSERT_EQ(Parse(options, {"merge", "a", "-k", "2,4-5", "-t", "\\t", "--csv", "-i", "--exact",
                              "--keep-last", "--removed", "r", "--line-ending=lf", "-o", "b"}),
              Action::kRun)
        << options.Problem();
    const dedup::JobRequest request = options.Request("work");
    const dedup::LineComparison& comparison = request.settings.comparison;
    EXPECT_EQ(comparison.by, dedup::LineComparison::By::kFields);
    // Columns count from 1 and both ends of a span belong to it. "2,4-5" gives {2, 2} for the
    // single column and {4, 5} for the range.
    EXPECT_EQ(comparison.fields, (std::vector<dedup::LineComparison::FieldSpan>{{2, 2}, {4, 5}}));
    EXPECT_EQ(comparison.separator, "\t");
    EXPECT_TRUE(comparison.csv && comparison.ignoreCase && comparison.exact);
    EXPECT_TRUE(request.keepLast);
    EXPECT_EQ(request.settings.removedPath, "r");
    EXPECT_EQ(request.settings.lineEnding, dedup::JobSettings::LineEnding::kLf);

    // The pattern needs an options object and a command line of its own, since -k and --key-regex
    // together are a usage error. This line also leaves out --keep-last and --removed, so it
    // checks that they are off by default.
    CliOptions pattern;
    ASSERT_EQ(Parse(pattern, {"subtract", "a", "b", "--key-regex", "id=(\\d+)", "-o", "c"}),
              Action::kRun);
    EXPECT_EQ(pattern.Request("work").settings.comparison.pattern, "id=(\\d+)");
    EXPECT_FALSE(pattern.Request("work").keepLast);
    EXPECT_TRUE(pattern.Request("work").settings.removedPath.empty());
}

TEST(CliOptionsTest, Threads) {
    // The first row asks DefaultThreads() for its expected value instead of a fixed number, so it
    // does not depend on the machine. 64 is the largest count accepted; the usage table below has
    // 65 and 0 refused.
    const std::pair<std::vector<std::string>, unsigned> cases[] = {
        {{"merge", "a", "-o", "b"}, dedup::JobSettings::DefaultThreads()},
        {{"merge", "a", "--threads", "1", "-o", "b"}, 1},
        {{"count", "--threads=64", "a", "-o", "b"}, 64},
    };
    for (const auto& [arguments, threads] : cases) {
        CliOptions options;
        ASSERT_EQ(Parse(options, arguments), Action::kRun) << options.Problem();
        EXPECT_EQ(options.Threads(), threads) << ::testing::PrintToString(arguments);
    }
    // The default stays at one or two threads on whatever machine runs the test, although
    // --threads accepts up to 64.
    EXPECT_GE(dedup::JobSettings::DefaultThreads(), 1u);
    EXPECT_LE(dedup::JobSettings::DefaultThreads(), 2u);
}

TEST(CliOptionsTest, CountingJobs) {
    using dedup::JobKind;
    // "common" gets two files because it is refused with one, while "unique" and "repeated" are
    // accepted with a single file.
    const std::pair<std::vector<std::string>, JobKind> jobs[] = {
        {{"count", "a", "b", "c", "-o", "o"}, JobKind::kCount},
        {{"unique", "a", "-o", "o"}, JobKind::kUnique},
        {{"common", "a", "b", "-o", "o"}, JobKind::kCommon},
        {{"repeated", "a", "-o", "o"}, JobKind::kRepeated},
    };
    for (const auto& [arguments, kind] : jobs) {
        CliOptions options;
        ASSERT_EQ(Parse(options, arguments), Action::kRun) << options.Problem();
        EXPECT_EQ(options.Kind(), kind);
        // The threshold reads 2 for every job in the table, not just for "repeated", the one job
        // that accepts --at-least.
        EXPECT_EQ(options.AtLeast(), 2u);
    }
    CliOptions options;
    // The option comes before the job's name here. Whether --at-least is allowed depends on the
    // job, so that check has to wait until the name has been read.
    ASSERT_EQ(Parse(options, {"--at-least=3", "repeated", "a", "-o", "o"}), Action::kRun);
    EXPECT_EQ(options.AtLeast(), 3u);
}

TEST(CliOptionsTest, HelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::string problem;  // for a usage error
    };
    // Help wins over an error that follows it: "-h" before "--bogus" yields kHelp. An unknown
    // option is reported alone, without its value or its neighbours, so "--out=x.txt" is named
    // "--out" and "-qx" is named "-x". Numbers must be numbers to the last character, which is why
    // "12x" and "2x" fail. Rules that tie an option to a job, an engine or another option have
    // rows as well, such as --top with --sort first.
    const Case cases[] = {
        {{"--help"}, Action::kHelp, ""},
        {{"merge", "a", "-h", "--bogus"}, Action::kHelp, ""},
        {{"subtract", "--version"}, Action::kVersion, ""},
        {{}, Action::kUsageError, "缺少命令。"},
        {{"-q"}, Action::kUsageError, "缺少命令。"},
        {{"sort", "a", "-o", "b"}, Action::kUsageError, "未知命令：sort"},
        {{"--bogus", "merge", "a", "-o", "b"}, Action::kUsageError, "未知选项：--bogus"},
        {{"merge", "a", "-x", "-o", "b"}, Action::kUsageError, "未知选项：-x"},
        {{"merge", "a", "-qx", "-o", "b"}, Action::kUsageError, "未知选项：-x"},
        // No abbreviations: --out is no short way to write --output-encoding.
        {{"merge", "a", "--out=x.txt"}, Action::kUsageError, "未知选项：--out"},
        {{"merge", "a", "--quiet=yes", "-o", "b"}, Action::kUsageError, "选项 --quiet 不带参数。"},
        {{"merge", "a", "-o"}, Action::kUsageError, "-o 后缺少参数。"},
        {{"merge", "a", "-o", "b", "--engine"}, Action::kUsageError, "--engine 后缺少参数。"},
        {{"merge", "a", "-o", "b", "-o", "c"}, Action::kUsageError, "输出文件只能指定一次。"},
        {{"merge", "a"}, Action::kUsageError, "请用 -o 指定输出文件。"},
        {{"merge", "-o", "b"}, Action::kUsageError, "请设置文件1路径！"},
        {{"merge", "", "-o", "b"}, Action::kUsageError, "请设置文件路径！"},
        {{"count", "a", "-o", "b", "--engine=sqlite"},
         Action::kUsageError,
         "count 只能用 hash 引擎：sqlite 引擎只做 merge 和 subtract。"},
        {{"common", "a", "-o", "b"}, Action::kUsageError, "common 至少需要两个文件。"},
        {{"unique", "-o", "b"}, Action::kUsageError, "请设置文件1路径！"},
        {{"merge", "a", "-o", "b", "--at-least", "3"},
         Action::kUsageError,
         "--at-least 只用于 repeated。"},
        {{"repeated", "a", "-o", "b", "--at-least=0"},
         Action::kUsageError,
         "--at-least 需要一个正整数：0"},
        {{"repeated", "a", "-o", "b", "--at-least", "2x"},
         Action::kUsageError,
         "--at-least 需要一个正整数：2x"},
        {{"subtract", "a", "-o", "b"}, Action::kUsageError, "subtract 至少需要两个文件。"},
        {{"merge", "a", "--sort", "count", "-o", "b"},
         Action::kUsageError,
         "--sort 只用于 count。"},
        {{"unique", "a", "--top", "3", "-o", "b"}, Action::kUsageError, "--top 只用于 count。"},
        {{"count", "a", "--sort", "size", "-o", "b"},
         Action::kUsageError,
         "未知排序：size（可选 count 或 first）"},
        {{"count", "a", "--top", "0", "-o", "b"}, Action::kUsageError, "--top 需要一个正整数：0"},
        {{"count", "a", "--top", "3", "--sort=first", "-o", "b"},
         Action::kUsageError,
         "--top 写出最常见的行，按次数排序，不能与 --sort first 同用。"},
        {{"merge", "a", "--each", "-o", "b"},
         Action::kUsageError,
         "--each 的输出写在各文件旁（或 --output-dir、--in-place），不用 -o。"},
        {{"subtract", "a", "b", "--each"},
         Action::kUsageError,
         "subtract 不能与 --each 同用：它需要多个文件一起。"},
        {{"merge", "a", "--in-place", "-o", "b"},
         Action::kUsageError,
         "--in-place 只用于 --each。"},
        {{"merge", "a", "--each", "--in-place", "--output-dir", "d"},
         Action::kUsageError,
         "--in-place 与 --output-dir 只能选一个。"},
        {{"merge", "a", "-", "--each"}, Action::kUsageError, "--each 不读标准输入（-）。"},
        {{"merge", "-", "a", "-", "-o", "b"}, Action::kUsageError, "标准输入（-）只能读一次。"},
        {{"merge", "a", "--engine", "btree", "-o", "b"},
         Action::kUsageError,
         "未知引擎：btree（可选 hash 或 sqlite）"},
        {{"merge", "a", "--memory=12x", "-o", "b"},
         Action::kUsageError,
         "--memory 需要一个正整数（MiB）：12x"},
        {{"merge", "a", "--memory", "0", "-o", "b"},
         Action::kUsageError,
         "--memory 需要一个正整数（MiB）：0"},
        {{"merge", "a", "--threads", "0", "-o", "b"},
         Action::kUsageError,
         "--threads 需要 1 到 64 之间的整数：0"},
        {{"merge", "a", "--threads=65", "-o", "b"},
         Action::kUsageError,
         "--threads 需要 1 到 64 之间的整数：65"},
        {{"merge", "a", "--threads=2x", "-o", "b"},
         Action::kUsageError,
         "--threads 需要 1 到 64 之间的整数：2x"},
        {{"merge", "a", "--encoding=ascii", "-o", "b"},
         Action::kUsageError,
         "未知编码：ascii（可选 auto、gbk、utf-8、utf-16le 或 utf-16be）"},
        {{"merge", "a", "-k", "0", "-o", "b"},
         Action::kUsageError,
         "-k 需要从 1 起的列号，如 2、2,4 或 2-3：0"},
        {{"merge", "a", "--key=3-2", "-o", "b"},
         Action::kUsageError,
         "-k 需要从 1 起的列号，如 2、2,4 或 2-3：3-2"},
        {{"merge", "a", "-k", "2", "-t", ",;", "-o", "b"},
         Action::kUsageError,
         "-t 需要一个字符（制表符写作 \\t）：,;"},
        {{"merge", "a", "-t", ",", "-o", "b"}, Action::kUsageError, "-t 和 --csv 只与 -k 一起用。"},
        {{"merge", "a", "--csv", "-o", "b"}, Action::kUsageError, "-t 和 --csv 只与 -k 一起用。"},
        {{"merge", "a", "-k", "2", "--key-regex", "x", "-o", "b"},
         Action::kUsageError,
         "-k 与 --key-regex 只能选一个。"},
        {{"merge", "a", "--key-regex", "(x", "-o", "b"},
         Action::kUsageError,
         "正则表达式无效：missing ): (x。"},
        {{"merge", "a", "--key-regex=", "-o", "b"}, Action::kUsageError, "正则表达式为空。"},
        {{"count", "a", "--keep-last", "-o", "b"},
         Action::kUsageError,
         "--keep-last 只用于 merge：count 没有“保留最后一次出现”。"},
        {{"merge", "a", "--keep-last", "--engine=sqlite", "-o", "b"},
         Action::kUsageError,
         "--keep-last 只能用 hash 引擎：它像 count 一样先数完所有行。"},
        {{"count", "a", "--removed", "r", "-o", "b"},
         Action::kUsageError,
         "--removed 不用于 count：count 写出每一种行，没有删除的行。"},
        {{"merge", "a", "--removed", "b", "-o", "b"},
         Action::kUsageError,
         "--removed 的文件不能与输出文件相同。"},
        {{"merge", "a", "--line-ending", "cr", "-o", "b"},
         Action::kUsageError,
         "未知行尾：cr（可选 crlf 或 lf）"},
    };
    for (const Case& c : cases) {
        const std::string name = ::testing::PrintToString(c.arguments);
        CliOptions options;
        // Both checks are EXPECT, so one wrong row does not hide the others.
        EXPECT_EQ(Parse(options, c.arguments), c.action) << name;
        // The whole message is compared, so a change of wording in the parser needs the same
        // change in the table. For help and version the problem must be empty.
        EXPECT_EQ(options.Problem(), c.problem) << name;
    }
}

}  // namespace
}  // namespace zorvik::cli
