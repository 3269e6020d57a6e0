#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dedup/job/job_outcome.h"
#include "dedup/job/job_request.h"

namespace zorvik::dedup {

// Files one by one, each a job of its own (merge, count, repeated or unique over that file
// alone), for the command line's --each and the window's batch: where each output goes, and the
// loop that runs them, so that one file's failure does not stop the others. Each output is
// committed as every job's is: a file replaced, even in place, stays until the new one is whole.
class BatchJob {
  public:
    enum class Place {
        kBeside,   // NAME.去重复.EXT beside each file
        kFolder,   // NAME.去重复.EXT in a folder
        kInPlace,  // over the file itself
    };
    // How one file's job ended.
    struct FileEnd {
        std::string input;
        std::string output;
        JobOutcome outcome;
    };
    // Runs one file's job, whose output is `output`, on a host of the caller's (whose
    // AskOutputPath answers `output`).
    using RunOne = std::function<JobOutcome(const JobRequest& request, const std::string& output)>;

    // `request`: the job for every file; its inputs are set file by file. `folder`: of kFolder.
    BatchJob(JobRequest request, Place place, std::string folder = {});

    // The output of `input`: "a/b.txt" gives "a/b.去重复.txt" beside it, "FOLDER/b.去重复.txt"
    // in the folder; a name without an extension (or only a leading dot) takes the suffix at
    // its end.
    std::string OutputOf(const std::string& input) const;
    // The job of one file.
    JobRequest RequestOf(const std::string& input) const;

    // Runs the files in order through `runOne` until the last, or until one is stopped. A file
    // whose output would be another file of the batch, or an output an earlier file wrote, fails
    // without running (kOutputInBatch): nothing of the batch is overwritten by another part of it.
    std::vector<FileEnd> Run(const std::vector<std::string>& inputs, const RunOne& runOne) const;

    // How many of `ends` are done.
    static int DoneCount(const std::vector<FileEnd>& ends) noexcept;

  private:
    JobRequest request_;
    Place place_;
    std::string folder_;
};

}  // namespace zorvik::dedup
