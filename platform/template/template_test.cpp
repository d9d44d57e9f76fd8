/*
 * Drives the template language from outside: a text goes through Parse and Execute, or through
 * Render for both, and the output or error message is compared with the expected one. Most tests
 * are tables of cases walked by a loop that puts the case's name or text into the failure message.
 * SizeRow and Region build the records behind the picker cases, where one parsed template is
 * executed with colour off and then on. The last test calls FormatFloat directly, as it decides
 * how floats look in template output.
 */
#include "platform/template/template.h"

#include <gtest/gtest.h>

namespace texttemplate {
namespace {

// A styled text is expected as its code, the text and R. Every style function adds its own R, so
// nested styles end in a run of them: faint around underline gives F + U + "x" + R + R.
const std::string R = "\x1b[0m", B = "\x1b[1m", F = "\x1b[2m", U = "\x1b[4m";
const std::string Red = "\x1b[31m", Green = "\x1b[32m", Yellow = "\x1b[33m", Blue = "\x1b[34m";

// Mixes fixed members with computed ones, so that templates read both. Count is the float 2.0,
// which must print as "2" for the row to show "2vCPU". The inner records are copied when they are
// set, so they have to be filled before that.
Record SizeRow() {
  Record processor;
  processor.Set("Count", 2.0).Set("Class", "vCPU");
  Record vendor;
  vendor.Set("Title", "DigitalOcean");
  Record size;
  size.Set("Category", "standard")
      .Set("Name", "s-1vcpu-2gb")
      .Set("Processor", processor)
      .Set("Vendor", vendor)
      .Add("MemoryDescription", [] { return Value("2G"); })
      .Add("MonthlyPriceDescription", [] { return Value("$10 USD"); })
      .Add("Selectable", [] { return Value(true); })
      .Add("UnselectableReason", [] { return Value(""); });
  return size;
}

// The getters run after this function has returned, so they capture selectable by value.
Record Region(bool selectable) {
  Record r;
  r.Add("Description", [] { return Value("nyc1: New York 1"); })
      .Add("Selectable", [selectable] { return Value(selectable); })
      .Add("UnselectableReason", [selectable] { return Value(selectable ? "" : "sold out"); });
  return r;
}

// One template with its two expected outputs; plain is colored without the codes.
struct Case {
  const char* what;
  std::string text;
  Value dot;
  std::string plain;    // colour off
  std::string colored;  // colour on
};

// The templates the pickers and prompts use, with colour on and off.
TEST(TemplateTest, PickerAndPromptTemplates) {
  // The innermost pipe writes its code closest to the text: underline, faint, underline around
  // "standard" gives U + F + U + "standard" + R + R + R. The last "| underline" stands outside the
  // inner parentheses, so it takes the result of the whole print and puts one more U and R around
  // the row's tail.
  const std::string size_active =
      "{{ \">\" | bold }} {{ ( .Category | underline ) | faint | underline }} {{ ( .Name | "
      "underline ) | faint | underline }} {{ print (print .Processor.Count .Processor.Class) \" "
      "\" .MemoryDescription \" RAM \" (print .Vendor.Title \" /mo: \" | faint | underline) "
      "(.MonthlyPriceDescription | red | underline) | underline }}";
  const std::string size_inactive =
      "{{ \">\" | bold }} {{ .Category | faint }} {{ .Name | faint }} {{ print (print "
      ".Processor.Count .Processor.Class) \" \" .MemoryDescription \" RAM \" (print .Vendor.Title "
      "\" /mo: \" | faint) .MonthlyPriceDescription }}";
  const std::string region_active =
      "{{if .Selectable }}{{.Description | blue}}{{else}}{{.Description | red}}{{end}}";
  // There is no else branch, so a selectable region must give an empty text rather than an error.
  const std::string region_details =
      "{{if not .Selectable }}{{.Description}}: {{.UnselectableReason | red}}{{end}}";
  Record quickstart;
  quickstart.Set("Description", "Go API").Set("Name", "go-api-quickstart");
  Record vendor;
  vendor.Set("PromptTitle", "DigitalOcean (API token)").Set("Title", "DigitalOcean");

  const Case cases[] = {
      {"size, active row", size_active, SizeRow(),
       "> standard s-1vcpu-2gb 2vCPU 2G RAM DigitalOcean /mo: $10 USD",
       B + ">" + R + " " + U + F + U + "standard" + R + R + R + " " + U + F + U + "s-1vcpu-2gb" +
           R + R + R + " " + U + "2vCPU 2G RAM " + U + F + "DigitalOcean /mo: " + R + R + U + Red +
           "$10 USD" + R + R + R},
      {"size, other row", size_inactive, SizeRow(),
       "> standard s-1vcpu-2gb 2vCPU 2G RAM DigitalOcean /mo: $10 USD",
       B + ">" + R + " " + F + "standard" + R + " " + F + "s-1vcpu-2gb" + R + " 2vCPU 2G RAM " + F +
           "DigitalOcean /mo: " + R + "$10 USD"},
      {"size, details", "{{if not .Selectable }}{{.UnselectableReason | red}}{{end}}", SizeRow(),
       "", ""},
      {"region, active, selectable", region_active, Region(true), "nyc1: New York 1",
       Blue + "nyc1: New York 1" + R},
      {"region, active, unselectable", region_active, Region(false), "nyc1: New York 1",
       Red + "nyc1: New York 1" + R},
      {"region, other row", "{{.Description}}", Region(false), "nyc1: New York 1",
       "nyc1: New York 1"},
      {"region, details, selectable", region_details, Region(true), "", ""},
      {"region, details, unselectable", region_details, Region(false), "nyc1: New York 1: sold out",
       "nyc1: New York 1: " + Red + "sold out" + R},
      {"quickstart, active", "{{.Description | blue}}", quickstart, "Go API", Blue + "Go API" + R},
      {"vendor, active", "{{.PromptTitle | blue}}", vendor, "DigitalOcean (API token)",
       Blue + "DigitalOcean (API token)" + R},
      {"success line", "{{ \"v\" | green }} Email: ", Value(),
       "v Email: ", Green + "v" + R + " Email: "},
      {"selected item", "{{ \"v\" | green }} Rack: {{ . | faint }}", Value("my-rack"),
       "v Rack: my-rack", Green + "v" + R + " Rack: " + F + "my-rack" + R},
      {"selected property", "{{ \"v\" | green }} Vendor: {{ .Title | faint }}", vendor,
       "v Vendor: DigitalOcean", Green + "v" + R + " Vendor: " + F + "DigitalOcean" + R},
      {"destructive confirmation", "{{ . | red}}", Value("Are you sure you want to sign-out [yn]"),
       "Are you sure you want to sign-out [yn]",
       Red + "Are you sure you want to sign-out [yn]" + R},
      {"cautious confirmation", "{{ . | yellow}} [yn]", Value("proceed?"), "proceed? [yn]",
       Yellow + "proceed?" + R + " [yn]"},
      {"nested styles", "{{ ( .A | underline ) | faint }}", Record().Set("A", "x"), "x",
       F + U + "x" + R + R},
  };
  for (const Case& c : cases) {
    // The case's name doubles as the template's name, so a parse error names the case as well.
    auto t = Template::Parse(c.text, c.what);
    ASSERT_TRUE(t.ok()) << c.what << ": " << t.error().message();
    auto plain = t->Execute(c.dot, {.color = false});
    ASSERT_TRUE(plain.ok()) << c.what << ": " << plain.error().message();
    EXPECT_EQ(*plain, c.plain) << c.what;
    // Executes the same parsed template again: the colour choice belongs to the execution and not
    // to the parsed text.
    auto colored = t->Execute(c.dot, {.color = true});
    ASSERT_TRUE(colored.ok()) << c.what;
    EXPECT_EQ(*colored, c.colored) << c.what;
  }
}

TEST(TemplateTest, LanguageForms) {
  Record inner;
  inner.Set("N", 3).Set("Empty", "");
  // Has no "String" member, which is why {{ . }} prints "{}".
  Record dot;
  dot.Set("Inner", inner).Set("Name", "web").Set("On", true).Set("Off", false).Set("Zero", 0);
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"plain text", "plain text"},
      {"{{ . }}", "{}"},
      {"{{.Name}}-{{ .Inner.N }}", "web-3"},
      {"{{ (.Inner).N }}", "3"},
      {"{{ print 1 2 }}|{{ print \"a\" 1 2 \"b\" }}|{{ print 1 \"x\" 2 }}", "1 2|a1 2b|1x2"},
      {"{{ print 2.0 \"vCPU\" }} {{ print 1.5 }} {{ -4 }}", "2vCPU 1.5 -4"},
      {"{{ print }}", ""},
      {"{{if .On}}yes{{else}}no{{end}}", "yes"},
      {"{{if .Off}}a{{else if .Zero}}b{{else if .Name}}c{{else}}d{{end}}", "c"},
      {"{{if .Inner.Empty}}a{{end}}{{if not .Inner.Empty}}b{{end}}", "b"},
      {"{{ if nil }}a{{ else }}b{{ end }}", "b"},
      {"{{ and .On .Name }} {{ and .Off .Name }} {{ or .Zero .Name }} {{ or .Off .Zero }}",
       "web false web 0"},
      {"{{ eq .Name \"api\" \"web\" }} {{ eq .Inner.N 3.0 }} {{ ne .Name \"web\" }}",
       "true true false"},
      {"a  {{- .Name -}}  b\n{{- \"!\" }}", "awebb!"},
      {"{{ `raw \\n` }}{{ \"\\t\\\"\\x41\\u00e9\\101\" }}", "raw \\n\t\"Aé\x41"},
      {"{{ \"}}\" }}", "}}"},
      {"{{ true }} {{ nil }}", "true <no value>"},
      {"{{ .Name | print \"x\" }}", "xweb"},
  };
  for (const auto& c : cases) {
    auto out = Render(c.text, dot, {.color = false});
    ASSERT_TRUE(out.ok()) << c.text << ": " << out.error().message();
    EXPECT_EQ(*out, c.want) << c.text;
  }
}

