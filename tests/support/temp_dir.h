#pragma once
// A fresh temporary folder that becomes the working directory for the test's lifetime
// (the program keeps its tables in the working directory), removed afterwards.

#include <filesystem>
#include <string>

namespace qtc::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// Whole file as bytes; empty when missing.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace qtc::test
