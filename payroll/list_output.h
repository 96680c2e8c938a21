#pragma once
// The list output of the payroll report: a text file that receives lines while switched on,
// each line introduced by CR LF. Lines are gathered into blocks of up to 64 KiB (one write per line
// made the payroll list of a long period several times slower); whatever is gathered reaches the
// file when the output is switched off, flushed, replaced or closed, so the file is complete on
// disk before anyone is told it was written. It stays open until another file replaces it or the
// output is destroyed.

#include <cstdint>
#include <memory>
#include <string>

#include "tables/bulk.h"
#include "tables/failure.h"
#include "tables/file_io.h"

namespace qtc {

class ListOutput : public LineSink {
  public:
    ListOutput(FailureHandler& failures, FileSystem& files);
    ~ListOutput() override;
    ListOutput(const ListOutput&) = delete;
    ListOutput& operator=(const ListOutput&) = delete;

    // Creates or empties the file (closing any earlier one). A file that cannot be created is
    // the TERM/2014 "Create error"; false when that was passed over.
    bool openFile(const std::string& fileName);
    void closeFile();
    // Switching the output off writes the gathered lines.
    void setOn(bool on);
    // CR LF then the text, when on and a file is open. A failed write is "Write error".
    void line(const std::string& text) override;
    // Writes the gathered lines now.
    void flush();

  private:
    FailureHandler& failures_;
    FileSystem& files_;
    std::unique_ptr<File> file_;
    std::string fileName_;
    std::uint64_t size_ = 0;  // bytes written so far: where the next block goes
    std::string pending_;     // lines gathered and not yet written
    bool on_ = false;
};

}  // namespace qtc