TEST(TemplateTest, RecordPrintsByItsStringMember) {
  Record r;
  r.Add("String", [] { return Value("shown"); });
  EXPECT_EQ(*Render("{{ . }}", r), "shown");
}

// Two reads in one execution must give 1 and then 2, so a result kept from the first read would
// fail here. The getter refers to calls, which therefore has to outlive the execution.
TEST(TemplateTest, MethodsRunWhenRead) {
  int calls = 0;
  Record r;
  r.Add("Count", [&calls] { return Value(++calls); });
  auto t = Template::Parse("{{ .Count }} {{ .Count }}");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(*t->Execute(r), "1 2");
}

TEST(TemplateTest, ParseErrorsAreErrorsNotCrashes) {
  const char* cases[] = {
      "{{ .Name",      // unclosed action
      "{{ }}",         // empty action
      "{{ if .A }}x",  // no end
      "{{ end }}",     // stray end
      "{{ else }}",    // stray else
      "{{ if .A }}{{ else }}{{ else }}{{ end }}",
      "{{ \"abc }}",              // unterminated string
      "{{ \"\\q\" }}",            // bad escape
      "{{ nosuch . }}",           // unknown function
      "{{ .A .B }}",              // argument to a field
      "{{ .A | .B }}",            // field as a pipeline stage
      "{{ (.A }}",                // unclosed paren
      "{{ range .A }}{{ end }}",  // unsupported action
      "{{ $x }}",                 // variables are not supported
      "{{ 12abc }}",
      "{{ \"a\".B }}",
      "{{ .A ) }}",
  };
  for (const char* text : cases) {
    auto t = Template::Parse(text, "bad");
    EXPECT_FALSE(t.ok()) << text;
    if (!t.ok()) {
      // Searching backwards from position 0 can match at the very start alone, so this tests for a
      // prefix: the word "template" and then the name given to Parse.
      EXPECT_EQ(t.error().message().rfind("template: bad:", 0), 0u) << t.error().message();
    }
  }
}

