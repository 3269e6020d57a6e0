// zorvik-dedup-cli: the de-duplication jobs of the window program, from a command line.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_job_host.h"
#include "cli/cli_options.h"
#include "dedup/job/batch_job.h"
#include "dedup/job/job_request.h"
#include "dedup/job/status_message.h"
#include "dedup/workdb/work_folder.h"

namespace {

using zorvik::cli::CliOptions;
using zorvik::dedup::JobOutcome;

// The help text below states these numbers to users, so a change here has to be made there too.
constexpr int kExitDone = 0;
// Also the status of a stopped job, and of an --each run in which at least one file was not done.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Kept apart from the details because a usage error prints this part alone, while --help prints
// both. The two texts reach the output through fputs or as an argument of "%s", never as a format,
// so a percent sign in them would need no doubling.
constexpr const char* kSynopsis =
    "用法：\n"
    "  zorvik-dedup-cli merge FILE... -o OUT [选项]\n"
    "      各文件的不同行，按文件顺序：先是 FILE1 的，再是后面各文件中尚未写出的\n"
    "  zorvik-dedup-cli subtract FILE... -o OUT [选项]\n"
    "      最后一个文件中前面各文件都没有的不同行，按它的顺序（两个文件：FILE2 中 FILE1\n"
    "      没有的行）\n"
    "  zorvik-dedup-cli count FILE... -o OUT [--sort count] [--top N] [选项]\n"
    "      各文件的不同行，按首次出现的顺序，每行写成“次数<TAB>行”；--sort count 按次数\n"
    "      从多到少，次数相同的按首次出现的顺序；--top N 只写最常见的 N 行\n"
    "  zorvik-dedup-cli repeated FILE... -o OUT [--at-least N] [选项]\n"
    "      在所有文件中出现至少 N 次（默认 2）的行，各写一次，按首次出现的顺序\n"
    "  zorvik-dedup-cli unique FILE... -o OUT [选项]\n"
    "      在所有文件中只出现一次的行，按顺序\n"
    "  zorvik-dedup-cli common FILE... -o OUT [选项]\n"
    "      最后一个文件中前面每个文件都有的不同行，按它的顺序\n"
    "  zorvik-dedup-cli merge|count|repeated|unique --each FILE... [--output-dir DIR |\n"
    "                   --in-place] [选项]\n"
    "      每个文件单独做一次，输出写在它旁边的 NAME.去重复.EXT\n";

// Several numbers here repeat values set in code and have to follow them: the thread limit of 64
// is kMostThreads, the default of 2 for --at-least is the initial value of atLeast_, and the exit
// states are the constants above.
constexpr const char* kDetails =
    "\n"
    "每行去掉首尾空格（只去半角空格与全角空格，制表符等控制字符留在行中），跳过空行；\n"
    "输出行以 CR LF 结尾。SQLite 读作同一个整数的行算作重复，一起计数，写出先出现的那种\n"
    "写法。规则是 SQLite 的：十进制数，前后可有空白（制表符等 ASCII 空白也算），可带正负号、\n"
    "小数点、指数，是 64 位整数或恰好等于整数的实数，所以 007、+7、7.0、70e-1、<TAB>7 都是 7；\n"
    "数字后面跟着空白的行按实数读（12345678901234567<TAB> 舍入为 12345678901234568）。\n"
    "NUL 或 Ctrl-Z 字节结束一个\n"
    "文件的文本，其后还有字节时结束时会说明（文件N在第 M 行后遇到 NUL（或 Ctrl-Z），\n"
    "其后 K 字节未读）。count、repeated、unique、\n"
    "common 要读完所有行才能决定写哪些，所以每个文件都读两遍（标准输入先存一份副本），\n"
    "只用 hash 引擎，同样守内存预算。\n"
    "文件名 - 表示标准输入（至多一次），-o - 表示标准输出。\n"
    "选项可以写在任何位置，命令名前后都可；短选项可以连写（-qo OUT、-oOUT），长选项的\n"
    "参数也可写成 --engine=sqlite；-- 之后的参数都是文件名。\n"
    "\n"
    "选项：\n"
    "  -o OUT               输出文件；成功后才替换原文件，失败时原文件不变。设备、命名管道、\n"
    "                       套接字像标准输出一样直接写入（-o /dev/null、-o >(gzip > x.gz)）\n"
    "  --engine hash|sqlite 判断重复行的引擎，默认 hash：\n"
    "                         hash    在进程内用散列表，内存不够时分区写到临时文件夹，\n"
    "                                 最快；\n"
    "                         sqlite  用临时文件夹中的 SQLite 工作数据库，与窗口程序相同；\n"
    "                                 一行最长 1000000000 字节（SQLite 的上限），更长的行\n"
    "                                 使任务失败，并指出文件和行号。\n"
    "                       两种引擎的输出逐字节相同。\n"
    "  --memory MiB         hash 引擎的内存预算，默认 192\n"
    "  --threads N          hash 引擎可用的线程数（1 到 64），默认为本机核数，最多 2；\n"
    "                       输入小时只用一个。线程数不影响输出\n"
    "  --at-least N         repeated：至少出现 N 次（正整数，默认 2）\n"
    "  --sort count|first   count：按次数从多到少（count），或按首次出现的顺序（first，\n"
    "                       默认）。排序守内存预算，超出时分段写到临时文件夹再归并\n"
    "  --top N              count：只写最常见的 N 行（按次数排序）\n"
    "  --each               每个文件各做一次任务（merge、count、repeated、unique），输出写到\n"
    "                       文件旁的 NAME.去重复.EXT；一个文件失败不影响其他文件，结束时\n"
    "                       说明完成几个并列出每个失败的文件，有失败时退出状态为 1\n"
    "  --output-dir DIR     --each：输出写到文件夹 DIR 中（文件名同上）\n"
    "  --in-place           --each：输出替换原文件；新文件完整写好后才替换，失败时原文件不变\n"
    "  --encoding auto|gbk|utf-8|utf-16le|utf-16be\n"
    "                       各输入文件的编码，默认 auto：文件开头有字节顺序标记（BOM）\n"
    "                       的按标记读（UTF-8、UTF-16LE、UTF-16BE）；没有标记而前 64 字节\n"
    "                       的奇数位（偶数位）大多是 NUL 的按 UTF-16LE（UTF-16BE）读；\n"
    "                       否则从第一个非 ASCII 字节起向后看 4 KiB（或到文件尾），是合法\n"
    "                       的 UTF-8 就按 UTF-8 读，否则按 GBK（GB18030）读。\n"
    "                       gbk：每个文件都按 GBK 读，BOM 也算内容。\n"
    "  --output-encoding gbk|utf-8|utf-16le|utf-16be\n"
    "                       输出的编码，默认同文件1（文件1全是 ASCII 时，同第一个非 ASCII\n"
    "                       的文件；UTF-16 的则输出 UTF-8）。文件1有 BOM 时输出也有，\n"
    "                       UTF-16 输出总有，GBK 输出总没有（GBK 没有 BOM）。\n"
    "                       其他编码的行先转换再比较。GBK 按 GB18030-2022\n"
    "                       读写：GBK 没有的字符写成四字节形式，每个字符只有一种写法；\n"
    "                       无法转换的行使任务失败，并指出文件和行号。\n"
    "  --fold               按折叠后的形式比较行（Unicode NFKC 大小写折叠）：全角与半角\n"
    "                       （１３８ 与 138、ＡＢＣ 与 abc）、大小写、零宽空格等不可见字符、\n"
    "                       ①、ﬁ 之类的兼容字符都不再区分，折叠后的数字也按整数规则比较\n"
    "                       （００７ 与 7）。写出先出现的那一行，原样不变。简体与繁体、\n"
    "                       平假名与片假名、标点的不同写法（如 “” 与 \"\"）仍算不同的行。\n"
    "  -k, --key 列         按所选的列比较行，写出的仍是整行：2、2,4、2-3（从 1 数起）。\n"
    "                       每列像整行一样去首尾空格、按整数规则、--fold 时折叠；默认在连续\n"
    "                       空格（半角与全角）处分列。列数不够的行不会因此被删：它们彼此按\n"
    "                       整行的字节比较，从不与有这些列的行相同，统计中说明有几行\n"
    "  -t, --separator 字符 与 -k 一起用：分隔符，一个字符，如 , 或 \\t（制表符）或全角的 ，\n"
    "  --csv                与 -k 一起用：按 CSV（RFC 4180）读列，引号中可含分隔符，\"\" 是一个\n"
    "                       引号；分隔符默认为逗号；一行总是一条记录\n"
    "  --key-regex 正则     按 RE2 正则第一处匹配的第一个捕获组（没有组时按整个匹配）比较行；\n"
    "                       不论文件编码，正则看到的都是 Unicode 文字（\\p{Han} 是汉字，\\w、\\d\n"
    "                       只含 ASCII）。没有匹配的行像 -k 一样按整行比较\n"
    "  --exact              按原样比较：首尾空格算数，空行也是一行（写出一次），数字按文字\n"
    "                       比较（007 与 7 不同）；行尾与 NUL、Ctrl-Z 的规则不变\n"
    "  -i, --ignore-case    不区分大小写（Unicode 完全折叠：Straße 与 STRASSE 相同），\n"
    "                       区分全角与半角（这点与 --fold 不同）\n"
    "  --keep-last          merge：每种行写最后一次出现的那一行，放在它最后出现的位置；\n"
    "                       每个文件读两遍，只用 hash 引擎\n"
    "  --removed 文件       把本可写出却没写出的行按读入顺序另存到文件（merge 的后来重复行，\n"
    "                       subtract、common 去掉的文件2的行，unique 中重复行的每次出现，\n"
    "                       repeated 没写出的行）；任务成功时才生成。不用于 count\n"
    "  --line-ending crlf|lf 输出行尾，默认 CR LF\n"
    "  -q, --quiet          不显示结束时的统计\n"
    "  -h, --help           显示本说明\n"
    "  --version            显示版本\n"
    "\n"
    "例子：\n"
    "  zorvik-dedup-cli merge 一月.txt 二月.txt 三月.txt -o 合并.txt\n"
    "  zorvik-dedup-cli subtract 已发送.txt 新名单.txt -o 待发送.txt\n"
    "  cat 名单.txt | zorvik-dedup-cli merge - -o - --engine sqlite > 去重.txt\n"
    "  zorvik-dedup-cli subtract 退订.txt 已发送.txt 新名单.txt -o 待发送.txt\n"
    "  zorvik-dedup-cli count 访问.txt -o 访问次数.txt\n"
    "  zorvik-dedup-cli count 访问.txt --sort count -o 访问排行.txt\n"
    "  zorvik-dedup-cli count 访问.txt --top 10 -o -\n"
    "  zorvik-dedup-cli merge --each 名单/*.txt --output-dir 去重后\n"
    "  zorvik-dedup-cli merge --each --in-place 名单/*.txt\n"
    "  zorvik-dedup-cli repeated 一月.txt 二月.txt --at-least 3 -o 常客.txt\n"
    "  zorvik-dedup-cli unique 名单.txt -o 只出现一次.txt\n"
    "  zorvik-dedup-cli common 已发送.txt 新名单.txt -o 已发送过的.txt\n"
    "  zorvik-dedup-cli common 一月.txt 二月.txt 三月.txt -o 每月都有.txt\n"
    "  zorvik-dedup-cli merge 通讯录.csv -k 2 --csv -o 按电话.csv --removed 删掉的.csv\n"
    "  zorvik-dedup-cli merge 名单.txt -k 2 -t ， -i -o 去重.txt\n"
    "  zorvik-dedup-cli merge 邮编.txt --exact --line-ending lf -o 不同的邮编.txt\n"
    "  zorvik-dedup-cli merge 日志.txt --key-regex 'user=(\\d+)' --keep-last -o 最后一条.txt\n"
    "\n"
    "进度显示在标准错误上（当它是终端时）。\n"
    "退出状态：0 完成，1 失败或中止，2 用法错误。\n";

// Does nothing but set the flag: it may interrupt the program in the middle of printing or
// allocating, where doing the same again could deadlock. The job learns of it when it asks its
// host's StopRequested.
void OnSignal(int) {
    zorvik::cli::CliJobHost::RequestStop();
}

// The first signal stops the job at its next line; a second one ends the program at once (a
// run blocked on a terminal's input, for one), and a later run removes what it left.
void CatchSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // Puts the default action back as the handler is entered, for that signal alone: a second
    // SIGINT ends the program, while a SIGTERM after one SIGINT still runs the handler and sets
    // the flag again.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // SIGHUP is among them so that closing the terminal also asks for an orderly stop.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A write to a pipe whose reader went away fails with EPIPE instead of killing the program.
    ::signal(SIGPIPE, SIG_IGN);
}

