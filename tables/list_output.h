#pragma once
// The list output: a text file that receives lines while switched on, each line introduced
// by CR LF and written to the file at once. It stays open until another file replaces it or
// the program ends.

#include <cstdint>
#include <memory>
#include <string>

#include "tables/failure.h"
#include "tables/file_io.h"

namespace qtc {

class ListOutput {
public:
    ListOutput(FailureHandler& failures, FileSystem& files);
    ~ListOutput();

    // Creates or empties the file (closing any earlier one). A file that cannot be created is
    // the TERM/2014 "Create error"; false when that was passed over.
    bool openFile(const std::string& fileName);
    void closeFile();
    void setOn(bool on) { on_ = on; }
    bool on() const { return on_; }
    // CR LF then the text, when on and a file is open. A failed write is "Write error".
    void line(const std::string& text);

private:
    FailureHandler& failures_;
    FileSystem& files_;
    std::unique_ptr<File> file_;
    std::string fileName_;
    std::uint64_t size_ = 0;  // bytes written so far: where the next line goes
    bool on_ = false;
};

}  // namespace qtc
