#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/db/temp_folder.h"

extern char** environ;

namespace {

using zorvik::testing::TempFolder;

using zorvik::testing::ReadFile;
using zorvik::testing::WriteFile;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // ZORVIK_CLI names the program under test; by default it sits next to this one.
        const char* cli = std::getenv("ZORVIK_CLI");
        cli_ = cli != nullptr && *cli != '\0'
                   ? std::string(cli)
                   : (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                      "zorvik-dedup-cli")
                         .string();
        ASSERT_TRUE(std::filesystem::exists(cli_)) << cli_;
        std::filesystem::create_directory(tmp_.Path() / "tmp");
    }

    std::string File(const std::string& name) const { return files_.File(name); }

    // Runs the program with its own TMPDIR, standard output and error caught in files.
    Result Run(const std::vector<std::string>& arguments) {
        std::vector<char*> argv{cli_.data()};
        std::vector<std::string> args = arguments;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> env{"TMPDIR=" + (tmp_.Path() / "tmp").string()};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string outPath = tmp_.File("stdout");
        const std::string errPath = tmp_.File("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        Result result;
        const int spawned =
            posix_spawn(&pid, cli_.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) return result;
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        result.out = ReadFile(outPath);
        result.err = ReadFile(errPath);
        // The private work database is gone.
        EXPECT_TRUE(std::filesystem::is_empty(tmp_.Path() / "tmp"));
        return result;
    }

    std::string cli_;
    TempFolder files_;
    TempFolder tmp_;
};

TEST_F(CliTest, MergeAndSubtract) {
    WriteFile(File("1.txt"), "1\n2\n2\n3\n");
    WriteFile(File("2.txt"), "3\r\n4\r\n1\r\n5");

    Result merge = Run({"merge", File("1.txt"), File("2.txt"), "-o", File("merged.txt")});
    EXPECT_EQ(merge.status, 0) << merge.err;
    EXPECT_EQ(ReadFile(File("merged.txt")), "1\r\n2\r\n3\r\n4\r\n5\r\n");
    EXPECT_NE(merge.err.find("去重复完毕！"), std::string::npos) << merge.err;
    EXPECT_NE(merge.err.find("读入 8 行，写出 5 行"), std::string::npos) << merge.err;

    Result subtract = Run({"subtract", File("1.txt"), File("2.txt"), "-o", File("rest.txt")});
    EXPECT_EQ(subtract.status, 0) << subtract.err;
    EXPECT_EQ(ReadFile(File("rest.txt")), "4\r\n5\r\n");

    Result single = Run({"merge", "-o", File("single.txt"), File("1.txt")});
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(ReadFile(File("single.txt")), "1\r\n2\r\n3\r\n");
}

TEST_F(CliTest, FailuresExitWithOneAndLeaveNoOutput) {
    WriteFile(File("1.txt"), "1\n");
    WriteFile(File("out.txt"), "old");
    Result missing = Run({"merge", File("missing.txt"), "-o", File("out.txt")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("无法打开文件1：“" + File("missing.txt")), std::string::npos)
        << missing.err;
    EXPECT_EQ(missing.err.find("去重复完毕！"), std::string::npos);
    EXPECT_EQ(ReadFile(File("out.txt")), "old");

    Result unwritable = Run({"merge", File("1.txt"), "-o", File("none/out.txt")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("无法创建输出文件："), std::string::npos) << unwritable.err;
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"sort", "a", "-o", "b"},
        {"merge", "a"},
        {"merge", "a", "-o"},
        {"merge", "a", "b", "c", "-o", "d"},
        {"merge", "", "-o", "d"},
        {"subtract", "a", "-o", "d"},
        {"subtract", "a", "", "-o", "d"},
        {"merge", "a", "-x", "-o", "d"},
    };
    for (const auto& arguments : cases) {
        Result result = Run(arguments);
        EXPECT_EQ(result.status, 2) << ::testing::PrintToString(arguments);
        EXPECT_NE(result.err.find("用法"), std::string::npos);
    }
}

TEST_F(CliTest, HelpGoesToStandardOutput) {
    Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("zorvik-dedup-cli merge FILE1 [FILE2] -o OUT"), std::string::npos);
    EXPECT_NE(help.out.find("zorvik-dedup-cli subtract FILE1 FILE2 -o OUT"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
}

}  // namespace
