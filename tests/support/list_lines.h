#pragma once
// A table list written into a payroll list output: the reference walks of the payroll tests
// list the shift table into the same kind of file the payroll run writes.

#include <string>

#include "dbf/bulk.h"
#include "payroll/list_output.h"

namespace qtc::test {

class ListLinesTo : public LineSink {
  public:
    explicit ListLinesTo(ListOutput& out) : out_(out) {}
    void line(const std::string& text) override { out_.line(text); }

  private:
    ListOutput& out_;
};

}  // namespace qtc::test
