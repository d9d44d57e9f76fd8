// A small regular-expression engine for the expressions that ignore
// patterns turn into. The syntax is the Perl-like one of RE2 (literals,
// '.', classes with ranges and [:name:] sets, groups, '|', the repetitions
// * + ? {n,m} and their lazy forms, ^ $ \A \z, the flags i m s U); matching
// runs in time linear in the text (no backtracking), over UTF-8 code points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/result.h"

namespace ignore {

class Regex {
 public:
  // Fails with "error parsing regexp: <reason>: `<part>`".
  static errors::Result<Regex> Compile(std::string_view expr);

  // True when the expression matches somewhere in text (anchors, if any,
  // come from the expression itself).
  bool Search(std::string_view text) const;

  struct Range {
    char32_t lo, hi;
  };
  enum class Op : uint8_t { kRanges, kAny, kAnyNotNL, kSplit, kJmp, kAssert, kMatch };
  enum class Assertion : uint8_t { kBeginText, kEndText, kBeginLine, kEndLine };
  struct Inst {
    Op op;
    Assertion assertion = Assertion::kBeginText;
    int out = -1, out1 = -1;
    uint32_t ranges = 0, nranges = 0;  // slice of ranges_ for kRanges
  };

 private:
  friend class RegexCompiler;
  std::vector<Inst> prog_;
  std::vector<Range> ranges_;
  int start_ = 0;
};

}  // namespace ignore
