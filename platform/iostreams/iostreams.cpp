#include "platform/iostreams/iostreams.h"

#include <cstring>

#include "platform/secrets/secrets.h"

namespace iostreams {

bool ColorFor(bool is_terminal, const char* term) {
  return is_terminal && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

void IOStreams::MaskOutputs() {
  auto out = std::make_unique<secrets::MaskingWriter>(std::move(out_));
  auto err = std::make_unique<secrets::MaskingWriter>(std::move(err_));
  raw_out_ = &out->Unmasked();
  raw_err_ = &err->Unmasked();
  out_ = std::move(out);
  err_ = std::move(err);
}

void IOStreams::Flush() {
  for (io::Writer* w : {out_.get(), err_.get()}) {
    if (auto* masking = dynamic_cast<secrets::MaskingWriter*>(w)) (void)masking->Flush();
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
