#include "streams/decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "streams/largest_allocation_test.h"

namespace streams {
namespace {

using ::testing::HasSubstr;

enum class End { kEof, kUnexpectedEof, kSyntax, kRange, kStream };

const char* Name(End e) {
  switch (e) {
    case End::kEof:
      return "EOF";
    case End::kUnexpectedEof:
      return "unexpected EOF";
    case End::kSyntax:
      return "syntax";
    case End::kRange:
      return "range";
    case End::kStream:
      return "stream";
  }
  return "?";
}

bool Matches(const errors::Error& err, End e) {
  switch (e) {
    case End::kEof:
      return io::IsEof(err);
    case End::kUnexpectedEof:
      return err.Is<io::UnexpectedEofError>();
    case End::kSyntax:
      return err.Is<SyntaxError>();
    case End::kRange:
      return err.Is<RangeError>();
    case End::kStream:
      return err.Is<StreamError>();
  }
  return false;
}

struct Case {
  std::string input;
  std::vector<std::string> payloads;
  End end;
};

TEST(Decoder, FramesAndHowTheyEnd) {
  std::vector<Case> cases = {
      {"", {}, End::kEof},
      {"3;abc", {"abc"}, End::kEof},
      {"+3;abc", {"abc"}, End::kEof},
      {"003;abc", {"abc"}, End::kEof},
      {"00000000003;abc", {"abc"}, End::kEof},  // eleven bytes of header
      {std::string(31, '0') + "3;abc", {"abc"}, End::kEof},
      {"0;", {""}, End::kEof},
      {"-0;", {""}, End::kEof},
      {"1;a1;b", {"a", "b"}, End::kEof},
      {"0;0;2;;;", {"", "", ";;"}, End::kEof},
      // The source ends inside a header, right after the delimiter, or
      // inside a payload.
      {"12", {}, End::kEof},
      {"1;a12", {"a"}, End::kEof},
      {"5;", {}, End::kEof},
      {"5;ab", {}, End::kUnexpectedEof},
      {"1;a3;abc2;x", {"a", "abc"}, End::kUnexpectedEof},
      // Headers that are not decimal numbers.
      {";", {}, End::kSyntax},
      {"+;", {}, End::kSyntax},
      {"-;", {}, End::kSyntax},
      {" 3;abc", {}, End::kSyntax},
      {"3 ;abc", {}, End::kSyntax},
      {"3\r;abc", {}, End::kSyntax},
      {"\r\n3;abc", {}, End::kSyntax},
      {"1;a\n1;b", {"a"}, End::kSyntax},
      {"0x3;abc", {}, End::kSyntax},
      {"1_0;", {}, End::kSyntax},
      {"++3;abc", {}, End::kSyntax},
      {"3-;abc", {}, End::kSyntax},
      // Numbers beyond 32 signed bits.
      {"2147483648;", {}, End::kRange},
      {"-2147483649;", {}, End::kRange},
      {"99999999999999999999999999999;", {}, End::kRange},
      // Usable numbers, unusable lengths.
      {"-5;abcde", {}, End::kStream},
      {"-2147483648;", {}, End::kStream},
      {"2147483647;", {}, End::kStream},
      {"16777217;", {}, End::kStream},
      {std::string(33, '0') + "3;abc", {}, End::kStream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    io::StringReader src(c.input);
    Decoder d(src);
    std::vector<std::string> got;
    errors::Error err;
    for (int i = 0; i < 10; ++i) {
      auto r = d.Read();
      if (!r.ok()) {
        err = r.error();
        break;
      }
      got.push_back(*r);
    }
    EXPECT_EQ(got, c.payloads);
    EXPECT_TRUE(Matches(err, c.end)) << "want " << Name(c.end) << ", got " << err.message();

    // As views, with the source's reads and the buffer's fills cut at
    // every offset: a payload is seen in the buffer or pieced together in
    // the scratch, whichever way it came.
    for (size_t step : {1, 2, 3, 7, 64}) {
      for (size_t size : {1, 4, 5, 16, 4096}) {
        SCOPED_TRACE(testing::Message() << "step " << step << ", buffer " << size);
        io::StepReader pieces(c.input, step);
        io::BufferedReader buffered(pieces, size);
        Decoder views(buffered);
        std::string scratch;
        std::vector<std::string> seen;
        errors::Error end;
        for (int i = 0; i < 10; ++i) {
          std::string_view payload;
          if (end = views.ReadView(scratch, payload); end) break;
          seen.emplace_back(payload);
        }
        EXPECT_EQ(seen, c.payloads);
        EXPECT_TRUE(Matches(end, c.end)) << "want " << Name(c.end) << ", got " << end.message();
      }
    }
  }
}

TEST(Decoder, ErrorsNameTheHeader) {
  struct Want {
    std::string input, text;
  };
  Want cases[] = {
      {"abc;", R"(frame header "abc": invalid syntax)"},
      {"3\r;", R"(frame header "3\r": invalid syntax)"},
      {std::string("\x01\xff;", 3), R"(frame header "\x01\xff": invalid syntax)"},
      {"2147483648;", R"(frame header "2147483648": value out of range)"},
      {"-5;", R"(frame header "-5": negative length)"},
      {"16777217;", R"(frame header "16777217": payload longer than 16777216 bytes)"},
  };
  for (const auto& c : cases) {
    io::StringReader src(c.input);
    Decoder d(src);
    auto r = d.Read();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.text);
    ASSERT_NE(r.error().As<FrameError>(), nullptr);
  }
}

TEST(Decoder, RefusedLengthsAllocateNothing) {
  for (std::string input : {"-5;", "2147483647;", "16777217;"}) {
    io::StringReader src(input);
    Decoder d(src);
    testing_alloc::Reset();
    auto r = d.Read();
    size_t largest = testing_alloc::Largest();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().Is<StreamError>()) << input;
    EXPECT_LT(largest, size_t{64} << 10) << input;
  }
}

TEST(Decoder, LargestPayloadIsAdmitted) {
  std::string payload(kMaxPayloadLength, 'x');
  io::StringReader src(std::to_string(payload.size()) + ";" + payload);
  Decoder d(src);
  auto r = d.Read();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->size(), kMaxPayloadLength);
}