// Tells the figures of one finished job, whatever its end, and leaves the question of --quiet to
// its callers. They call it once the job has returned, so the counts are final. The end message
// itself is the host's affair; for a stopped job both callers have it shown before they come here.
void PrintSummary(const JobOutcome& outcome, const CliOptions& options) {
    const std::uint64_t read = outcome.counts.linesRead;
    if (outcome.end == JobOutcome::End::kDone) {
        // The line is put together in pieces and ended below: with --removed, 10 lines read and 7
        // written may read “读入 10 行，写出 7 行，另存被删除的 3 行”.
        std::fprintf(stderr, "读入 %" PRIu64 " 行，写出 %" PRIu64 " 行", read,
                     outcome.counts.linesWritten);
        if (options.Removed()) {
            std::fprintf(stderr, "，另存被删除的 %" PRIu64 " 行", outcome.counts.linesRemoved);
        }
        std::fputc('\n', stderr);
    } else if (outcome.streamed) {
        // Lines that went out before the failure are gone down the pipe already.
        std::fprintf(stderr, "读入 %" PRIu64 " 行，输出不完整\n", read);
    } else {
        // Not done and not streamed: the output would have appeared only at the end, so there is
        // no file and no count of written lines to give.
        std::fprintf(stderr, "读入 %" PRIu64 " 行，未写出文件\n", read);
    }
    // An empty text from this helper or the next means there is nothing to tell, and no blank line
    // is printed for it.
    const std::string keyless = zorvik::dedup::KeylessMessage(outcome.counts, options.Comparison());
    if (!keyless.empty()) std::fprintf(stderr, "%s\n", keyless.c_str());
    const std::string encodings = zorvik::dedup::EncodingsMessage(outcome.counts);
    if (!encodings.empty()) std::fprintf(stderr, "%s\n", encodings.c_str());
    // A warning at the end has told them.
    if (!outcome.counts.textEnds.empty() && !zorvik::dedup::EndIsWarning(outcome)) {
        std::fprintf(stderr, "%s\n", outcome.counts.textEnds.c_str());
    }
}

