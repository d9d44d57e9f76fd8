/*
 * Writes a tar archive as a stream of 512-byte blocks. EncodeHeader makes the ustar block of an
 * entry and, when a value does not fit there, puts a pax extended header before it. Writer keeps
 * the order: WriteHeader, then exactly the announced number of content bytes by way of Write,
 * ReadContent or FillRemaining, then the next header or Close. It counts the content and the
 * padding still owed, and keeps the first output error, after which Emit writes nothing more.
 */
#include "platform/tar/tar.h"

#include <algorithm>
#include <map>

#include "platform/utf8/utf8.h"

namespace tar {
namespace {

constexpr size_t kBlock = 512;

// NUL counts as unfit too, since it would end the name early in a header field.
bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != 0; });
}

// Octal digits, zero-padded, NUL-terminated, in a field of width w.
bool FitsOctal(int64_t v, size_t w) {
  if (v < 0) return false;
  int64_t max = 1;
  for (size_t i = 0; i + 1 < w; ++i) max *= 8;
  // One byte of the field is for the NUL: width 8 holds up to 8^7 - 1 = 2097151, width 12 up to
  // 8^11 - 1 = 8589934591, one byte short of 8 GiB.
  return v < max;
}

void PutOctal(char* field, size_t w, int64_t v) {
  std::string digits(w - 1, '0');
  // Filled from the right: 420 in a field of 8 becomes "0000644". Digits beyond the field would be
  // lost, hence FitsOctal.
  for (size_t i = w - 1; i-- > 0 && v > 0; v /= 8) digits[i] = static_cast<char>('0' + (v % 8));
  std::copy(digits.begin(), digits.end(), field);
  field[w - 1] = '\0';
}

void PutString(char* field, size_t w, std::string_view s) {
  // A string that fills the field gets no NUL after it; a shorter one relies on the block being
  // zeroed beforehand.
  std::copy_n(s.data(), std::min(s.size(), w), field);
}

// What a reader that ignores extended headers may show.
std::string AsciiFallback(std::string_view s, size_t w) {
  std::string out;
  // Works on bytes, so a two-byte character becomes two underscores.
  for (char c : s) out += (static_cast<unsigned char>(c) < 0x80 && c != 0) ? c : '_';
  if (out.size() > w) out.resize(w);
  return out;
}

std::string Block(const Header& h, Type type, uint32_t mode, int64_t size, int64_t mtime,
                  std::string_view name, std::string_view linkname) {
  std::string b(kBlock, '\0');
  char* p = b.data();
  PutString(p + 0, 100, name);
  PutOctal(p + 100, 8, mode);
  // An id too large for the field is written as 0 here, and EncodeHeader puts the real one in the
  // extended header.
  PutOctal(p + 108, 8, FitsOctal(h.uid, 8) ? h.uid : 0);
  PutOctal(p + 116, 8, FitsOctal(h.gid, 8) ? h.gid : 0);
  PutOctal(p + 124, 12, size);
  PutOctal(p + 136, 12, mtime);
  p[156] = static_cast<char>(type);
  PutString(p + 157, 100, linkname);
  // The explicit length keeps the NUL, which belongs to the magic value.
  PutString(p + 257, 6, std::string_view("ustar\0", 6));
  PutString(p + 263, 2, "00");
  PutString(p + 265, 32, h.uname);
  PutString(p + 297, 32, h.gname);
  PutOctal(p + 329, 8, FitsOctal(h.devmajor, 8) ? h.devmajor : 0);
  PutOctal(p + 337, 8, FitsOctal(h.devminor, 8) ? h.devminor : 0);
  // The checksum counts its own field as blanks.
  std::fill_n(p + 148, 8, ' ');
  unsigned sum = 0;
  for (char c : b) sum += static_cast<unsigned char>(c);
  // Six digits are enough: 512 bytes of 255 add up to 130560, below 8^6 = 262144. The field ends
  // in a NUL and then a blank.
  PutOctal(p + 148, 7, sum);
  p[155] = ' ';
  return b;
}

std::string Record(std::string_view key, std::string_view value) {
  // "<length> <key>=<value>\n", the length counting its own digits.
  size_t base = 1 + key.size() + 1 + value.size() + 1;
  size_t len = base + std::to_string(base).size();
  // Adding the digits can itself make the number longer. With key "path" and a value of 92 bytes,
  // base is 99, the first try gives 101, and its third digit makes it 102.
  if (std::to_string(len).size() != std::to_string(base).size())
    len = base + std::to_string(len).size();
  std::string r = std::to_string(len);
  r += ' ';
  r += key;
  r += '=';
  r += value;
  r += '\n';
  return r;
}

// The outer remainder gives no padding, rather than a full block, when n is already a multiple of
// 512.
std::string Padding(size_t n) { return std::string((kBlock - n % kBlock) % kBlock, '\0'); }

}  // namespace

