// File commands within the scopes of the capability table, base folder 14 = data folder.
#include <gtest/gtest.h>

#include "module_host.h"

namespace {

namespace fs = std::filesystem;
using modules_test::error_of;
using modules_test::ModuleHost;
using shell::Json;

// Base folder 14 resolves to host.data(). Paths without these options are taken as given, relative
// to the process's working directory.
const Json in_data = {{"baseDir", 14}};

// Copies the bytes of a reply into a string so they can be compared.
std::string bytes_text(const shell::IpcReply& reply) { return std::string(reply.bytes.begin(), reply.bytes.end()); }

// Paths that leave the data folder, or that a command may not touch, are refused with
// the resolved path, and nothing is read, written or created.
TEST(FsScope, HostilePathsAreRefusedAndTouchNothing) {
  ModuleHost host;
  const fs::path data = host.data();
  // Files are planted beside the data folder, including one in a sibling whose name begins with
  // the data folder's name. This checks that scopes compare whole path components, not text
  // prefixes.
  const fs::path outside = data.parent_path();
  modules_test::write_text(outside / "secret.txt", "outside");
  modules_test::write_text(data / "images" / "a.png", "png");
  const std::string sibling = data.filename().string() + "-evil";
  modules_test::write_text(outside / sibling / "x.txt", "sibling");

  struct Case {
    const char* command;
    std::string path;
    Json options;
    std::string resolved;  // what the refusal names
  };
  const Case cases[] = {
      {"plugin:fs|read_file", "/etc/passwd", nullptr, "/etc/passwd"},
      {"plugin:fs|read_file", "../secret.txt", in_data, (outside / "secret.txt").string()},
      {"plugin:fs|read_file", "images/../../secret.txt", in_data, (outside / "secret.txt").string()},
      {"plugin:fs|read_file", (data / ".." / "secret.txt").string(), nullptr, (outside / "secret.txt").string()},
      {"plugin:fs|read_file", "../" + sibling + "/x.txt", in_data, (outside / sibling / "x.txt").string()},
      {"plugin:fs|read_file", "", in_data, data.string()},  // the folder itself is not below it
      {"plugin:fs|read_file", "images", nullptr, (fs::current_path() / "images").string()},
      {"plugin:fs|exists", "..", in_data, outside.string()},
      {"plugin:fs|mkdir", "../made", in_data, (outside / "made").string()},
      {"plugin:fs|remove", "", in_data, data.string()},
      {"plugin:fs|remove", "../secret.txt", in_data, (outside / "secret.txt").string()},
      {"plugin:fs|read_dir", "images", in_data, (data / "images").string()},
      {"plugin:fs|read_dir", "", in_data, data.string()},
      {"plugin:fs|read_text_file", "images/a.png", in_data, (data / "images" / "a.png").string()},
      {"plugin:fs|read_text_file_lines", "images/a.png", in_data, (data / "images" / "a.png").string()},
      // The system would stop reading the name at the NUL: "images/a.png" is not what was checked.
      {"plugin:fs|read_file", std::string("images/a.png\0.txt", 17), in_data, ""},
  };
  // Every case must fail with a forbidden-path error and return no bytes. Where `resolved` is
  // empty, only the prefix is checked.
  for (const auto& c : cases) {
    Json args = {{"path", c.path}};
    if (!c.options.is_null()) args["options"] = c.options;
    auto reply = host.call(c.command, args);
    std::string error = error_of(reply);
    // An rfind at position 0 that returns 0 is a starts-with test.
    EXPECT_EQ(error.rfind("forbidden path: ", 0), 0u) << c.command << " " << c.path << ": " << error;
    if (!c.resolved.empty()) EXPECT_EQ(error, "forbidden path: " + c.resolved) << c.command << " " << c.path;
    EXPECT_TRUE(reply.bytes.empty());
  }

  // The path header is percent-decoded before it is resolved, so an escape whose ".." and slashes
  // are encoded is caught like a plain one.
  const std::map<std::string, std::string> headers = {{"path", "..%2Fwritten.txt"}, {"options", in_data.dump()}};
  EXPECT_EQ(error_of(host.call_raw("plugin:fs|write_file", "x", headers)),
            "forbidden path: " + (outside / "written.txt").string());
  EXPECT_EQ(error_of(host.call_raw("plugin:fs|write_file", "x",
                                   {{"path", "images%2F..%2F..%2Fsecret.txt"}, {"options", in_data.dump()}})),
            "forbidden path: " + (outside / "secret.txt").string());

  // After all the refusals, nothing has appeared outside the data folder and the planted files are
  // unchanged.
  EXPECT_FALSE(fs::exists(outside / "written.txt"));
  EXPECT_FALSE(fs::exists(outside / "made"));
  EXPECT_EQ(modules_test::read_text(outside / "secret.txt"), "outside");
  EXPECT_TRUE(fs::exists(data / "images" / "a.png"));
}

// The data folder's own name is a place, not a pattern: a "*" in it admits no other folder.
TEST(FsScope, DataFolderNameIsMatchedLiterally) {
  // The data folder is named "data*". If that name were used as a pattern in the scope, it would
  // admit the sibling "data-and-more".
  ModuleHost host("data*");
  const fs::path look_alike = host.data().parent_path() / "data-and-more";
  modules_test::write_text(look_alike / "x.txt", "other");
  // An absolute path without options is checked against the scope directly.
  auto reply = host.call("plugin:fs|read_file", {{"path", (look_alike / "x.txt").string()}});
  EXPECT_EQ(error_of(reply), "forbidden path: " + (look_alike / "x.txt").string());
  modules_test::write_text(host.data() / "y.txt", "mine");
  EXPECT_EQ(bytes_text(host.call("plugin:fs|read_file", {{"path", "y.txt"}, {"options", in_data}})), "mine");
}

TEST(FsCommands, ImageFolderRoundTrip) {
  ModuleHost host;
  const Json images = {{"path", "images"}, {"options", in_data}};
  // An empty path with base folder 14 names the data folder, which exists from the start.
  EXPECT_EQ(host.call("plugin:fs|exists", {{"path", ""}, {"options", in_data}}).json, true);
  EXPECT_EQ(host.call("plugin:fs|exists", images).json, false);
  EXPECT_FALSE(
      host.call("plugin:fs|mkdir", {{"path", "images"}, {"options", {{"baseDir", 14}, {"recursive", true}}}}).failed());
  EXPECT_TRUE(fs::is_directory(host.data() / "images"));
  EXPECT_EQ(host.call("plugin:fs|exists", images).json, true);
  // Creating it again with `recursive` is fine; without, it is the system's refusal.
  EXPECT_FALSE(
      host.call("plugin:fs|mkdir", {{"path", "images"}, {"options", {{"baseDir", 14}, {"recursive", true}}}}).failed());
  // Without `recursive`, the existing folder makes the system refuse, and its error text and errno
  // number pass through.
  EXPECT_NE(error_of(host.call("plugin:fs|mkdir", images)).find("File exists (os error 17)"), std::string::npos);
  // The data folder itself may be created too (scope 1 holds it).
  EXPECT_FALSE(
      host.call("plugin:fs|mkdir", {{"path", ""}, {"options", {{"baseDir", 14}, {"recursive", true}}}}).failed());

  // The bytes hold a NUL and a 0xff byte, so the explicit length of 15 is needed to keep
  // everything after the NUL.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\xff tail", 15);
  const std::string name = "images/1f0e9c0d2b7a4f7e8d5c3b1a09876543.png";
  const std::map<std::string, std::string> headers = {{"path", "images%2F1f0e9c0d2b7a4f7e8d5c3b1a09876543.png"},
                                                      {"options", "{\"baseDir\":14}"}};
  auto written = host.call_raw("plugin:fs|write_file", bytes, headers);
  ASSERT_FALSE(written.failed()) << written.error;
  // A successful write replies with JSON null.
  EXPECT_TRUE(written.json.is_null());
  EXPECT_EQ(modules_test::read_text(host.data() / name), bytes);
  EXPECT_EQ(host.call("plugin:fs|exists", {{"path", name}, {"options", in_data}}).json, true);
  auto read = host.call("plugin:fs|read_file", {{"path", name}, {"options", in_data}});
  // read_file replies with the bytes kind, not JSON.
  ASSERT_EQ(read.kind, shell::IpcReply::Kind::bytes);
  EXPECT_EQ(bytes_text(read), bytes);

  // Writing again replaces the file; `append` adds to it.
  ASSERT_FALSE(host.call_raw("plugin:fs|write_file", "new", headers).failed());
  // `append` goes in the JSON options header next to baseDir.
  ASSERT_FALSE(host.call_raw("plugin:fs|write_file", "+more",
                             {{"path", headers.at("path")}, {"options", R"({"baseDir":14,"append":true})"}})
                   .failed());
  // The replacing write leaves "new", and the append then gives "new+more".
  EXPECT_EQ(modules_test::read_text(host.data() / name), "new+more");

  EXPECT_FALSE(host.call("plugin:fs|remove", {{"path", name}, {"options", in_data}}).failed());
  EXPECT_EQ(host.call("plugin:fs|exists", {{"path", name}, {"options", in_data}}).json, false);
}

// Each expected error is either the whole text or, after the "…" marker, a part that must appear
// in it. System errors carry their errno, for example 2 for a missing file.
TEST(FsCommands, FailuresNameTheCause) {
  ModuleHost host;
  struct Case {
    const char* command;
    Json args;
    std::string error;  // the whole text, or a part of it after "…"
  };
  const Case cases[] = {
      {"plugin:fs|read_file",
       {{"path", "images/missing.png"}, {"options", in_data}},
       "…No such file or directory (os error 2)"},
      {"plugin:fs|read_file",
       {{"options", in_data}},
       "invalid args `path` for command `plugin:fs|read_file`: command plugin:fs|read_file missing required key path"},
      {"plugin:fs|exists",
       {{"path", 5}},
       "invalid args `path` for command `plugin:fs|exists`: invalid type: integer `5`, expected a string"},
      {"plugin:fs|exists",
       {{"path", "images"}, {"options", "x"}},
       "invalid args `options` for command `plugin:fs|exists`: invalid type: string \"x\", expected a map"},
      {"plugin:fs|exists", {{"path", "images"}, {"options", {{"baseDir", 3}}}}, "unknown base directory 3"},
      {"plugin:fs|mkdir", {{"path", "a/b"}, {"options", in_data}}, "…No such file or directory (os error 2)"},
      {"plugin:fs|write_file",
       {{"path", "images/x.png"}, {"options", in_data}},
       "command plugin:fs|write_file takes the file's bytes as a raw body, with its path in the header `path`"},
  };
  for (const auto& c : cases) {
    std::string error = error_of(host.call(c.command, c.args));
    // The marker is several bytes in UTF-8, so its length is taken from a std::string instead of
    // being assumed to be 1.
    if (c.error.rfind("…", 0) == 0) {
      EXPECT_NE(error.find(c.error.substr(std::string("…").size())), std::string::npos) << c.command << ": " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.command;
    }
  }
  // A write into a folder that does not exist creates nothing on the way.
  auto written =
      host.call_raw("plugin:fs|write_file", "x", {{"path", "nofolder%2Fx.png"}, {"options", in_data.dump()}});
  // The write into a folder that does not exist fails with errno 2, and the check below confirms
  // no folder was created on the way.
  EXPECT_NE(error_of(written).find("No such file or directory (os error 2)"), std::string::npos);
  EXPECT_FALSE(fs::exists(host.data() / "nofolder"));
}

TEST(PathCommands, DataFolderAndJoin) {
  ModuleHost host;
  // Folder 14 resolves to the same path the test host uses as its data folder.
  auto folder = host.call("plugin:path|resolve_directory", {{"directory", 14}});
  ASSERT_FALSE(folder.failed()) << folder.error;
  EXPECT_EQ(folder.json, host.data().string());
  EXPECT_EQ(host.call("plugin:path|join", {{"paths", {host.data().string(), "images/a.png"}}}).json,
            (host.data() / "images" / "a.png").string());
  // join removes a trailing slash and ".." segments: data + "/" joined with "inbox/../inbox/b.jpg"
  // gives data/inbox/b.jpg.
  EXPECT_EQ(host.call("plugin:path|join", {{"paths", {host.data().string() + "/", "inbox/../inbox/b.jpg"}}}).json,
            (host.data() / "inbox" / "b.jpg").string());
  // Base folder numbers other than the known ones are refused with the number in the text.
  EXPECT_EQ(error_of(host.call("plugin:path|resolve_directory", {{"directory", 99}})), "unknown base directory 99");
  EXPECT_EQ(error_of(host.call("plugin:path|join", {{"paths", "a"}})),
            "invalid args `paths` for command `plugin:path|join`: invalid type: string \"a\", expected a sequence of "
            "strings");
  // basename drops the given ".png"; extname returns only the last extension, without its dot
  // ("c.tar.gz" gives "gz"); normalize removes ".", "..", and a trailing slash.
  EXPECT_EQ(host.call("plugin:path|basename", {{"path", "/a/b/c.png"}, {"ext", ".png"}}).json, "c");
  EXPECT_EQ(host.call("plugin:path|dirname", {{"path", "/a/b/c.png"}}).json, "/a/b");
  EXPECT_EQ(host.call("plugin:path|extname", {{"path", "/a/b/c.tar.gz"}}).json, "gz");
  EXPECT_EQ(host.call("plugin:path|is_absolute", {{"path", "a/b"}}).json, false);
  EXPECT_EQ(host.call("plugin:path|normalize", {{"path", "/a/./b/../c/"}}).json, "/a/c");
}

// A data folder named outside ASCII (a Windows account's own name, say): the replies keep
// the name, files are written and read under it, and a path header whose bytes are
// not UTF-8 text is refused with nothing written.
TEST(PathCommands, KeepAFolderNamedOutsideAscii) {
  // The data folder is named with non-ASCII characters, and the assertion checks that the name is
  // the last component of the path.
  ModuleHost host("藥師");
  const std::string data = host.data().string();
  ASSERT_EQ(data.substr(data.size() - std::string("/藥師").size()), "/藥師");
  // resolve_directory also accepts a `path`, which it appends to the folder.
  EXPECT_EQ(host.call("plugin:path|resolve_directory", {{"directory", 14}, {"path", "images/處方箋.jpg"}}).json,
            data + "/images/處方箋.jpg");
  EXPECT_EQ(host.call("plugin:path|join", {{"paths", {data, "images", "處方箋.jpg"}}}).json,
            data + "/images/處方箋.jpg");
  EXPECT_EQ(host.call("plugin:path|basename", {{"path", data + "/images/處方箋.jpg"}}).json, "處方箋.jpg");
  EXPECT_EQ(host.call("plugin:path|dirname", {{"path", data + "/images/處方箋.jpg"}}).json, data + "/images");

  fs::create_directories(host.data() / "images");
  const std::string encoded_name = "images%2F%E8%99%95%E6%96%B9%E7%AE%8B.jpg";
  ASSERT_FALSE(
      host.call_raw("plugin:fs|write_file", "jpg", {{"path", encoded_name}, {"options", in_data.dump()}}).failed());
  EXPECT_EQ(modules_test::read_text(host.data() / "images" / "處方箋.jpg"), "jpg");
  // An absolute path without options is accepted because it lies below the data folder.
  auto read = host.call("plugin:fs|read_file", {{"path", data + "/images/處方箋.jpg"}});
  EXPECT_EQ(bytes_text(read), "jpg") << read.error;
  EXPECT_EQ(host.call("plugin:fs|exists", {{"path", "images/處方箋.jpg"}, {"options", in_data}}).json, true);

  // %FF decodes to a lone 0xff byte, which is never valid UTF-8, so the path header is refused
  // before anything is written.
  EXPECT_EQ(
      error_of(host.call_raw("plugin:fs|write_file", "x", {{"path", "images%2F%FF.jpg"}, {"options", in_data.dump()}})),
      "invalid args `path` for command `plugin:fs|write_file`: the path is not UTF-8 text");
  // The images folder holds only the one file written earlier, so the refused write left nothing
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(host.data() / "images"), fs::directory_iterator()), 1);
}

}  // namespace
