/*
 * Checks how export_audit_zip reads its arguments and the exact texts it refuses them with.
 * destPath is read before items, and an item may be an object or a four-element array. Every
 * refusal is prefixed with the key and the command, and names the type received and the shape
 * expected. A refused call must leave no file at the destination.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_fixture.h"

namespace quillmark::testing {
namespace {

using shell::Json;
using AuditExportArguments = ExportFixture;

// Every refusal of items is this prefix followed by the reader's own reason.
std::string items_error(const std::string& reason) {
  return "invalid args `items` for command `export_audit_zip`: " + reason;
}

TEST_F(AuditExportArguments, DestPathIsReadBeforeItems) {
  struct Case {
    Json arguments;
    std::string expected;
  };
  // In the second case both keys are mistyped, yet only destPath is reported. Key names are
  // case-sensitive, so destpath and Items count as missing.
  const std::vector<Case> cases = {
      {Json::object(),
       "invalid args `destPath` for command `export_audit_zip`: command export_audit_zip missing required key "
       "destPath"},
      {{{"destPath", 5}, {"items", 7}},
       "invalid args `destPath` for command `export_audit_zip`: invalid type: integer `5`, expected a string"},
      {{{"destPath", nullptr}},
       "invalid args `destPath` for command `export_audit_zip`: invalid type: null, expected a string"},
      {{{"destPath", dest}},
       "invalid args `items` for command `export_audit_zip`: command export_audit_zip missing required key items"},
      {{{"destpath", dest}, {"Items", Json::array()}},
       "invalid args `destPath` for command `export_audit_zip`: command export_audit_zip missing required key "
       "destPath"},
  };
  for (const Case& c : cases) {
    const shell::IpcReply reply = call(c.arguments);
    EXPECT_TRUE(reply.failed()) << c.arguments.dump();
    EXPECT_EQ(reply.error, c.expected) << c.arguments.dump();
  }

  // A raw request carries bytes instead of JSON; the refusal names destPath, the first key read.
  shell::IpcRequest raw;
  raw.command = "export_audit_zip";
  raw.raw = true;
  raw.bytes = {1, 2, 3};
  EXPECT_EQ(run_export_audit_zip(app, raw).error,
            "invalid args `destPath` for command `export_audit_zip`: command export_audit_zip expected a value for key "
            "destPath but the IPC call used a bytes payload");
}

TEST_F(AuditExportArguments, ItemsReaderTextsForBothItemForms) {
  add_image("a.jpg");
  // A valid object-form item; pairing it with a null shows that one bad item fails the whole list.
  const Json good = item("a.jpg", "2024-03-05", nullptr, "王小明");
  struct Case {
    Json items;
    std::string reason;
  };
  // In the array form, elements are checked in order before the count. [5, date] fails on the
  // integer rather than on being short, and the -3 case fails on its type before the fifth element
  // is counted. Three or fewer elements name the four expected, while five or six use the
  // fewer-elements wording.
  const std::vector<Case> cases = {
      // the list itself
      {Json::object(), "invalid type: map, expected a sequence"},
      {"a.jpg", "invalid type: string \"a.jpg\", expected a sequence"},
      {nullptr, "invalid type: null, expected a sequence"},
      // an item of neither form
      {Json::array({5}), "invalid type: integer `5`, expected struct ExportItem"},
      {Json::array({good, nullptr}), "invalid type: null, expected struct ExportItem"},
      {Json::array({"a.jpg"}), "invalid type: string \"a.jpg\", expected struct ExportItem"},
      // object form
      {Json::array({{{"dispense_date", "2024-03-05"}}}), "missing field `image_path`"},
      {Json::array({{{"image_path", "a.jpg"}, {"patient_name", "x"}}}), "missing field `dispense_date`"},
      {Json::array({Json::object()}), "missing field `image_path`"},
      {Json::array({{{"image_path", 5}, {"dispense_date", "2024-03-05"}}}),
       "invalid type: integer `5`, expected a string"},
      {Json::array({{{"image_path", "a.jpg"}, {"dispense_date", nullptr}}}), "invalid type: null, expected a string"},
      {Json::array({{{"image_path", "a.jpg"}, {"dispense_date", "d"}, {"hospital", true}}}),
       "invalid type: boolean `true`, expected a string"},
      {Json::array({{{"image_path", "a.jpg"}, {"dispense_date", "d"}, {"patient_name", Json::array()}}}),
       "invalid type: sequence, expected a string"},
      {Json::array({{{"image_path", "a.jpg"}, {"dispense_date", "d"}, {"hospital", Json::object()}}}),
       "invalid type: map, expected a string"},
      // a mistyped value is met before the check for missing keys
      {Json::array({{{"patient_name", 1.5}}}), "invalid type: floating point `1.5`, expected a string"},
      // array form
      {Json::array({Json::array()}), "invalid length 0, expected struct ExportItem with 4 elements"},
      {Json::array({Json::array({"a.jpg"})}), "invalid length 1, expected struct ExportItem with 4 elements"},
      {Json::array({Json::array({"a.jpg", "2024-03-05", nullptr})}),
       "invalid length 3, expected struct ExportItem with 4 elements"},
      {Json::array({Json::array({"a.jpg", "2024-03-05", nullptr, nullptr, "extra"})}),
       "invalid length 5, expected fewer elements in array"},
      {Json::array({Json::array({"a.jpg", "2024-03-05", nullptr, nullptr, 5, 6})}),
       "invalid length 6, expected fewer elements in array"},
      {Json::array({Json::array({5, "2024-03-05"})}), "invalid type: integer `5`, expected a string"},
      {Json::array({Json::array({"a.jpg", "2024-03-05", nullptr, -3, "extra"})}),
       "invalid type: integer `-3`, expected a string"},
      {Json::array({Json::array({"a.jpg", nullptr, nullptr, nullptr})}), "invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    const shell::IpcReply reply = export_items(c.items);
    EXPECT_TRUE(reply.failed()) << c.items.dump();
    EXPECT_EQ(reply.error, items_error(c.reason)) << c.items.dump();
    // Arguments are refused before anything is written, so the destination must not exist after
    // any of these cases.
    EXPECT_FALSE(std::filesystem::exists(dest)) << c.items.dump();
  }
}

// Unknown keys are skipped, including one that differs from image_path only by case. hospital and
// patient_name may be null or absent, and both item forms may be mixed in one list.
TEST_F(AuditExportArguments, BothFormsReachTheBodyAndUnknownKeysAreSkipped) {
  add_image("a.jpg");
  const Json items = Json::array({
      {{"image_path", "a.jpg"}, {"dispense_date", "2024-03-05"}, {"id", 7}, {"Image_Path", 1}},
      Json::array({"a.jpg", "2024-03-05", "臺大醫院", nullptr}),
      {{"image_path", "a.jpg"}, {"dispense_date", "2024-03-05"}, {"hospital", nullptr}, {"patient_name", "王小明"}},
  });
  const shell::IpcReply reply = export_items(items);
  ASSERT_FALSE(reply.failed()) << reply.error;
  // All three items name the same image, and each of them counts as written.
  EXPECT_EQ(reply.json, (Json{{"written", 3}}));
}

}  // namespace
}  // namespace quillmark::testing