std::string EncodeHeader(const Header& h) {
  // A sorted map gives the records a fixed order, in which "hdrcharset" comes before the
  // "linkpath" and "path" it applies to.
  std::map<std::string, std::string> pax;
  std::string name = h.name, linkname = h.linkname;
  if (name.size() > 100 || !IsAscii(name)) {
    pax["path"] = name;
    name = AsciiFallback(name, 100);
  }
  if (linkname.size() > 100 || !IsAscii(linkname)) {
    pax["linkpath"] = linkname;
    linkname = AsciiFallback(linkname, 100);
  }
  // Values in pax records are UTF-8 unless this record says otherwise.
  if (!utf8::Valid(h.name) || !utf8::Valid(h.linkname)) pax["hdrcharset"] = "BINARY";
  int64_t size = h.size, mtime = h.mtime;
  if (!FitsOctal(size, 12)) {
    pax["size"] = std::to_string(size);
    size = 0;
  }
  // A time before 1970 is negative and takes this way too.
  if (!FitsOctal(mtime, 12)) {
    pax["mtime"] = std::to_string(mtime);
    mtime = 0;
  }
  if (!FitsOctal(h.uid, 8)) pax["uid"] = std::to_string(h.uid);
  if (!FitsOctal(h.gid, 8)) pax["gid"] = std::to_string(h.gid);
  std::string out;
  if (!pax.empty()) {
    std::string records;
    for (auto& [k, v] : pax) records += Record(k, v);
    // Named after the entry, as other writers do; readers do not show it.
    std::string base = h.name;
    while (!base.empty() && base.back() == '/') base.pop_back();
    size_t slash = base.rfind('/');
    std::string dir = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    if (slash != std::string::npos) base = base.substr(slash + 1);
    // For "a/b/" this gives "a/PaxHeaders.0/b".
    std::string xname = AsciiFallback(dir + "PaxHeaders.0/" + base, 100);
    Header x;
    out += Block(x, static_cast<Type>('x'), 0, static_cast<int64_t>(records.size()),
                 std::max<int64_t>(mtime, 0), xname, "");
    out += records;
    out += Padding(records.size());
  }
  out += Block(h, h.type, h.mode, h.type == Type::kRegular ? size : 0, mtime, name, linkname);
  return out;
}

errors::Error Writer::Emit(std::string_view data) {
  if (err_) return err_;
  err_ = out_.Write(data);
  return err_;
}

errors::Error Writer::FinishEntry() {
  if (remaining_ > 0) {
    // Not kept in err_, so the caller can still supply the missing bytes and go on.
    return errors::Errorf("tar: entry is missing {} bytes of its content", remaining_);
  }
  // The padding is written only now, when the next header or Close asks for it, not with the last
  // content byte.
  if (pad_ > 0) {
    static const std::string zeros(kBlock, '\0');
    auto err = Emit(std::string_view(zeros).substr(0, static_cast<size_t>(pad_)));
    pad_ = 0;
    return err;
  }
  return {};
}

errors::Error Writer::WriteHeader(const Header& h) {
  if (closed_) return errors::New("tar: write after close");
  if (auto err = FinishEntry()) return err;
  if (auto err = Emit(EncodeHeader(h))) return err;
  remaining_ = h.type == Type::kRegular ? h.size : 0;
  // 1000 bytes of content leave 488 in the last block, so 24 zeros are owed.
  pad_ = static_cast<int64_t>(Padding(static_cast<size_t>(remaining_ % kBlock)).size());
  return {};
}

errors::Error Writer::Write(std::string_view data) {
  // Refused before anything is counted or written, so the entry can still be completed.
  if (static_cast<int64_t>(data.size()) > remaining_) return errors::New("tar: write too long");
  remaining_ -= static_cast<int64_t>(data.size());
  return Emit(data);
}

// Keeps the two sides apart: a failed read goes to read_error and the call itself returns no
// error, while a failed write is returned. After a failed read remaining_ still holds what is
// missing, which FillRemaining can make up with zeros.
errors::Error Writer::ReadContent(io::Reader& r, errors::Error& read_error) {
  char own[16 * 1024];
  while (remaining_ > 0 && !err_) {
    // With a lender the data is read straight into the room it offers and then committed, which
    // saves a copy through the local buffer.
    std::span<char> room = lender_ != nullptr ? lender_->Room() : std::span<char>(own);
    size_t want =
        static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(room.size())));
    auto n = r.Read(room.data(), want);
    if (!n.ok()) {
      read_error = n.error();
      return {};
    }
    remaining_ -= static_cast<int64_t>(*n);
    err_ = lender_ != nullptr ? lender_->Commit(*n) : out_.Write({room.data(), *n});
  }
  return err_;
}

errors::Error Writer::FillRemaining() {
  static const std::string zeros(64 * 1024, '\0');
  while (remaining_ > 0) {
    size_t n =
        static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(zeros.size())));
    if (auto err = Write(std::string_view(zeros).substr(0, n))) return err;
  }
  return {};
}

errors::Error Writer::Close() {
  if (closed_) return err_;
  // An incomplete entry leaves the writer open, so Close can be called again once the content is
  // there.
  if (auto err = FinishEntry()) return err;
  closed_ = true;
  // Two blocks of zeros mark the end of the archive.
  return Emit(std::string(2 * kBlock, '\0'));
}

}  // namespace tar
