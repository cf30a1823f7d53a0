#include "shell/catalog/catalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace nimbo::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSeededAnswer =
    R"([{"id":"notepad","name":"Notepad","description":"Windows Notepad","icon":")"
    "\xF0\x9F\x93\x9D"
    R"(","path":"C:\\Windows\\System32\\notepad.exe"}])";

// Each test gets a fresh data home; the application folder inside it does not
// exist yet.
class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "nimbo-catalog-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    data_dir_ = home_ / "share" / "com.tesvarn.app";
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path file() const { return data_dir_ / "catalog.json"; }

  void write_file(const std::string& bytes) {
    fs::create_directories(data_dir_);
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes;
  }

  static std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The answer as the page receives it: the JSON text, or the error text.
  std::string answer() {
    auto result = read_catalog(data_dir_);
    return result ? result.value().dump() : "error: " + result.error();
  }

  fs::path home_;
  fs::path data_dir_;
};

TEST_F(CatalogTest, FirstCallSeedsTheBuiltInCatalogAndLaterCallsOnlyRead) {
  EXPECT_EQ(answer(), kSeededAnswer);
  EXPECT_EQ(read_bytes(file()), built_in_catalog());
  EXPECT_EQ(built_in_catalog().size(), 162u);
  EXPECT_EQ(built_in_catalog().back(), ']');

  // Nothing but the catalog is left in the folder (no temporary file).
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data_dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"catalog.json"});

  struct stat before, after;
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  EXPECT_EQ(answer(), kSeededAnswer);
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

  // The user's edit is answered as it stands, at the very next call.
  write_file("[ [\"ed\", \"Editor\", null, null, \"/usr/bin/ed\"],\n  {\"path\": \"/bin/vi\", \"name\": \"Vi\", \"id\": \"vi\", \"x\": 1} ]\n");
  EXPECT_EQ(answer(),
            R"([{"id":"ed","name":"Editor","description":null,"icon":null,"path":"/usr/bin/ed"},)"
            R"({"id":"vi","name":"Vi","description":null,"icon":null,"path":"/bin/vi"}])");

  write_file("[]");
  EXPECT_EQ(answer(), "[]");
  EXPECT_EQ(read_bytes(file()), "[]");

  // Deleting the file brings the built-in catalog back.
  fs::remove(file());
  EXPECT_EQ(answer(), kSeededAnswer);
}

TEST_F(CatalogTest, AnswersTheContentOrItsFault) {
  struct Case {
    std::string bytes;
    std::string answer;
  };
  const Case cases[] = {
      {"", "error: parse catalog: EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF[]", "error: parse catalog: expected value at line 1 column 1"},
      {"{\"id\":\"a\",\"name\":\"b\",\"path\":\"c\"}",
       "error: parse catalog: invalid type: map, expected a sequence at line 1 column 1"},
      {"[]\n// more", "error: parse catalog: trailing characters at line 2 column 1"},
      {"[{\"id\":\"a\",\"name\":\"b\",\"path\":\"c\"},\n {\"id\":\"d\",\"path\":\"f\"}]",
       "error: parse catalog: missing field `name` at line 2 column 22"},
      {"[{\"id\":\"caf\xE9\",\"name\":\"b\",\"path\":\"c\"}]", "error: read catalog: stream did not contain valid UTF-8"},
      {"[\"\xED\xA0\x80\"]", "error: read catalog: stream did not contain valid UTF-8"},
      {"\r\n\t [ ] \r\n", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    write_file(c.bytes);
    EXPECT_EQ(answer(), c.answer);
    EXPECT_EQ(read_bytes(file()), c.bytes);  // never replaced
  }
}

TEST_F(CatalogTest, AFolderAtThePathIsAReadError) {
  fs::create_directories(file());
  EXPECT_EQ(answer(), "error: read catalog: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(CatalogTest, AFileWhereTheFolderShouldBeGivesAnEmptyList) {
  fs::create_directories(data_dir_.parent_path());
  std::ofstream(data_dir_) << "not a folder";
  EXPECT_EQ(answer(), "[]");
  EXPECT_EQ(read_bytes(data_dir_), "not a folder");
}

TEST_F(CatalogTest, ASymbolicLinkAtThePathIsReadButNeverWrittenThrough) {
  fs::create_directories(data_dir_);
  const fs::path elsewhere = home_ / "elsewhere.json";
  fs::create_symlink(elsewhere, file());

  EXPECT_EQ(answer(), "error: read catalog: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_TRUE(fs::is_symlink(file()));

  std::ofstream(elsewhere) << "[[\"a\",\"b\",null,null,\"c\"]]";
  EXPECT_EQ(answer(), R"([{"id":"a","name":"b","description":null,"icon":null,"path":"c"}])");
}

TEST_F(CatalogTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  fs::create_directories(data_dir_);
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);  // a FIFO does not stall the call either
  EXPECT_EQ(answer(), "error: read catalog: catalog.json is not a regular file");
  fs::remove(file());

  fs::create_symlink("/dev/zero", file());  // endless
  EXPECT_EQ(answer(), "error: read catalog: catalog.json is not a regular file");
  fs::remove(file());

  {  // a sparse gigabyte: refused from its size, without reading it
    std::ofstream(file()) << "[";
    fs::resize_file(file(), std::uintmax_t{1} << 30);
  }
  EXPECT_EQ(answer(), "error: read catalog: catalog.json is larger than 1 MiB");

  std::string list = "[" + std::string((1 << 20) - 2, ' ') + "]";
  write_file(list);
  EXPECT_EQ(answer(), "[]");
  write_file(list + " ");
  EXPECT_EQ(answer(), "error: read catalog: catalog.json is larger than 1 MiB");
}

TEST_F(CatalogTest, NoFolderGivesAnEmptyList) {
  auto result = read_catalog(fs::path());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().dump(), "[]");
}

}  // namespace
}  // namespace nimbo::shell
