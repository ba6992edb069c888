// Reading files of the data folder: a regular file within the bound is read; a link (to a device
// or to a file), a named pipe, a folder and a file past the bound are refused at once with a sentence
// naming the file; a missing one is no file. The settings store reads its file that way.
#include "PlatformFoundation/DataFile.h"

#include "PlatformFoundation/SettingsStore.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace quorvex {
namespace data_file_tests {

namespace fs = std::filesystem;

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

struct DataFileCase {
  const char* name;
  std::function<void(const fs::path& file, const fs::path& folder)> make;
  std::optional<std::string> bytes;            // when read
  std::optional<DataFileError::Case> refused;  // when refused
  std::string reason;                          // a part of the sentence
};

void PrintTo(const DataFileCase& c, std::ostream* out) { *out << c.name; }

class DataFileTest : public ::testing::TestWithParam<DataFileCase> {};

// Reproduction: a named pipe under the agents file's name held the start in open(2) for ever, and a
// link to /dev/urandom was read until memory ran out.
TEST_P(DataFileTest, ReadsOnlyARegularFileWithinTheBound) {
  const auto& param = GetParam();
  TemporaryDirectory folder("data-file");
  const fs::path file = folder.path() / "state.json";
  param.make(file, folder.path());
  if (!param.refused) {
    EXPECT_EQ(readDataFile(file, 16), param.bytes);
    return;
  }
  try {
    (void)readDataFile(file, 16);
    ADD_FAILURE() << "read";
  } catch (const DataFileError& error) {
    EXPECT_EQ(error.kind(), *param.refused);
    EXPECT_EQ(error.file(), file);
    const std::string text = error.what();
    EXPECT_TRUE(text.starts_with("Quorvex did not read \u201C" + file.string() + "\u201D in its data folder: "))
        << text;
    EXPECT_NE(text.find(param.reason), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(". Replace it with the file itself or remove it, then try again.")) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFileTest,
    ::testing::Values(
        DataFileCase{"missing", [](const fs::path&, const fs::path&) {}, std::nullopt, std::nullopt, ""},
        DataFileCase{"regular", [](const fs::path& file, const fs::path&) { writeText(file, "{\"a\":1}"); },
                     "{\"a\":1}", std::nullopt, ""},
        DataFileCase{"empty", [](const fs::path& file, const fs::path&) { writeText(file, ""); }, "", std::nullopt, ""},
        DataFileCase{"atTheBound", [](const fs::path& file, const fs::path&) { writeText(file, std::string(16, 'x')); },
                     std::string(16, 'x'), std::nullopt, ""},
        DataFileCase{"pastTheBound", [](const fs::path& file, const fs::path&) { writeText(file, std::string(17, 'x')); },
                     std::nullopt, DataFileError::Case::tooLarge, "it holds more than 16 bytes"},
        DataFileCase{"namedPipe", [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                     std::nullopt, DataFileError::Case::notRegularFile, "it is a named pipe, not a regular file"},
        DataFileCase{"folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }, std::nullopt,
                     DataFileError::Case::notRegularFile, "it is a folder, not a regular file"},
        DataFileCase{"linkToADevice", [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/urandom", file); },
                     std::nullopt, DataFileError::Case::link, "it is a link, which Quorvex does not follow"},
        DataFileCase{"linkToAFile",
                     [](const fs::path& file, const fs::path& folder) {
                       writeText(folder / "elsewhere.json", "{}");
                       fs::create_symlink(folder / "elsewhere.json", file);
                     },
                     std::nullopt, DataFileError::Case::link, "it is a link, which Quorvex does not follow"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reproduction: the settings store followed a link in its file's place.
TEST(DataFileSettingsTest, ASettingsFileThatIsNotReadIsNamedInTheWriteProblem) {
  TemporaryDirectory folder("data-file-settings");
  const fs::path file = folder.path() / "settings.json";
  writeText(folder.path() / "elsewhere.json", R"({"k":"from the link"})");
  fs::create_symlink(folder.path() / "elsewhere.json", file);
  auto store = makeSettingsStoreFile(file);
  EXPECT_EQ(store->stringValue("k"), std::nullopt);
  const auto problem = store->writeProblem();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("Quorvex did not read \u201C" + file.string() + "\u201D in its data folder: it is a link"),
            std::string::npos)
      << *problem;
  store->setString("k", "v");
  EXPECT_FALSE(store->flush());
  EXPECT_TRUE(fs::is_symlink(file)) << "never replaced";
}

}  // namespace data_file_tests
}  // namespace quorvex