// Runs the single job that the options describe and turns its end into the exit status. The host
// is made from the request's own settings, so the inputs it looks at to judge the progress line
// are the ones the job will read.
int RunJob(const CliOptions& options) {
    const zorvik::dedup::JobRequest request =
        options.Request(zorvik::dedup::WorkFolder::TemporaryParent());
    // Progress needs both a run that is not quiet and a terminal on standard error: in a log file
    // the line that rewrites itself would pile up as control characters.
    zorvik::cli::CliJobHost host(request.settings, options.Output(),
                                 !options.Quiet() && isatty(STDERR_FILENO) == 1, options.Quiet());
    const JobOutcome outcome = request.Run(host);
    // The job makes no call on its host once stopped: its end is told here.
    if (outcome.end == JobOutcome::End::kStopped) host.ShowEnd(outcome);
    // Standard output's reader went away: nothing more to say.
    if (!options.Quiet() && !zorvik::dedup::EndsSilently(outcome)) PrintSummary(outcome, options);
    // Unread bytes are told even to a quiet run: the user may not know the text ended early.
    if (options.Quiet() && !outcome.counts.textEnds.empty() &&
        !zorvik::dedup::EndIsWarning(outcome)) {
        // PrintSummary prints the same text in a run that is not quiet; the two conditions exclude
        // each other, so it appears once at most.
        std::fprintf(stderr, "%s\n", outcome.counts.textEnds.c_str());
    }
    return outcome.end == JobOutcome::End::kDone ? kExitDone : kExitFailed;
}

