/*
 * Checks how plan_export turns export items into archive entry names, and which image names
 * is_bare_image_name accepts. A name joins the converted dispense date, the trimmed and cleaned
 * patient name, and the lower-cased extension. Repeated stems are numbered in item order. The
 * hospital value never appears in a name. entry_names runs the plan and returns only the names,
 * and it fails the test when planning fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audit_export/export_plan.h"
#include "export_fixture.h"

namespace quillmark::testing {
namespace {

using AuditExportPlan = ExportFixture;

std::vector<std::string> entry_names(const std::filesystem::path& images, const std::vector<ExportItem>& items) {
  auto plan = plan_export(images, items);
  EXPECT_TRUE(plan.ok()) << (plan.ok() ? "" : plan.error());
  std::vector<std::string> names;
  if (plan) {
    for (const PlanEntry& entry : *plan) names.push_back(entry.entry_name);
  }
  return names;
}

TEST_F(AuditExportPlan, NumbersRepeatedStemsInItemOrderAcrossExtensions) {
  add_image("a.jpg");
  add_image("b.png");
  add_image("c.jpg");
  add_image("d.jpg");
  const std::vector<ExportItem> items = {
      {"a.jpg", "2024-03-05", "臺大醫院", "王小明"},   {"b.png", "2024-03-05", std::nullopt, "王小明"},
      {"c.jpg", "2024-03-05", std::nullopt, "李大華"}, {"d.jpg", "2024-3-5", std::nullopt, " 王小明 "},
      {"a.jpg", "2024-03-06", std::nullopt, "王小明"},
  };
  // The .png item takes -1 because its stem matches the first .jpg. d.jpg, with an unpadded date
  // and a padded name, reaches the same stem and takes -2. The last item's different date gives a
  // new stem, so reusing a.jpg adds no number.
  EXPECT_EQ(entry_names(images, items),
            (std::vector<std::string>{"1130305王小明.jpg", "1130305王小明-1.png", "1130305李大華.jpg",
                                      "1130305王小明-2.jpg", "1130306王小明.jpg"}));
}

TEST_F(AuditExportPlan, BuildsDatePartNamePartAndExtension) {
  add_image("upper.JPG");
  add_image("noext");
  add_image("ends.");
  add_image("a.jpg");
  struct Case {
    ExportItem item;
    std::string expected;
  };
  // No name, an empty one, or only white space gives the fallback name. A name that cleans to
  // nothing leaves the name part empty. Dates that are not converted still lose the characters
  // that are removed from file names, such as / and :.
  const std::vector<Case> cases = {
      {{"upper.JPG", "2024-03-05", std::nullopt, "王小明"}, "1130305王小明.jpg"},
      {{"noext", "2024-03-05", std::nullopt, "王小明"}, "1130305王小明"},
      {{"ends.", "2024-03-05", std::nullopt, "王小明"}, "1130305王小明."},
      {{"a.jpg", "2024-03-05", std::nullopt, std::nullopt}, "1130305未命名.jpg"},
      {{"a.jpg", "2024-03-05", std::nullopt, ""}, "1130305未命名.jpg"},
      {{"a.jpg", "2024-03-05", std::nullopt, " \u3000\t"}, "1130305未命名.jpg"},
      {{"a.jpg", "2024-03-05", std::nullopt, " 王/小:明? "}, "1130305王小明.jpg"},
      {{"a.jpg", "2024-03-05", std::nullopt, "???"}, "1130305.jpg"},
      {{"a.jpg", "2024-03-05", std::nullopt, "?\u3000王小明\t*"}, "1130305王小明.jpg"},
      {{"a.jpg", "1911-12-31", std::nullopt, "王小明"}, "1911-12-31王小明.jpg"},
      {{"a.jpg", "2024/03/05", std::nullopt, "王小明"}, "20240305王小明.jpg"},
      {{"a.jpg", "2024-03-05T00:00", std::nullopt, "王小明"}, "2024-03-05T0000王小明.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entry_names(images, {c.item}), std::vector<std::string>{c.expected})
        << c.item.image_path << " " << c.item.dispense_date << " " << c.item.patient_name.value_or("<none>");
  }
}

TEST(AuditExportBareImageName, RefusesAnythingButOneNameInsideTheFolder) {
  // Refused: empty names, dot names, either separator, absolute paths, a drive-letter colon, and
  // an embedded NUL.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../x.jpg", "sub/x.jpg", "sub\\x.jpg",
                                                          "/abs.jpg", "C:x.jpg", "z:", std::string("x.jpg\0y", 7)}) {
    EXPECT_FALSE(is_bare_image_name(name)) << name;
  }
  // Dots inside a name and a colon after a digit are accepted.
  for (const std::string& name :
       std::vector<std::string>{"0123456789abcdef0123456789abcdef.jpg", "..x", "x..", "1:x.jpg", "王.png"}) {
    EXPECT_TRUE(is_bare_image_name(name)) << name;
  }
}

}  // namespace
}  // namespace quillmark::testing
