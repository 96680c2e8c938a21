#pragma once
// The list output of the payroll report: a text file that receives lines while switched on,
// each line introduced by CR LF. The lines go to a working file beside the final name (the name
// with the process id and ".tmp" added), created new so that nothing is written through a link
// planted there; closing the output syncs it and renames it into place. A failure at any point, or
// an output destroyed without being closed, removes the working file and leaves an earlier file of
// the final name as it was. Lines are gathered into blocks of up to 64 KiB (a write per line would
// dominate the time of a long period's list), written when the output is switched off, flushed,
// replaced or closed; lines handed over already joined in a block as large are written at once.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/file_io.h"

namespace qtc {

class ListOutput {
  public:
    ListOutput(FailureHandler& failures, FileSystem& files);
    ~ListOutput();
    ListOutput(const ListOutput&) = delete;
    ListOutput& operator=(const ListOutput&) = delete;

    // Creates the working file of `fileName` (closing any earlier output). A file that cannot
    // be created is the TERM/2014 "Create error"; false when that was passed over.
    bool openFile(const std::string& fileName);
    // Writes what is gathered and puts the file under its name. A failure is "Write error".
    void closeFile();
    // Lines are taken from now on.
    void switchOn();
    // Lines are dropped from now on; the gathered ones are written.
    void switchOff();
    // CR LF then the text, when on and a file is open. A failed write is "Write error".
    void line(const std::string& text);
    // Lines already joined, each introduced by CR LF, when on and a file is open.
    void lines(std::string_view formatted);
    // Writes the gathered lines now (to the working file).
    void flush();

    // The working file's name for a final name.
    static std::string workingNameOf(const std::string& fileName);

  private:
    // Writes `bytes` at the end of the working file; false (the file dropped) on a failure.
    bool send(std::string_view bytes);
    void discard();  // drops the working file and what is gathered
    void forget();
    FailureHandler& failures_;
    FileSystem& files_;
    std::unique_ptr<File> file_;
    std::string fileName_;
    std::uint64_t size_ = 0;        // bytes written so far: where the next block goes
    std::uint64_t sentToDisk_ = 0;  // bytes asked to go to the disk
    std::string pending_;           // lines gathered and not yet written
    bool on_ = false;
};

}  // namespace qtc