// Every input a job of its own: one file's failure does not stop the others; the end says how
// many were done and names each failure.
int RunEach(const CliOptions& options) {
    using zorvik::dedup::BatchJob;
    // Holds the shared settings and the rule for where outputs go; the inputs are handed over
    // separately in Run below.
    const BatchJob batch = options.Batch(zorvik::dedup::WorkFolder::TemporaryParent());
    // Called by the batch for a file's job, with the output path the batch chose. Each call makes
    // a new host, so the progress line and the question whether the size is known start afresh,
    // while the stop flag is shared: a signal during one file is seen by the hosts of later ones
    // as well.
    const auto runOne = [&options](const zorvik::dedup::JobRequest& request,
                                   const std::string& output) {
        if (!options.Quiet()) {
            // Inputs are numbered from 1 in this call, so this names the job's own file and not a
            // second one.
            std::fprintf(stderr, "“%s” → “%s”\n", request.settings.Input(1).c_str(),
                         output.c_str());
        }
        zorvik::cli::CliJobHost host(request.settings, output,
                                     !options.Quiet() && isatty(STDERR_FILENO) == 1,
                                     options.Quiet());
        const JobOutcome outcome = request.Run(host);
        if (outcome.end == JobOutcome::End::kStopped) host.ShowEnd(outcome);
        if (!options.Quiet()) PrintSummary(outcome, options);
        if (options.Quiet() && !outcome.counts.textEnds.empty()) {
            std::fprintf(stderr, "%s\n", outcome.counts.textEnds.c_str());
        }
        // The batch gets the outcome back, and the report after the loop is built from what it
        // collected.
        return outcome;
    };
    // Has an entry for each file that was run; files the batch did not get to have none, so the
    // list can be shorter than the inputs.
    const std::vector<BatchJob::FileEnd> ends = batch.Run(options.Inputs(), runOne);
    const int done = BatchJob::DoneCount(ends);
    // Everything run but not done counts as failed, a stopped file included. With 5 inputs, 3
    // entries and 2 of them done, failed is 1 and notRun is 2.
    const int failed = static_cast<int>(ends.size()) - done;
    const int notRun = static_cast<int>(options.Inputs().size() - ends.size());
    // A quiet run says nothing when every file was done, but still speaks up when one failed or
    // was not run.
    if (!options.Quiet() || failed > 0 || notRun > 0) {
        std::fprintf(stderr, "%s\n", zorvik::dedup::BatchEndMessage(done, failed, notRun).c_str());
    }
    // Names the files that were run and not done, in the order of the list; those not run show up
    // only in the count above.
    for (const BatchJob::FileEnd& end : ends) {
        if (end.outcome.end == JobOutcome::End::kDone) continue;
        std::fprintf(stderr, "  %s\n",
                     zorvik::dedup::BatchFileMessage(end.input, end.outcome).c_str());
    }
    // Files that were not run spoil the status too, so a script cannot take an interrupted batch
    // for a complete one.
    return failed == 0 && notRun == 0 ? kExitDone : kExitFailed;
}

}  // namespace

