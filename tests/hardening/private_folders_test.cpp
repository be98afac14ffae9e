// The data and configuration folders and the database are the user's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hardening_support.h"

namespace {

using namespace hardening;
using testing_support::DevhostProcess;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The usual umask, whatever the test runner's is, so that default modes would show.
struct UsualUmask {
  UsualUmask() : saved(::umask(022)) {}
  ~UsualUmask() { ::umask(saved); }
  mode_t saved;
};

void use_database(DevhostProcess& host) {
  const Json db = "sqlite:quillmark.db";
  ASSERT_EQ(host.call("plugin:sql|load", {{"db", db}}).status, 200);
  ASSERT_EQ(host.call("plugin:sql|execute",
                      {{"db", db}, {"query", "CREATE TABLE IF NOT EXISTS t (v TEXT)"}, {"values", Json::array()}})
                .status,
            200);
  ASSERT_EQ(host.call("plugin:sql|execute",
                      {{"db", db}, {"query", "INSERT INTO t VALUES ($1)"}, {"values", Json::array({"x"})}})
                .status,
            200);
}

TEST(PrivateFolders, NewFoldersAndDatabaseAreTheUsersAlone) {
  UsualUmask umask;
  TempHome home("quillmark-modes");
  DevhostProcess host(home.path);
  EXPECT_EQ(mode_of(host.data_dir()), 0700u);
  EXPECT_EQ(mode_of(host.config_dir()), 0700u);
  use_database(host);
  for (const char* name : {"quillmark.db", "quillmark.db-wal", "quillmark.db-shm"}) {
    EXPECT_EQ(mode_of(host.config_dir() / name), 0600u) << name;
  }
}

TEST(PrivateFolders, ExistingOpenOnesAreTightenedAtStart) {
  UsualUmask umask;
  TempHome home("quillmark-modes-old");
  const fs::path data = home.path / "data" / "app.quillmark.desktop";
  const fs::path config = home.path / "config" / "app.quillmark.desktop";
  {
    DevhostProcess host(home.path);
    use_database(host);
  }
  fs::permissions(data, fs::perms(0755));
  fs::permissions(config, fs::perms(0755));
  for (const auto& entry : fs::directory_iterator(config)) fs::permissions(entry.path(), fs::perms(0644));
  DevhostProcess host(home.path);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(config), 0700u);
  use_database(host);
  for (const auto& entry : fs::directory_iterator(config)) {
    EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
  }
}

}  // namespace
