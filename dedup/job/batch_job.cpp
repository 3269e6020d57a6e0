/*
 * Names the output of every file in a batch and runs the files in order through the caller's
 * callback. Run first collects a key for each input, so that an output can be checked against
 * inputs not reached yet, and then derives, checks and runs one file at a time. A clash or a
 * failed job is recorded in that file's entry and the loop goes on; only a stop ends it early.
 */
#include "dedup/job/batch_job.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace zorvik::dedup {
namespace {

constexpr const char* kSuffix = ".去重复";

// One spelling of a path, for telling whether two name the same file.
std::string SameFileKey(const std::string& path) {
    // weakly_canonical accepts a path whose last parts do not exist yet, as an output's often do
    // not. If it fails, the absolute path, normalized by its text alone, is the key.
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path, error).lexically_normal().string()
                 : canonical.string();
}

}  // namespace

BatchJob::BatchJob(JobRequest request, Place place, std::string folder)
    : request_(std::move(request)), place_(place), folder_(std::move(folder)) {}

std::string BatchJob::OutputOf(const std::string& input) const {
    if (place_ == Place::kInPlace) return input;
    const std::filesystem::path path(input);
    const std::string name = path.filename().string();
    // Only the last dot counts: "a.tar.gz" becomes "a.tar.去重复.gz", while ".profile", with its dot
    // at 0, becomes ".profile.去重复".
    const std::size_t dot = name.rfind('.');
    const std::string renamed = dot == std::string::npos || dot == 0
                                    ? name + kSuffix
                                    : name.substr(0, dot) + kSuffix + name.substr(dot);
    if (place_ == Place::kFolder) return (std::filesystem::path(folder_) / renamed).string();
    return (path.parent_path() / renamed).string();
}

JobRequest BatchJob::RequestOf(const std::string& input) const {
    JobRequest request = request_;
    request.settings.inputs = {input};
    return request;
}

std::vector<BatchJob::FileEnd> BatchJob::Run(const std::vector<std::string>& inputs,
                                             const RunOne& runOne) const {
    std::set<std::string> inputKeys;
    for (const std::string& input : inputs) inputKeys.insert(SameFileKey(input));
    std::set<std::string> written;
    std::vector<FileEnd> ends;
    for (const std::string& input : inputs) {
        FileEnd& end = ends.emplace_back();
        end.input = input;
        end.output = OutputOf(input);
        const std::string key = SameFileKey(end.output);
        const bool own = key == SameFileKey(input);
        // A file may replace itself, but only once: listed twice in place, it fails the second
        // time because its key is in `written`. That set takes only finished jobs, so with x/a.txt
        // and y/a.txt going to one folder, the second still runs if the first failed.
        if ((!own && inputKeys.contains(key)) || written.contains(key)) {
            end.outcome.end = JobOutcome::End::kFailed;
            end.outcome.failure =
                runtime::Status(runtime::Status::What::kOutputInBatch, 0, end.output);
            continue;
        }
        end.outcome = runOne(RequestOf(input), end.output);
        if (end.outcome.end == JobOutcome::End::kDone) written.insert(key);
        // The stopped file keeps its entry as the last one; files after it get none, so the result
        // can be shorter than `inputs`.
        if (end.outcome.end == JobOutcome::End::kStopped) break;
    }
    return ends;
}

int BatchJob::DoneCount(const std::vector<FileEnd>& ends) noexcept {
    return static_cast<int>(std::count_if(ends.begin(), ends.end(), [](const FileEnd& end) {
        return end.outcome.end == JobOutcome::End::kDone;
    }));
}

}  // namespace zorvik::dedup