// The limit is 100 levels, for parentheses and for if blocks alike; the cases sit on both sides of
// it. The far larger counts check that deep input is refused with an error instead of using up the
// stack.
TEST(TemplateTest, NestingIsBoundedNotAStackOverflow) {
  // Repeats open n times, then inner, then close n times: nest(2, "(", "1", ")") is "((1))".
  auto nest = [](size_t n, const std::string& open, const std::string& inner,
                 const std::string& close) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += open;
    s += inner;
    for (size_t i = 0; i < n; ++i) s += close;
    return s;
  };
  struct Case {
    std::string text;
    const char* out;  // nullptr: refused as too deep
  };
  // In the else-if cases the opening if counts as a level too: 1 + 99 is accepted and 1 + 100
  // refused. A single end closes the whole chain, so nest gets an empty close there.
  const Case cases[] = {
      {"{{ " + nest(100, "(", "1", ")") + " }}", "1"},
      {"{{ " + nest(101, "(", "1", ")") + " }}", nullptr},
      {"{{ " + nest(5000, "(", "1", ")") + " }}", nullptr},
      {nest(100, "{{ if 1 }}", "x", "{{ end }}"), "x"},
      {nest(101, "{{ if 1 }}", "x", "{{ end }}"), nullptr},
      {nest(50000, "{{ if 1 }}", "x", "{{ end }}"), nullptr},
      // A chain of else-ifs nests as deep as its length.
      {"{{ if 0 }}" + nest(99, "{{ else if 0 }}", "", "") + "{{ else }}x{{ end }}", "x"},
      {"{{ if 0 }}" + nest(100, "{{ else if 0 }}", "", "") + "{{ else }}x{{ end }}", nullptr},
  };
  for (const auto& c : cases) {
    // The texts can run to hundreds of thousands of characters, so a failure shows the first 40
    // and the length, which tells apart cases that begin alike.
    SCOPED_TRACE(c.text.substr(0, 40) + "... of " + std::to_string(c.text.size()));
    auto out = Render(c.text, Value());
    if (c.out != nullptr) {
      ASSERT_TRUE(out.ok()) << out.error().message();
      EXPECT_EQ(*out, c.out);
    } else {
      ASSERT_FALSE(out.ok());
      EXPECT_NE(out.error().message().find("nested too deeply"), std::string::npos)
          << out.error().message();
    }
  }
}

