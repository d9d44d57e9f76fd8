/*
 * Checks the template texts twice, first as plain strings and then as the template engine renders
 * them.
 */
#include "pkg/commands/commonflags/templates.h"

#include <gtest/gtest.h>

#include "platform/template/template.h"

namespace commonflags {
namespace {

using texttemplate::Record;
using texttemplate::Render;

TEST(TemplatesTest, Texts) {
  EXPECT_EQ(SuccessTemplate("Email"), "{{ \"v\" | green }} Email: ");
  EXPECT_EQ(SelectedTemplate("Rack"), "{{ \"v\" | green }} Rack: {{ . | faint }}");
  EXPECT_EQ(SelectedWithPropertyNameTemplate("Region", ".Description"),
            "{{ \"v\" | green }} Region: {{ .Description | faint }}");
  // The bare name must give the same text as the one with its dot above.
  EXPECT_EQ(SelectedWithPropertyNameTemplate("Region", "Description"),
            "{{ \"v\" | green }} Region: {{ .Description | faint }}");
}

TEST(TemplatesTest, Rendered) {
  Record vendor;
  vendor.Set("Title", "DigitalOcean");
  EXPECT_EQ(*Render(SuccessTemplate("Password"), "Password"), "\x1b[32mv\x1b[0m Password: ");
  // Without colour the green and faint filters leave their text unchanged; the other two
  // renderings use the default options, which colour.
  EXPECT_EQ(*Render(SelectedTemplate("Provider"), "mine", {.color = false}), "v Provider: mine");
  EXPECT_EQ(*Render(SelectedWithPropertyNameTemplate("Vendor", ".Title"), vendor),
            "\x1b[32mv\x1b[0m Vendor: \x1b[2mDigitalOcean\x1b[0m");
}

}  // namespace
}  // namespace commonflags
