// An output sink whose two streams are texts in memory, for the tests of the
// units that print through one.
#ifndef VETREL_TESTS_TESTING_CAPTURED_SINK_H_
#define VETREL_TESTS_TESTING_CAPTURED_SINK_H_

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "util/output_sink.h"

namespace testing_util {

class CapturedSink {
 public:
  CapturedSink()
      : out_(open_memstream(&outText_, &outSize_)),
        err_(open_memstream(&errText_, &errSize_)),
        sink_(out_, err_) {}
  ~CapturedSink() {
    fclose(out_);
    fclose(err_);
    free(outText_);
    free(errText_);
  }
  CapturedSink(const CapturedSink&) = delete;
  CapturedSink& operator=(const CapturedSink&) = delete;

  OutputSink* sink() { return &sink_; }
  // What each stream received so far, flushed or not.
  std::string out() {
    fflush(out_);
    return std::string(outText_, outSize_);
  }
  std::string err() {
    fflush(err_);
    return std::string(errText_, errSize_);
  }

 private:
  char* outText_ = nullptr;
  size_t outSize_ = 0;
  char* errText_ = nullptr;
  size_t errSize_ = 0;
  FILE* out_;
  FILE* err_;
  OutputSink sink_;
};

}  // namespace testing_util

#endif  // VETREL_TESTS_TESTING_CAPTURED_SINK_H_
