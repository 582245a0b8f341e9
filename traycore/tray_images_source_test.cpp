// The checked-in pixels are what the generator writes today (native build only:
// it runs the generator with the host's Python).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string read_all(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are, so the comparison below is byte for byte.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TrayImagesSource, MatchesTheGenerator) {
    const std::filesystem::path root = MIRTEL_SOURCE_DIR;
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() /
        ("mirtel-tray-images-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(std::rand()) + ".cpp");
    const std::string command =
        "python3 '" + (root / "tools/gen_tray_images.py").string() + "' '" + out.string() + "'";
    // A nonzero exit status stops the test here, before the output is read.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string generated = read_all(out);
    std::filesystem::remove(out);
    // A file that cannot be opened reads as an empty string, so without this check two unreadable
    // files would compare equal.
    EXPECT_FALSE(generated.empty());
    // Compared as a bool, so that a mismatch prints the hint and not two whole files.
    EXPECT_TRUE(generated == read_all(root / "traycore/tray_images_data.cpp"))
        << "traycore/tray_images_data.cpp is out of date: run tools/gen_tray_images.py";
}

}  // namespace
