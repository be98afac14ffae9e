// The token kept under the user's data protection in a store file, and store saves that
// replace the file in one step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/windows/win32.h"
#include "replacement_faults.h"
#include "shell/secret_protection.h"
#include "store_file.h"
#include "windows_test_support.h"

namespace shell {
namespace {

// A token of the platform's shape: three dot-separated parts.
constexpr std::string_view kToken = "eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjQxMDI0NDQ4MDB9.c2lnbmF0dXJlLW9mLXRoZS10b2tlbg";
const SecretOwner kOwner{"app.quillmark.desktop", "platform token"};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Changes one base64 digit well inside the protected bytes.
std::string with_changed_byte(std::string text) {
  const std::size_t at = kProtectedTextPrefix.size() + (text.size() - kProtectedTextPrefix.size()) / 2;
  text[at] = text[at] == 'A' ? 'B' : 'A';
  return text;
}

TEST(SecretProtection, RoundTripsAndRefusesAChangedBlob) {
  const auto sealed = protect_secret(kOwner, kToken);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(is_protected_text(*sealed)) << *sealed;
  EXPECT_EQ(sealed->find(kToken), std::string::npos);

  const auto clear = unprotect_secret(kOwner, *sealed);
  ASSERT_TRUE(clear) << clear.error();
  EXPECT_EQ(*clear, kToken);

  const auto tampered = unprotect_secret(kOwner, with_changed_byte(*sealed));
  ASSERT_FALSE(tampered);
  EXPECT_TRUE(tampered.error().starts_with("the data protection cannot recover the secret: ")) << tampered.error();
  EXPECT_NE(tampered.error().find(" (os error "), std::string::npos) << tampered.error();

  const auto foreign = unprotect_secret(kOwner, "protected:secret-service:1234");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "the value was not protected for this Windows user");
}

TEST(SecretProtection, TheStoreFileHoldsNoClearTokenAndRefusesATamperedOne) {
  quillmark::windows_tests::ScratchFolder scratch;
  modules::StoreFile store;
  store.path = scratch.path() / "auth.json";
  store.protected_keys = {"auth_token"};
  store.application = kOwner.application;
  store.values["auth_token"] = kToken;
  const auto saved = modules::save_store_file(store);
  ASSERT_TRUE(saved) << saved.error();

  const std::string file = read_text(store.path);
  EXPECT_EQ(file.find(kToken), std::string::npos) << file;
  for (std::size_t part = 0; part < kToken.size(); part += 16) {
    EXPECT_EQ(file.find(kToken.substr(part, 16)), std::string::npos) << file;
  }
  EXPECT_NE(file.find("protected:dpapi:"), std::string::npos) << file;

  modules::StoreFile reread;
  reread.path = store.path;
  reread.protected_keys = store.protected_keys;
  reread.application = store.application;
  const auto loaded = modules::load_store_file(reread);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(reread.values.value("auth_token", ""), kToken);

  // The same file with one byte of the blob changed: the token cannot be read back, and
  // the damaged text is kept rather than lost.
  auto json = Json::parse(file);
  const std::string damaged = with_changed_byte(json["auth_token"].get<std::string>());
  json["auth_token"] = damaged;
  std::ofstream(store.path, std::ios::binary | std::ios::trunc) << json.dump(2);
  const auto reloaded = modules::load_store_file(reread);
  ASSERT_TRUE(reloaded) << reloaded.error();
  EXPECT_FALSE(reread.values.contains("auth_token"));
  ASSERT_EQ(reread.unreadable.count("auth_token"), 1u);
  EXPECT_EQ(reread.unreadable["auth_token"].text, damaged);
  EXPECT_TRUE(reread.unreadable["auth_token"].reason.starts_with("the data protection cannot recover the secret: "))
      << reread.unreadable["auth_token"].reason;
}

// Reads the whole file as another program would: sharing everything, so that the
// replacement may go on while it reads.
std::optional<std::string> read_shared(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

TEST(StoreSave, ReplacesTheFileInOneStep) {
  quillmark::windows_tests::ScratchFolder scratch;
  modules::StoreFile store;
  store.path = scratch.path() / "settings.json";
  // A short and a long file, so that a reader that caught a write half-way would see
  // a cut-off long one or a long one's tail behind a short one.
  const std::string long_name(256 * 1024, 'x');
  const auto settings = [&](bool long_one) {
    return Json{{"pharmacy_name", long_one ? long_name : std::string("short")}, {"cloud_mode", long_one}};
  };
  store.values["settings"] = settings(false);
  ASSERT_TRUE(modules::save_store_file(store));

  std::atomic<bool> writing{true};
  std::atomic<int> failed_saves{0};
  std::string save_failure;
  std::thread writer([&] {
    for (int round = 0; round < 200; ++round) {
      store.values["settings"] = settings(round % 2 == 0);
      if (auto saved = modules::save_store_file(store); !saved) {
        ++failed_saves;
        save_failure = saved.error();
      }
    }
    writing = false;
  });

  int reads = 0;
  int bad_reads = 0;
  std::string bad_sample;
  while (writing) {
    const auto text = read_shared(store.path);
    if (!text) {
      ++bad_reads;
      bad_sample = "the file was missing";
      continue;
    }
    ++reads;
    const Json read = Json::parse(*text, nullptr, false);
    if (read.is_discarded() || (read["settings"] != settings(false) && read["settings"] != settings(true))) {
      ++bad_reads;
      bad_sample = text->substr(0, 80) + "... (" + std::to_string(text->size()) + " bytes)";
    }
    // Readers come and go; one that never let go of the file would stop every save
    // on Windows, where an open file cannot be replaced.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.join();
  EXPECT_EQ(failed_saves, 0) << save_failure;
  EXPECT_GT(reads, 0);
  EXPECT_EQ(bad_reads, 0) << bad_sample;

  // No temporary file stays behind.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path())) ++files;
  EXPECT_EQ(files, 1u);
}

// A save is done only when the new file is in place: a failed flush or move fails it with
// the system's text and keeps the old file; a failure after the move keeps the new one.
TEST(StoreSave, AFailedStepFailsTheSave) {
  using quillmark::testing::ReplacementFaults;
  using enum quillmark::testing::ReplacementStep;
  const std::string failure = platform::win32_error_text(ERROR_GEN_FAILURE);
  for (const auto [failing, new_in_place] : {std::pair{flush, false}, {move, false}, {sync_folder, true}}) {
    SCOPED_TRACE(quillmark::testing::step_name(failing));
    quillmark::windows_tests::ScratchFolder scratch;
    modules::StoreFile store;
    store.path = scratch.path() / "settings.json";
    store.values["settings"] = "甲";
    ASSERT_TRUE(modules::save_store_file(store));
    const std::string earlier = read_text(store.path);
    store.values["settings"] = "乙";
    ReplacementFaults steps;
    steps.fail(failing, failure);
    const auto saved = modules::save_store_file(store);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().ends_with(": " + failure)) << saved.error();
    EXPECT_EQ(read_text(store.path) == earlier, !new_in_place);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path())) ++files;
    EXPECT_EQ(files, 1u);
  }
}

}  // namespace
}  // namespace shell