// Produces the same byte forever.
class Endless : public io::Reader {
 public:
  explicit Endless(char c) : c_(c) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    std::fill(buf, buf + n, c_);
    reads++;
    return n;
  }
  int reads = 0;

 private:
  char c_;
};

TEST(Decoder, EndlessHeaderFailsAtTheBound) {
  Endless src('7');
  Decoder d(src);
  auto r = d.Read();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is<StreamError>());
  EXPECT_THAT(r.error().message(), HasSubstr("longer than 32 bytes"));
  EXPECT_EQ(src.reads, 1);
}

// Gives its data, then fails with its error.
class Failing : public io::Reader {
 public:
  Failing(std::string data, errors::Error err) : data_(std::move(data)), err_(std::move(err)) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ == data_.size()) return err_;
    size_t k = std::min(n, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
  errors::Error err_;
};

TEST(Decoder, OtherSourceFailuresPassUnchanged) {
  auto failure = errors::New("connection reset");
  for (std::string input : {"", "12", "5;", "5;ab"}) {
    Failing src(input, failure);
    Decoder d(src);
    auto r = d.Read();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().get(), failure.get()) << input;
  }
}

TEST(Decoder, SharesTheCallersBufferedReader) {
  io::StringReader raw("1;a1;b");
  io::BufferedReader buffered(raw);
  Decoder d(buffered);
  EXPECT_EQ(&d.In(), &buffered);
  auto r = d.Read();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "a");
  // What was read ahead stayed in the caller's buffer: no second one.
  EXPECT_EQ(buffered.Buffered(), 3u);
}

// Counts the reads of a fixed text, as a body would see them.
class Counted : public io::Reader {
 public:
  explicit Counted(std::string data) : src_(std::move(data)) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    ++reads;
    return src_.Read(buf, n);
  }
  int reads = 0;

 private:
  io::StringReader src_;
};

// Payloads and the end by ReadView alone, the way the batches must agree.
void ViewAll(Decoder& d, std::vector<std::string>& payloads, errors::Error& end) {
  std::string scratch;
  for (;;) {
    std::string_view p;
    if (end = d.ReadView(scratch, p); end) return;
    payloads.emplace_back(p);
  }
}

