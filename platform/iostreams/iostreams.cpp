#include "platform/iostreams/iostreams.h"

#include <cstring>

#include "platform/secrets/secrets.h"

namespace iostreams {

bool ColorFor(bool is_terminal, const char* term) {
  return is_terminal && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

namespace {

// Standard input whose reads first write what the masks keep back, so that
// a question is shown whole before its answer is waited for.
class TiedReader : public io::Reader {
 public:
  TiedReader(std::unique_ptr<io::Reader> in, IOStreams* ios) : in_(std::move(in)), ios_(ios) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    ios_->Flush();
    return in_->Read(buf, n);
  }

 private:
  std::unique_ptr<io::Reader> in_;
  IOStreams* ios_;
};

}  // namespace

void IOStreams::MaskOutputs() {
  auto out = std::make_unique<secrets::MaskingWriter>(std::move(out_));
  auto err = std::make_unique<secrets::MaskingWriter>(std::move(err_));
  raw_out_ = &out->Unmasked();
  raw_err_ = &err->Unmasked();
  out_ = std::move(out);
  err_ = std::move(err);
  // Nothing is read yet: the buffer over standard input starts again.
  raw_in_ = std::make_unique<TiedReader>(std::move(raw_in_), this);
  in_ = std::make_unique<io::BufferedReader>(*raw_in_);
}

void IOStreams::Flush() {
  for (io::Writer* w : {out_.get(), err_.get()}) {
    if (auto* masking = dynamic_cast<secrets::MaskingWriter*>(w)) (void)masking->Flush();
  }
}

void IOStreams::FlushUnlessBusy() {
  for (io::Writer* w : {out_.get(), err_.get()}) {
    if (auto* masking = dynamic_cast<secrets::MaskingWriter*>(w)) (void)masking->FlushUnlessBusy();
  }
}

TestIOStreams::TestIOStreams(std::string input) {
  raw_in_ = std::make_unique<io::StringReader>(std::move(input));
  in_ = std::make_unique<io::BufferedReader>(*raw_in_);
  auto out = std::make_unique<io::StringWriter>();
  auto err = std::make_unique<io::StringWriter>();
  out_buf_ = out.get();
  err_buf_ = err.get();
  out_ = std::move(out);
  err_ = std::move(err);
  MaskOutputs();
}

}  // namespace iostreams
