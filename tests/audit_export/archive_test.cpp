/*
 * Checks the audit archive that export_audit_zip writes. Entry names are built from the dispense
 * date in year-minus-1911 form and the patient, repeats get numbers, and the CSV list comes last.
 * The zip is read back through libzip and also as raw header bytes, so the fixed entry fields are
 * checked at both levels. Each test uses the fixture's temporary data folder and destination,
 * which are removed afterwards.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "audit_export/audit_archive.h"
#include "audit_export/export_plan.h"
#include "export_fixture.h"
#include "zip_reading.h"

namespace quillmark::testing {
namespace {

using shell::Json;
using AuditExportArchive = ExportFixture;

// The CSV list starts with a UTF-8 byte order mark and a header row, and each row ends with CRLF.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kHeader = kBom + "檔名,調劑日期,醫院名稱,病患姓名\r\n";

// 1980-01-01 00:00 local time, the earliest DOS time; tm_year counts from 1900, and tm_isdst of -1
// lets mktime decide on daylight saving.
std::time_t earliest_dos_time() {
  std::tm stamp{};
  stamp.tm_year = 80;
  stamp.tm_mon = 0;
  stamp.tm_mday = 1;
  stamp.tm_isdst = -1;
  return std::mktime(&stamp);  // DOS stamps are local times, and libzip reads them so
}

bool is_ascii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

TEST_F(AuditExportArchive, ThreeImagesOfOnePatientGetNumberedNamesAndTheList) {
  // Three images share a date and patient, so the first keeps the plain name and the next get -1
  // and -2 in item order; 2024-03-05 becomes 1130305 (2024 − 1911 = 113).
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) add_image(name);
  const Json items =
      Json::array({item("a.jpg", "2024-03-05", "臺大醫院", "王小明"), item("b.jpg", "2024-03-05", "臺大醫院", "王小明"),
                   item("c.jpg", "2024-03-05", "臺大醫院", "王小明")});
  const shell::IpcReply reply = export_items(items);
  ASSERT_FALSE(reply.failed()) << reply.error;
  // The count is of images written; the CSV entry is not included.
  EXPECT_EQ(reply.json.dump(), R"({"written":3})");

  const ReadArchive archive = read_zip(dest);
  ASSERT_EQ(archive.error, "");
  std::vector<std::string> names;
  for (const ReadEntry& entry : archive.entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"1130305王小明.jpg", "1130305王小明-1.jpg", "1130305王小明-2.jpg",
                                             "處方箋清單.csv"}));
  EXPECT_EQ(archive.entries.back().data, kHeader +
                                             "1130305王小明.jpg,1130305,臺大醫院,王小明\r\n"
                                             "1130305王小明-1.jpg,1130305,臺大醫院,王小明\r\n"
                                             "1130305王小明-2.jpg,1130305,臺大醫院,王小明\r\n");
}

TEST_F(AuditExportArchive, EntriesAreStoredWithTheFixedOptionsAndTheImagesUnchanged) {
  add_image("0123456789abcdef0123456789abcdef.png", "128x128.png");
  add_image("fedcba9876543210fedcba9876543210.PNG", "128x128@2x.png");
  add_image("noext", "32x32.png");
  // The first item puts a comma in the hospital and spaces and path characters in the patient. The
  // second uses the array form with a slashed date and no patient. The third has no extension and
  // no hospital.
  const Json items = Json::array({
      item("0123456789abcdef0123456789abcdef.png", "2024-03-05", "臺大,醫院", " 王/小:明? "),
      Json::array({"fedcba9876543210fedcba9876543210.PNG", "2024/03/05", "說\"好\"", nullptr}),
      item("noext", "2023-12-31", nullptr, "Wang"),
  });
  const shell::IpcReply reply = export_items(items);
  ASSERT_FALSE(reply.failed()) << reply.error;
  EXPECT_EQ(reply.json, (Json{{"written", 3}}));
  // The size the room check uses is the size written, here without any zip64 record.
  auto plan = plan_export(images, *read_export_items(items));
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(std::filesystem::file_size(dest), audit_archive_size(*plan, audit_list(*plan)));

  const ReadArchive archive = read_zip(dest);
  ASSERT_EQ(archive.error, "");
  ASSERT_EQ(archive.entries.size(), 4u);
  // In entry names the patient loses its spaces and / : ?, the slashed date stays as 20240305 with
  // the placeholder name, .PNG is lower-cased, and a file without an extension stays bare.
  const std::vector<std::string> expected_names = {"1130305王小明.png", "20240305未命名.png", "1121231Wang",
                                                   "處方箋清單.csv"};
  const std::vector<std::string> sources = {"0123456789abcdef0123456789abcdef.png",
                                            "fedcba9876543210fedcba9876543210.PNG", "noext"};
  for (std::size_t index = 0; index < archive.entries.size(); ++index) {
    const ReadEntry& entry = archive.entries[index];
    EXPECT_EQ(entry.name, expected_names[index]);
    // Read strictly, a name is taken as UTF-8 only under the UTF-8 flag.
    EXPECT_EQ(entry.strict_name, expected_names[index]);
    EXPECT_EQ(entry.method, ZIP_CM_STORE) << entry.name;
    EXPECT_EQ(entry.mtime, earliest_dos_time()) << entry.name;
    EXPECT_EQ(entry.opsys, ZIP_OPSYS_UNIX) << entry.name;
    // The upper 16 bits of the external attributes hold the Unix mode, here a regular file with
    // permissions 0644.
    EXPECT_EQ(entry.attributes >> 16, 0100644u) << entry.name;
    if (index < sources.size()) EXPECT_EQ(entry.data, read_file((images / sources[index]).string())) << entry.name;
  }
  // The CSV keeps the patient text raw; fields with a comma or quote are quoted with inner quotes
  // doubled, and a null field is empty.
  EXPECT_EQ(archive.entries[3].data, kHeader +
                                         "1130305王小明.png,1130305,\"臺大,醫院\", 王/小:明? \r\n"
                                         "20240305未命名.png,2024/03/05,\"說\"\"好\"\"\",\r\n"
                                         "1121231Wang,1121231,,Wang\r\n");

  const std::vector<RawHeader> headers = raw_headers(read_file(dest));
  ASSERT_EQ(headers.size(), 4u);
  for (const RawHeader& header : headers) {
    // Bit 11 of the general-purpose flags marks a UTF-8 name; only names with non-ASCII bytes may
    // carry it.
    const bool utf8 = (header.flags & (1u << 11)) != 0;
    EXPECT_EQ(utf8, !is_ascii(header.name)) << header.name;
    EXPECT_EQ(header.flags, header.local_flags) << header.name;
    EXPECT_EQ(header.flags & ~(1u << 11), 0u) << header.name;  // no encryption, no data descriptor
    EXPECT_EQ(header.method, 0) << header.name;
    // The DOS date packs (year − 1980) << 9 | month << 5 | day, so 1980-01-01 is 0 | 32 | 1 =
    // 0x21.
    EXPECT_EQ(header.dos_date, 0x21) << header.name;  // 1980-01-01
    EXPECT_EQ(header.dos_time, 0) << header.name;
    EXPECT_EQ(header.local_dos_date, 0x21) << header.name;
    EXPECT_EQ(header.local_dos_time, 0) << header.name;
    EXPECT_EQ(header.made_by >> 8, 3) << header.name;  // Unix, so the mode is read
    EXPECT_LT(header.needed, 45) << header.name;       // not a zip64 entry
    EXPECT_EQ(header.extra_length, 0) << header.name;  // no zip64 record, no padding
    EXPECT_EQ(header.local_extra_length, 0) << header.name;
    EXPECT_EQ(header.name.find('/'), std::string::npos) << header.name;
  }
}

TEST_F(AuditExportArchive, ReplacesAnExistingFileAtTheDestination) {
  add_image("a.jpg");
  {
    std::ofstream old(dest, std::ios::binary);
    // A 100000-byte file of x is at the destination first; the new archive is far smaller, so any
    // x left over would show that the old file was only partly overwritten.
    old << std::string(100000, 'x');
  }
  const shell::IpcReply reply = export_items(Json::array({item("a.jpg", "2024-03-05", nullptr, "王小明")}));
  ASSERT_FALSE(reply.failed()) << reply.error;
  const ReadArchive archive = read_zip(dest);
  ASSERT_EQ(archive.error, "");
  // One image plus the CSV list.
  ASSERT_EQ(archive.entries.size(), 2u);
  EXPECT_EQ(read_file(dest).find("xxxx"), std::string::npos);
}

}  // namespace
}  // namespace quillmark::testing