// One look takes the frames that lie whole in the buffer, up to the first
// that the byte-wise header reader has to see; that one then comes out of
// ReadView as it always did.
TEST(Decoder, TakeWholeStopsWhereTheByteWiseReaderTakesOver) {
  const std::string big(kMaxPayloadLength, 'x');
  struct Case {
    std::string name, rest;  // rest follows a first frame "1;p"
    std::vector<std::string> taken;
    std::vector<std::string> after;  // by ReadView, then the end
    End end;
  } cases[] = {
      {"all whole", "3;abc2;de1;f0;", {"abc", "de", "f", ""}, {}, End::kEof},
      {"partial payload", "3;abc2;de5;fg", {"abc", "de"}, {}, End::kUnexpectedEof},
      {"partial header", "3;abc12", {"abc"}, {}, End::kEof},
      {"a long number", "3;abc1234567890;", {"abc"}, {}, End::kStream},
      {"a sign", "3;abc+2;de1;f", {"abc"}, {"de", "f"}, End::kEof},
      {"minus zero", "3;abc-0;1;f", {"abc"}, {"", "f"}, End::kEof},
      {"eight digits", "00000002;de", {"de"}, {}, End::kEof},
      {"nine digits", "3;abc000000002;de1;f", {"abc"}, {"de", "f"}, End::kEof},
      {"non-digit", "3;abcx;1;f", {"abc"}, {}, End::kSyntax},
      {"no header", "3;abc;", {"abc"}, {}, End::kSyntax},
      {"over the bound", "16777217;x", {}, {}, End::kStream},
      {"at the bound", "16777216;" + big + "1;z", {big, "z"}, {}, End::kEof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = "1;p" + c.rest;
    Counted src(input);
    io::BufferedReader buffered(src, input.size() + 1);
    Decoder d(buffered);
    std::string scratch;
    std::string_view first;
    ASSERT_FALSE(d.ReadView(scratch, first));  // fills the buffer with all of it
    ASSERT_EQ(first, "p");
    const int reads = src.reads;

    std::vector<std::string_view> views = {"kept"};
    size_t n = d.TakeWhole(views);
    EXPECT_EQ(src.reads, reads) << "TakeWhole read the source";
    ASSERT_EQ(n + 1, views.size());
    EXPECT_EQ(views[0], "kept");
    std::vector<std::string> taken(views.begin() + 1, views.end());
    EXPECT_EQ(taken.size(), c.taken.size());
    EXPECT_TRUE(taken == c.taken);  // not printed: one payload is 16 MiB

    std::vector<std::string> after;
    errors::Error end;
    ViewAll(d, after, end);
    EXPECT_EQ(after, c.after);
    EXPECT_TRUE(Matches(end, c.end)) << "want " << Name(c.end) << ", got " << end.message();
  }
}

// Batches taken between single reads, over reads and buffers of any size,
// give the payloads and the end that ReadView alone gives.
TEST(Decoder, TakeWholeBetweenReadViewsChangesNothing) {
  std::mt19937 rng(7);
  auto header = [&](size_t n) {
    switch (rng() % 8) {
      case 0:
        return "+" + std::to_string(n);
      case 1:
        return std::string(1 + rng() % 12, '0') + std::to_string(n);
      default:
        return std::to_string(n);
    }
  };
  const std::string tails[] = {"", "7;abc", "12", "x;"};
  for (int round = 0; round < 12; ++round) {
    std::string input;
    for (int i = 0; i < 300; ++i) {
      size_t n = rng() % 5 == 0 ? rng() % 3000 : rng() % 40;
      input += header(n) + ";";
      for (size_t k = 0; k < n; ++k) input += static_cast<char>(' ' + rng() % 95);
    }
    input += tails[round % 4];

    io::StringReader whole(input);
    Decoder reference(whole);
    std::vector<std::string> want;
    errors::Error want_end;
    ViewAll(reference, want, want_end);

    for (size_t size : {16, 100, 4096}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", buffer " << size);
      io::StepReader pieces(input, 1 + rng() % 700);
      io::BufferedReader buffered(pieces, size);
      Decoder d(buffered);
      std::vector<std::string> got;
      errors::Error end;
      std::string scratch;
      for (;;) {
        if (rng() % 2 == 0) {
          std::vector<std::string_view> batch;
          d.TakeWhole(batch);
          got.insert(got.end(), batch.begin(), batch.end());
        }
        std::string_view p;
        if (end = d.ReadView(scratch, p); end) break;
        got.emplace_back(p);
      }
      ASSERT_EQ(got, want);
      EXPECT_EQ(end.message(), want_end.message());
    }
  }
}

}  // namespace
}  // namespace streams
