// The deploy bundle: a gzip stream (level 6) of a pax tar archive with one
// entry per recorded path of an analysed directory, in recorded order, and
// the MD5 of the compressed bytes in Base64. Compression runs on all
// processors while the files are read; only the compressed bundle is kept.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/deployments/directory.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"
#include "platform/tar/tar.h"

namespace deployments {

class Bundle {
 public:
  size_t size() const { return size_; }
  // MD5 of the bundle's bytes, standard Base64 (24 characters).
  const std::string& MD5Base64() const { return md5_; }
  // The bytes, in pieces of up to 8 MiB.
  std::vector<std::string_view> Pieces() const;
  std::string Bytes() const;
  // The bytes as one string, the pieces given up one by one as they are
  // joined, so the bundle is never held twice.
  std::string TakeBytes() &&;
  // Reads the bytes from the start; the bundle must outlive the reader.
  std::unique_ptr<io::Reader> NewReader() const;

 private:
  friend class BundleSink;
  friend errors::Result<Bundle> PackBundle(const Directory&, iostreams::IOStreams&, unsigned);
  struct FreePiece {
    void operator()(char* p) const;
  };
  // Each full but the last, which holds the rest of size_.
  std::vector<std::unique_ptr<char[], FreePiece>> pieces_;
  size_t size_ = 0;
  std::string md5_;
};

// Packs the directory's recorded paths. A path that cannot be read is left
// out, a file that shrinks or grows while it is read is padded or cut to
// the size its header declares; each with a line on standard error.
// threads 0 uses every processor.
errors::Result<Bundle> PackBundle(const Directory& dir, iostreams::IOStreams& ios,
                                  unsigned threads = 0);

// The content of the entry just started in tw: exactly as many bytes as
// its header declares, zeros after an early end or a read error, the rest
// cut off; each irregularity told on standard error with rel.
errors::Error CopyContent(tar::Writer& tw, io::Reader& content, const std::string& rel,
                          iostreams::IOStreams& ios);

}  // namespace deployments
