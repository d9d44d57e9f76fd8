// Reading zip archives: the central directory, and each entry's data,
// stored or deflated, checked against its recorded size and CRC-32.
// Entries written with a data descriptor read the same (the central
// directory holds their sizes). Not read: archives split over disks, zip64
// archives, encrypted entries and other compression methods; each is an
// error when it is met.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace zip {

// Where an archive's bytes come from: reads at any offset.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t Size() const = 0;
  // Exactly n bytes at offset, or an error.
  virtual errors::Error ReadAt(char* buf, size_t n, uint64_t offset) = 0;
};

std::unique_ptr<Source> StringSource(std::string data);
// The file at path, read as it is when opened.
errors::Result<std::unique_ptr<Source>> OpenFile(const std::string& path);

enum class Kind { kFile, kFolder, kSymlink, kOther };

struct Entry {
  std::string name;  // as recorded, separators included
  Kind kind = Kind::kFile;
  // Permission bits only (0777): from the recorded Unix mode, or, when the
  // archive carries none, 0666 (0444 read-only) for files and 0777 (0555)
  // for folders from the MS-DOS attributes.
  uint32_t mode = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;  // recorded uncompressed size
  uint64_t header_offset = 0;
};

// The archive's own error: "zip: " and what is wrong.
class FormatError : public errors::ErrorBase {
 public:
  explicit FormatError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return "zip: " + text_; }

 private:
  std::string text_;
};

class Reader {
 public:
  // Reads the central directory.
  static errors::Result<Reader> Open(std::unique_ptr<Source> source);

  const std::vector<Entry>& entries() const { return entries_; }

  // Writes the entry's data to out. Fails, and stops writing, when the data
  // comes out larger than recorded, when it would pass max_bytes, and at
  // the end when its size or CRC-32 differs from the record.
  errors::Error Extract(const Entry& entry, io::Writer& out, uint64_t max_bytes = UINT64_MAX) const;

 private:
  explicit Reader(std::shared_ptr<Source> source) : source_(std::move(source)) {}
  errors::Result<uint64_t> DataOffset(const Entry& entry) const;

  std::shared_ptr<Source> source_;
  std::vector<Entry> entries_;
  uint64_t directory_offset_ = 0;
};

}  // namespace zip
