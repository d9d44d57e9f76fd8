// The secrets the process holds (the access token, a proxy's credentials),
// kept so that no text the program writes shows one, whatever put it
// there: a server that echoes the Authorization header into its message,
// a proxy that echoes its credentials, a reply in the debug dump. The
// terminal writers mask every write; an excerpt of a reply is masked
// before it is cut. What is not held is never touched: a text in which no
// held secret occurs goes out byte for byte as it came.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io/io.h"

namespace secrets {

// What a held secret shows as.
inline constexpr std::string_view kMask = "[masked]";

// Shorter texts are not held: masking every "abc" in the output would
// garble it, and no credential the program gets is that short.
inline constexpr size_t kMinLength = 6;

// Holds secret for the rest of the process, with the forms the program's
// escapers (strconv's, JSON's, percent-encoding) and other servers' (JSON
// with "\/", HTML entities) turn it into, so that an escaped line masks it
// too. Cheap to call again with a secret already held.
void Hold(std::string_view secret);

// text with every piece that is a held secret replaced by kMask; where
// secrets overlap, the whole stretch is one mask.
std::string Mask(std::string_view text);

// Mask(text) in place, text untouched where no held secret occurs: for a
// writer that masks what it made while it is at hand, and then writes it
// past the terminal's mask (Unmasked).
void MaskIn(std::string& text);

struct Set;

// MaskIn for a text that grows at its end (the lines a log worker makes):
// each look goes through what the text gained since the last, while it is
// still in the processor's cache, and Finish masks the whole as MaskIn
// would. The secrets held at its making are the ones masked.
class GrowingMask {
 public:
  GrowingMask();
  void Look(const std::string& text);
  void Finish(std::string& text);

 private:
  // Bytes gained before a look pays for itself.
  static constexpr size_t kPiece = 4 * 1024;
  std::shared_ptr<const Set> set_;
  size_t looked_ = 0;
  std::vector<std::pair<size_t, size_t>> found_;
};

// What strconv::Excerpt shows of text, masked before it is cut: a held
// secret across the limit is masked whole, never shown in part. longer
// says text is the start of something longer (a body read only so far):
// the end of text that may begin a held secret is left out, and "..."
// follows.
std::string Excerpt(std::string_view text, size_t limit, bool longer = false);

// How many bytes past an excerpt's limit a reply must be read so that a
// held secret begun before the limit ends in what was read.
size_t ExcerptReach();

// Writes each text masked, in one call on out, so that a line written with
// one call stays one write. A write whose end may be the start of a held
// secret keeps that end back until the next write (or Flush) shows whether
// it is: a secret cut across two writes is masked whole. A line end is
// never the start of a secret, so a write that ends one goes out whole.
class MaskingWriter : public io::Writer {
 public:
  explicit MaskingWriter(std::unique_ptr<io::Writer> out) : out_(std::move(out)), unmasked_(this) {}
  ~MaskingWriter() override { (void)Flush(); }
  errors::Error Write(std::string_view data) override;
  // Writes what was kept back.
  errors::Error Flush();
  // The same, unless a write is under way (it may be blocked on a full
  // pipe or a paused terminal): for the way out, which must not wait.
  errors::Error FlushUnlessBusy();
  // The same stream without the mask, for bytes that are the user's own
  // (a remote program's output); what was kept back goes first.
  io::Writer& Unmasked() { return unmasked_; }

 private:
  class Passthrough : public io::Writer {
   public:
    explicit Passthrough(MaskingWriter* w) : w_(w) {}
    errors::Error Write(std::string_view data) override;

   private:
    MaskingWriter* w_;
  };
  errors::Error FlushLocked();

  std::mutex mu_;
  std::string kept_;
  std::unique_ptr<io::Writer> out_;
  Passthrough unmasked_;
};

// Drops every held secret (for tests).
void ForgetAllForTesting();

}  // namespace secrets
