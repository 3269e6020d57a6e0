#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text_file_handle.h"

namespace zorvik::runtime {

// Writes a text file so that nothing is lost: the lines go to a new temporary file in the
// target's folder, and only Commit puts it in the target's place (rename over it). Until then
// the target is untouched, so the target may even be a file that is still being read. A writer
// destroyed without a successful Commit removes its temporary file.
//
// Lines are gathered in a large buffer; every write(2) is checked for its count. The first
// failure sticks: later calls fail too, and Error() holds its errno value.
class TextFileWriter {
  public:
    static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 20;

    explicit TextFileWriter(std::size_t bufferSize = kDefaultBufferSize);
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;
    ~TextFileWriter() { Discard(); }

    // Creates the temporary file next to `path` (mode 0666 less the umask, or the permission
    // bits of the file already at `path`).
    bool Begin(const std::string& path);
    // The line's bytes, then CR LF.
    bool WriteLine(std::string_view line);
    // Writes what is buffered, syncs and closes the file, and renames it over the target.
    bool Commit();
    // Closes and removes the temporary file; the target stays as it was.
    void Discard();

    int Error() const noexcept { return error_; }
    const std::string& TemporaryPath() const noexcept { return temporaryPath_; }

  private:
    bool Flush();
    bool WriteAll(const char* data, std::size_t size);
    bool Fail(int error) noexcept;

    TextFileHandle handle_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    int error_ = 0;
    std::string targetPath_;
    std::string temporaryPath_;
};

}  // namespace zorvik::runtime
