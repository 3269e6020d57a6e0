#pragma once

// The jobs worked out the plainest way, from the text rules and the work table's integer key,
// with nothing of the job frame or its engines: each file cut into lines byte by byte, trimmed,
// keyed by asking SQLite to store the line as an integer row key, and the six jobs over ordered
// maps. Tests and the fuzz target hold the real jobs to it.

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dedup/job/job_host.h"

namespace zorvik::dedup::testing {

class JobModel {
  public:
    JobModel() {
        sqlite3_open(":memory:", &database_);
        sqlite3_exec(database_, "create table k (id integer primary key)", nullptr, nullptr,
                     nullptr);
        sqlite3_prepare_v2(database_, "insert into k values (?)", -1, &insert_, nullptr);
    }
    ~JobModel() {
        sqlite3_finalize(insert_);
        sqlite3_close(database_);
    }
    JobModel(const JobModel&) = delete;
    JobModel& operator=(const JobModel&) = delete;

    // The output of `kind` over the contents of its input files, in field order (subtract and
    // common: at least two).
    std::string Run(JobKind kind, const std::vector<std::string>& files,
                    std::uint64_t atLeast = 2) {
        std::vector<std::vector<std::string>> lines;
        for (const std::string& file : files) lines.push_back(Lines(file));
        std::string out;
        const auto write = [&out](const std::string& line) { out += line + "\r\n"; };
        std::map<Key, Seen> seen;
        switch (kind) {
            case JobKind::kMerge:
                for (const auto& file : lines) {
                    for (const std::string& line : file) {
                        if (seen.try_emplace(KeyOf(line)).second) write(line);
                    }
                }
                break;
            case JobKind::kSubtract:
            case JobKind::kCommon: {
                // count: how many of the earlier files have the key.
                const std::size_t references = lines.size() - 1;
                for (std::size_t file = 0; file < references; ++file) {
                    std::set<Key> inFile;
                    for (const std::string& line : lines[file]) inFile.insert(KeyOf(line));
                    for (const Key& key : inFile) ++seen[key].count;
                }
                for (const std::string& line : lines.back()) {
                    Seen& key = seen[KeyOf(line)];
                    const bool kept =
                        kind == JobKind::kCommon ? key.count == references : key.count == 0;
                    if (!key.written && kept) write(line);
                    key.written = true;
                }
                break;
            }
            case JobKind::kCount:
            case JobKind::kRepeated:
            case JobKind::kUnique: {
                // First lines in reading order, each with its key's count.
                std::vector<std::pair<Key, std::string>> firsts;
                for (const auto& file : lines) {
                    for (const std::string& line : file) {
                        const Key key = KeyOf(line);
                        if (seen[key].count++ == 0) firsts.emplace_back(key, line);
                    }
                }
                for (const auto& [key, line] : firsts) {
                    const std::uint64_t count = seen[key].count;
                    if (kind == JobKind::kCount) write(std::to_string(count) + "\t" + line);
                    if (kind == JobKind::kRepeated && count >= atLeast) write(line);
                    if (kind == JobKind::kUnique && count == 1) write(line);
                }
                break;
            }
        }
        return out;
    }

    // The trimmed, non-empty lines of a file, cut by the GBK reading rules.
    static std::vector<std::string> Lines(std::string_view file) {
        std::vector<std::string> lines;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[i]); };
        const auto endsText = [&](std::size_t i) { return byte(i) == 0 || byte(i) == 0x1A; };
        std::size_t at = 0;
        while (at < file.size() && !endsText(at)) {
            std::size_t cut = file.size();
            std::size_t next = file.size();
            for (std::size_t i = at; i < file.size();) {
                if (byte(i) == '\n' || endsText(i)) {
                    cut = i;
                    next = byte(i) == '\n' ? i + 1 : i;
                    break;
                }
                if (byte(i) >= 0x80 && i + 1 < file.size()) {
                    if (byte(i + 1) == 0) {  // the NUL ends the text and takes the lead byte
                        cut = i;
                        next = i + 1;
                        break;
                    }
                    i += 2;
                } else {
                    ++i;
                }
            }
            std::string line(file.substr(at, cut - at));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            line = Trim(line);
            if (!line.empty()) lines.push_back(line);
            at = next;
        }
        return lines;
    }

  private:
    using Key = std::variant<std::int64_t, std::string>;
    struct Seen {
        std::uint64_t count = 0;
        bool written = false;
    };

    static std::string Trim(const std::string& text) {
        std::vector<std::string> characters;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t size =
                static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size() ? 2 : 1;
            characters.push_back(text.substr(i, size));
            i += size;
        }
        const auto blank = [](const std::string& c) { return c == " " || c == "\xA1\xA1"; };
        std::size_t first = 0;
        std::size_t last = characters.size();
        while (first < last && blank(characters[first])) ++first;
        if (last > first && characters[last - 1].size() == 1 &&
            static_cast<unsigned char>(characters[last - 1][0]) >= 0x80) {
            --last;  // half a character at the end goes; the blanks before it stay
        } else {
            while (last > first && blank(characters[last - 1])) --last;
        }
        std::string trimmed;
        for (std::size_t k = first; k < last; ++k) trimmed += characters[k];
        return trimmed;
    }

    // The integer the work table stores the line as, or else the line itself.
    Key KeyOf(const std::string& line) {
        sqlite3_reset(insert_);
        sqlite3_bind_text(insert_, 1, line.data(), static_cast<int>(line.size()), SQLITE_STATIC);
        const bool integer = sqlite3_step(insert_) == SQLITE_DONE;
        sqlite3_reset(insert_);
        if (!integer) return line;
        const std::int64_t value = sqlite3_last_insert_rowid(database_);
        sqlite3_exec(database_, "delete from k", nullptr, nullptr, nullptr);
        return value;
    }

    sqlite3* database_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

}  // namespace zorvik::dedup::testing
