#include "cli/cli_options.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "dedup/hash_engine.h"

namespace zorvik::cli {
namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// A whole, positive number of MiB that fits in memory sizes; 0 for anything else.
std::size_t ParseMebibytes(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return 0;
    if (value > std::numeric_limits<std::size_t>::max() / kMebibyte) return 0;
    return static_cast<std::size_t>(value) * kMebibyte;
}

}  // namespace

CliOptions::Action CliOptions::UsageError(std::string problem) {
    problem_ = std::move(problem);
    return Action::kUsageError;
}

CliOptions::Action CliOptions::Parse(int argc, const char* const* argv) {
    memoryBudget_ = dedup::HashEngine::kDefaultMemoryBudget;
    if (argc < 2) return UsageError("缺少命令。");
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h") return Action::kHelp;
    if (command == "--version") return Action::kVersion;
    if (command == "merge") {
        kind_ = dedup::JobKind::kMerge;
    } else if (command == "subtract") {
        kind_ = dedup::JobKind::kSubtract;
    } else {
        return UsageError("未知命令：" + std::string(command));
    }

    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            inputs_.emplace_back(argument);
            continue;
        }
        // "--engine=X" and "--engine X" alike.
        std::string_view name = argument;
        std::string_view value;
        bool inlineValue = false;
        if (const std::size_t equals = argument.find('=');
            argument.starts_with("--") && equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            inlineValue = true;
        }
        const bool takesValue = name == "-o" || name == "--engine" || name == "--memory" ||
                                name == "--encoding" || name == "--output-encoding";
        if (takesValue && !inlineValue) {
            if (i + 1 >= argc) return UsageError(std::string(name) + " 后缺少参数。");
            value = argv[++i];
        } else if (!takesValue && inlineValue) {
            return UsageError("选项 " + std::string(name) + " 不带参数。");
        }

        if (name == "--") {
            optionsEnded = true;
        } else if (name == "-h" || name == "--help") {
            return Action::kHelp;
        } else if (name == "--version") {
            return Action::kVersion;
        } else if (name == "-q" || name == "--quiet") {
            quiet_ = true;
        } else if (name == "-o") {
            if (haveOutput_) return UsageError("输出文件只能指定一次。");
            output_ = value;
            haveOutput_ = true;
        } else if (name == "--engine") {
            if (value == "hash") {
                engine_ = Engine::kHash;
            } else if (value == "sqlite") {
                engine_ = Engine::kSqlite;
            } else {
                return UsageError("未知引擎：" + std::string(value) + "（可选 hash 或 sqlite）");
            }
        } else if (name == "--encoding") {
            inputEncoding_ = runtime::ParseEncodingName(value);
            if (!inputEncoding_ && value != "auto") {
                return UsageError("未知编码：" + std::string(value) +
                                  "（可选 auto、gbk、utf-8、utf-16le 或 utf-16be）");
            }
        } else if (name == "--output-encoding") {
            outputEncoding_ = runtime::ParseEncodingName(value);
            if (!outputEncoding_) {
                return UsageError("未知输出编码：" + std::string(value) +
                                  "（可选 gbk、utf-8、utf-16le 或 utf-16be）");
            }
        } else if (name == "--memory") {
            memoryBudget_ = ParseMebibytes(value);
            if (memoryBudget_ == 0) {
                return UsageError("--memory 需要一个正整数（MiB）：" + std::string(value));
            }
        } else {
            return UsageError("未知选项：" + std::string(argument));
        }
    }
    return Check();
}

CliOptions::Action CliOptions::Check() {
    if (!haveOutput_ || output_.empty()) return UsageError("请用 -o 指定输出文件。");
    if (kind_ == dedup::JobKind::kMerge) {
        if (inputs_.empty()) return UsageError("请设置文件1路径！");
    } else if (inputs_.size() != 2) {
        return UsageError("subtract 需要两个文件。");
    }
    int standardInputs = 0;
    for (const std::string& input : inputs_) {
        if (input.empty()) return UsageError("请设置文件路径！");
        if (input == "-") ++standardInputs;
    }
    if (standardInputs > 1) return UsageError("标准输入（-）只能读一次。");
    return Action::kRun;
}

}  // namespace zorvik::cli
