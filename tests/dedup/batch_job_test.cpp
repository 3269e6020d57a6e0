// Files one by one: each output's name and place, the loop that goes on past a failure and ends
// at a stop, and a batch never writing over a file of its own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dedup/job/batch_job.h"
#include "tests/dedup/job_test_support.h"

namespace zorvik::dedup {
namespace {

using testing::FakeHost;
using testing::ReadFile;
using testing::WriteFile;
using End = JobOutcome::End;
using Place = BatchJob::Place;

TEST(BatchJobTest, OutputNames) {
    struct Case {
        Place place;
        const char* input;
        const char* output;
    };
    // The mark goes before the last dot of the file's own name, so a.b.csv becomes a.b.去重复.csv. A
    // dot in a folder's name or at the start of the file's name begins no extension, and there the
    // mark goes at the end.
    const Case cases[] = {
        {Place::kBeside, "/d/list.txt", "/d/list.去重复.txt"},
        {Place::kBeside, "list.txt", "list.去重复.txt"},
        {Place::kBeside, "/d/a.b.csv", "/d/a.b.去重复.csv"},
        {Place::kBeside, "/d/名单", "/d/名单.去重复"},
        {Place::kBeside, "/d/.hidden", "/d/.hidden.去重复"},
        {Place::kBeside, "/d.x/name", "/d.x/name.去重复"},
        {Place::kFolder, "/d/list.txt", "/out/list.去重复.txt"},
        {Place::kInPlace, "/d/list.txt", "/d/list.txt"},
    };
    for (const Case& c : cases) {
        // Every case is given /out, so the rows also show that only kFolder uses it.
        EXPECT_EQ(BatchJob(JobRequest{}, c.place, "/out").OutputOf(c.input), c.output) << c.input;
    }
}

class BatchRunTest : public ::testing::Test {
  protected:
    std::string File(const std::string& name) const { return folder_.File(name); }

    // Runs the batch's files through JobRequest::Run, as the window and the command line do;
    // file `stopAt` (from 0) is stopped at its first line.
    std::vector<BatchJob::FileEnd> Run(const BatchJob& batch,
                                       const std::vector<std::string>& inputs, int stopAt = -1) {
        // Counts the calls of the lambda, so it matches an input's index only while every earlier
        // input has reached the lambda.
        int file = 0;
        return batch.Run(inputs, [&](const JobRequest& request, const std::string& output) {
            // A new host for each file, so that a stop set for one does not carry over to the
            // next.
            FakeHost host;
            host.outputPath = output;
            // The default of -1 equals no count, so nothing is stopped.
            if (file++ == stopAt) host.stopAfterCalls = 1;
            return request.Run(host);
        });
    }

    JobRequest Request(JobKind kind) const {
        JobRequest request;
        request.kind = kind;
        // A folder apart from the inputs and outputs, so that working files cannot mix with the
        // names the tests check.
        request.workParent = work_.Path().string();
        return request;
    }

    zorvik::testing::TempFolder folder_;
    zorvik::testing::TempFolder work_;
};

TEST_F(BatchRunTest, FailureDoesNotStopTheOthersInPlace) {
    WriteFile(File("a.txt"), "1\n1\n2\n");
    WriteFile(File("b.txt"), "x\nx\n");
    const BatchJob batch(Request(JobKind::kCount), Place::kInPlace);
    // The missing file stands in the middle: b.txt gets its result only if the loop goes on past
    // the failure.
    const auto ends = Run(batch, {File("a.txt"), File("missing.txt"), File("b.txt")});
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0].outcome.end, End::kDone);
    EXPECT_EQ(ends[1].outcome.end, End::kFailed);
    EXPECT_EQ(ends[1].outcome.failure.Kind(), runtime::Status::What::kOpenInput);
    EXPECT_EQ(ends[2].outcome.end, End::kDone);
    EXPECT_EQ(BatchJob::DoneCount(ends), 2);
    // The input itself now holds the counts: "1" was read twice and "2" once, and the LF line ends
    // became CRLF.
    EXPECT_EQ(ReadFile(File("a.txt")), "2\t1\r\n1\t2\r\n");
    EXPECT_EQ(ReadFile(File("b.txt")), "2\tx\r\n");
    // In place, the output path is the missing input's own, so a failed run must not create it.
    EXPECT_FALSE(std::filesystem::exists(File("missing.txt")));
    EXPECT_EQ(ends[2].outcome.countSummary->distinct, 1u);
}

TEST_F(BatchRunTest, StopEndsTheBatchLeavingFinishedFiles) {
    WriteFile(File("a.txt"), "1\n1\n");
    WriteFile(File("b.txt"), "2\n2\n");
    WriteFile(File("c.txt"), "3\n");
    const BatchJob batch(Request(JobKind::kMerge), Place::kBeside);
    const auto ends = Run(batch, {File("a.txt"), File("b.txt"), File("c.txt")}, 1);
    // The stopped file has an entry, but c.txt, never started, has none.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].outcome.end, End::kStopped);
    EXPECT_EQ(ReadFile(File("a.去重复.txt")), "1\r\n");
    EXPECT_FALSE(std::filesystem::exists(File("b.去重复.txt")));
    EXPECT_FALSE(std::filesystem::exists(File("c.去重复.txt")));
}

// An output that is another file of the batch, or one an earlier file wrote, is refused.
TEST_F(BatchRunTest, NeverWritesOverItsOwnFiles) {
    WriteFile(File("a.txt"), "1\n");
    WriteFile(File("a.去重复.txt"), "keep\n");
    const BatchJob beside(Request(JobKind::kUnique), Place::kBeside);
    auto ends = Run(beside, {File("a.txt"), File("a.去重复.txt")});
    ASSERT_EQ(ends.size(), 2u);
    // Refused because a.txt's output is the second input, although that one has not run yet.
    EXPECT_EQ(ends[0].outcome.failure.Kind(), runtime::Status::What::kOutputInBatch);
    EXPECT_EQ(ends[1].outcome.end, End::kDone);
    // Still ending in a bare LF: a job's output would end in CRLF.
    EXPECT_EQ(ReadFile(File("a.去重复.txt")), "keep\n");

    std::filesystem::create_directory(File("sub"));
    std::filesystem::create_directory(File("out"));
    WriteFile(File("sub/a.txt"), "2\n");
    const BatchJob folder(Request(JobKind::kUnique), Place::kFolder, File("out"));
    // Two inputs from different folders share the name a.txt, so both map to out/a.去重复.txt and the
    // first one takes it.
    ends = Run(folder, {File("a.txt"), File("sub/a.txt")});
    EXPECT_EQ(ends[0].outcome.end, End::kDone);
    EXPECT_EQ(ends[1].outcome.failure.Kind(), runtime::Status::What::kOutputInBatch);
    // "1" comes from the first input; "2" here would mean that the second had replaced it.
    EXPECT_EQ(ReadFile(File("out/a.去重复.txt")), "1\r\n");
}

}  // namespace
}  // namespace zorvik::dedup