// Covers a missing member, a member asked of a text, and wrong argument counts. In .Name | red |
// not 1 the piped value comes after the 1, so not receives two arguments.
TEST(TemplateTest, ExecutionErrors) {
  Record r;
  r.Set("Name", "web");
  const char* cases[] = {
      "{{ .Missing }}", "{{ .Name.Length }}", "{{ red }}",
      "{{ red 1 2 }}",  "{{ not }}",          "{{ .Name | red | not 1 }}",
  };
  for (const char* text : cases) {
    auto out = Render(text, r);
    EXPECT_FALSE(out.ok()) << text;
  }
  auto out = Render("{{ .Missing }}", r);
  // Render was given no template name, so nothing stands between the first two colons.
  EXPECT_EQ(out.error().message(),
            "template: : executing at <.Missing>: can't evaluate field Missing");
}

// Whatever the text holds, the quoted form must evaluate to the same bytes: "{{ .X }}" comes back
// as text and is not run, and control characters and bytes that are not UTF-8 survive.
TEST(TemplateTest, QuoteMakesALiteralThatReadsBack) {
  for (std::string s : {"plain", "with \"quotes\" and \\", "{{ .X }}", "tab\tnew\nline\x1b[0m",
                        "\a\b\f\v C1 \xc2\x9b, not UTF-8 \xff\xc3(, \xe2\x80\xa8 caf\xc3\xa9"}) {
    auto out = Render("{{ " + Quote(s) + " }}", Value());
    ASSERT_TRUE(out.ok()) << s;
    EXPECT_EQ(*out, s);
  }
}

// The cases lie around both switches of form: 100000 is still written out while 1e6 becomes
// "1e+06", and 0.0001 is written out while 0.00001 becomes "1e-05".
TEST(FormatFloatTest, ShortestDigitsAndExponentForm) {
  struct {
    double d;
    const char* want;
  } cases[] = {{5, "5"},
               {10.5, "10.5"},
               {100000, "100000"},
               {1e6, "1e+06"},
               {1234567.5, "1.2345675e+06"},
               {0.0001, "0.0001"},
               {0.00001, "1e-05"},
               {2, "2"},
               {0, "0"},
               {-2.5, "-2.5"},
               {1e21, "1e+21"},
               {0.1, "0.1"},
               {123456789, "1.23456789e+08"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.d), c.want) << c.d;
}

}  // namespace
}  // namespace texttemplate
