// zorvik-dedup-cli: the de-duplication jobs of the window program, from a command line.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "cli/cli_job_host.h"
#include "cli/cli_options.h"
#include "dedup/job/job_request.h"
#include "dedup/job/status_message.h"
#include "dedup/workdb/work_folder.h"

namespace {

using zorvik::cli::CliOptions;
using zorvik::dedup::JobOutcome;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kSynopsis =
    "用法：\n"
    "  zorvik-dedup-cli merge FILE... -o OUT [选项]\n"
    "      各文件的不同行，按文件顺序：先是 FILE1 的，再是后面各文件中尚未写出的\n"
    "  zorvik-dedup-cli subtract FILE1 FILE2 -o OUT [选项]\n"
    "      FILE2 中 FILE1 没有的不同行\n"
    "  zorvik-dedup-cli count FILE... -o OUT [选项]\n"
    "      各文件的不同行，按首次出现的顺序，每行写成“次数<TAB>行”\n"
    "  zorvik-dedup-cli repeated FILE... -o OUT [--at-least N] [选项]\n"
    "      在所有文件中出现至少 N 次（默认 2）的行，各写一次，按首次出现的顺序\n"
    "  zorvik-dedup-cli unique FILE... -o OUT [选项]\n"
    "      在所有文件中只出现一次的行，按顺序\n"
    "  zorvik-dedup-cli common FILE1 FILE2 -o OUT [选项]\n"
    "      FILE2 中 FILE1 也有的不同行，按 FILE2 的顺序\n";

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
    "  -q, --quiet          不显示结束时的统计\n"
    "  -h, --help           显示本说明\n"
    "  --version            显示版本\n"
    "\n"
    "例子：\n"
    "  zorvik-dedup-cli merge 一月.txt 二月.txt 三月.txt -o 合并.txt\n"
    "  zorvik-dedup-cli subtract 已发送.txt 新名单.txt -o 待发送.txt\n"
    "  cat 名单.txt | zorvik-dedup-cli merge - -o - --engine sqlite > 去重.txt\n"
    "  zorvik-dedup-cli count 访问.txt -o 访问次数.txt\n"
    "  zorvik-dedup-cli repeated 一月.txt 二月.txt --at-least 3 -o 常客.txt\n"
    "  zorvik-dedup-cli unique 名单.txt -o 只出现一次.txt\n"
    "  zorvik-dedup-cli common 已发送.txt 新名单.txt -o 已发送过的.txt\n"
    "\n"
    "进度显示在标准错误上（当它是终端时）。\n"
    "退出状态：0 完成，1 失败或中止，2 用法错误。\n";

void OnSignal(int) {
    zorvik::cli::CliJobHost::RequestStop();
}

// The first signal stops the job at its next line; a second one ends the program at once (a
// run blocked on a terminal's input, for one), and a later run removes what it left.
void CatchSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A write to a pipe whose reader went away fails with EPIPE instead of killing the program.
    ::signal(SIGPIPE, SIG_IGN);
}

void PrintSummary(const JobOutcome& outcome, const CliOptions& options) {
    const std::uint64_t read = outcome.counts.linesRead;
    if (outcome.end == JobOutcome::End::kDone) {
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
        std::fprintf(stderr, "读入 %" PRIu64 " 行，未写出文件\n", read);
    }
    const std::string keyless = zorvik::dedup::KeylessMessage(outcome.counts, options.Comparison());
    if (!keyless.empty()) std::fprintf(stderr, "%s\n", keyless.c_str());
    const std::string encodings = zorvik::dedup::EncodingsMessage(outcome.counts);
    if (!encodings.empty()) std::fprintf(stderr, "%s\n", encodings.c_str());
    if (!outcome.counts.textEnds.empty()) {
        std::fprintf(stderr, "%s\n", outcome.counts.textEnds.c_str());
    }
}

int RunJob(const CliOptions& options) {
    const zorvik::dedup::JobRequest request =
        options.Request(zorvik::dedup::WorkFolder::TemporaryParent());
    zorvik::cli::CliJobHost host(request.settings, options.Output(),
                                 !options.Quiet() && isatty(STDERR_FILENO) == 1, options.Quiet());
    const JobOutcome outcome = request.Run(host);
    // The job makes no call on its host once stopped: its end is told here.
    if (outcome.end == JobOutcome::End::kStopped) host.ShowEnd(outcome);
    // Standard output's reader went away: nothing more to say.
    if (!options.Quiet() && !zorvik::dedup::EndsSilently(outcome)) PrintSummary(outcome, options);
    // Unread bytes are told even to a quiet run: the user may not know the text ended early.
    if (options.Quiet() && !outcome.counts.textEnds.empty()) {
        std::fprintf(stderr, "%s\n", outcome.counts.textEnds.c_str());
    }
    return outcome.end == JobOutcome::End::kDone ? kExitDone : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    switch (options.Parse(argc, argv)) {
        case CliOptions::Action::kHelp:
            std::fputs(kSynopsis, stdout);
            std::fputs(kDetails, stdout);
            return kExitDone;
        case CliOptions::Action::kVersion:
            std::printf("zorvik-dedup-cli %s\n", ZORVIK_VERSION);
            return kExitDone;
        case CliOptions::Action::kUsageError:
            std::fprintf(stderr, "%s\n\n%s\n详见 zorvik-dedup-cli --help\n",
                         options.Problem().c_str(), kSynopsis);
            return kExitUsage;
        case CliOptions::Action::kRun:
            break;
    }
    CatchSignals();
    return RunJob(options);
}