// Parses first and leaves at once for help, version and usage errors; only kRun goes on to the
// jobs. Help goes to standard output, where it can be piped to a pager, and usage errors go to
// standard error, away from whatever reads the program's output.
int main(int argc, char** argv) {
    CliOptions options;
    switch (options.Parse(argc, argv)) {
        case CliOptions::Action::kHelp:
            std::fputs(kSynopsis, stdout);
            std::fputs(kDetails, stdout);
            return kExitDone;
        case CliOptions::Action::kVersion:
            // ZORVIK_VERSION has to expand to a string, as the format takes it with %s.
            std::printf("zorvik-dedup-cli %s\n", ZORVIK_VERSION);
            return kExitDone;
        case CliOptions::Action::kUsageError:
            // The problem comes first and the short synopsis after it, so that the reason is not
            // buried under the full help.
            std::fprintf(stderr, "%s\n\n%s\n详见 zorvik-dedup-cli --help\n",
                         options.Problem().c_str(), kSynopsis);
            return kExitUsage;
        case CliOptions::Action::kRun:
            break;
    }
    // Has to come before the job starts, or a signal would end the program at once instead of
    // asking the job to stop, and a closed output pipe would kill it with SIGPIPE.
    CatchSignals();
    return options.Each() ? RunEach(options) : RunJob(options);
}
