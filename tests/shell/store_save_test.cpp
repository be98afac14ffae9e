// Store saves on real files: a save is reported done only when the new file is durable,
// and the file a failed save leaves in place keeps what it names.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "replacement_faults.h"
#include "scratch_folder.h"
#include "shell/file_write.h"
#include "shell/path_text.h"
#include "shell/sys_error.h"
#include "store_file.h"

namespace shell::modules {
namespace {

using quillmark::testing::ReplacementFaults;
using quillmark::testing::ReplacementStep;
using StoreSave = quillmark::testing::ScratchFolderTest;

using quillmark::testing::names_in;
using quillmark::testing::read_all;

TEST_F(StoreSave, AFailedStepFailsTheSaveWithTheSystemsText) {
  using enum ReplacementStep;
  const std::string earlier = "{\n  \"settings\": {\"pharmacy_name\":\"甲\"}\n}";
  const std::string later = "{\n  \"settings\": {\"pharmacy_name\":\"乙\"}\n}";
  struct Case {
    ReplacementStep failing;
    bool new_in_place;
  };
  for (const Case& c : {Case{flush, false}, Case{close, false}, Case{move, false}, Case{sync_folder, true}}) {
    SCOPED_TRACE(quillmark::testing::step_name(c.failing));
    StoreFile store;
    store.path = write("settings.json", earlier);
    ASSERT_TRUE(load_store_file(store).ok());
    store.values["settings"]["pharmacy_name"] = "乙";
    ReplacementFaults steps;
    steps.fail(c.failing, os_error_text(EIO));
    const auto saved = save_store_file(store);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "failed to save store file " + store.path.string() + ": Input/output error (os error 5)");
    EXPECT_EQ(read_all(store.path), c.new_in_place ? later : earlier);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"settings.json"});
  }
}

// The new file in place names a secret that this save made: it must stay, or the file
// would name nothing that can be read back.
TEST_F(StoreSave, TheFileLeftInPlaceKeepsItsSecret) {
  auto store_at = [&](StoreFile& store) {
    store.path = folder_ / "auth.json";
    store.protected_keys = {"auth_token"};
    store.application = "app.quillmark.store-save-test";
    return load_store_file(store);
  };
  StoreFile store;
  ASSERT_TRUE(store_at(store).ok());
  store.values["auth_token"] = "first.token";
  ASSERT_TRUE(save_store_file(store).ok());
  store.values["auth_token"] = "second.token";
  {
    ReplacementFaults steps;
    steps.fail(ReplacementStep::sync_folder, os_error_text(EIO));
    ASSERT_FALSE(save_store_file(store).ok());
  }
  StoreFile again;
  ASSERT_TRUE(store_at(again).ok());
  EXPECT_TRUE(again.unreadable.empty()) << again.unreadable.begin()->second.reason;
  EXPECT_EQ(again.values["auth_token"], "second.token");
  again.values.erase("auth_token");  // lets go of the keyring's item
  EXPECT_TRUE(save_store_file(again).ok());
}

// A store of a name near the folder's limit: its temporary copy's name is cut short, and
// a copy of that name left by a save cut short goes when the store loads.
TEST_F(StoreSave, ANameAtTheFoldersLimitIsSaved) {
  std::string name;
  for (int i = 0; i < 82; ++i) name += "稽";
  name += ".json";  // 251 bytes
  StoreFile store;
  store.path = folder_ / name;
  ASSERT_TRUE(load_store_file(store).ok());
  store.values["settings"] = Json::object({{"pharmacy_name", "甲"}});
  const auto saved = save_store_file(store);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{name});

  const std::string leftover = replacement_copy_prefix(store.path) + "Ab12Cd";
  EXPECT_LE(leftover.size(), 255u);
  write(leftover, "{}");
  StoreFile again;
  again.path = store.path;
  ASSERT_TRUE(load_store_file(again).ok());
  EXPECT_EQ(again.values["settings"]["pharmacy_name"], "甲");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{name});
}

}  // namespace
}  // namespace shell::modules
