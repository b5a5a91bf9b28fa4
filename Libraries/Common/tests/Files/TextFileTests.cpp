// Whole-file text reading, file-name cleaning and storage-server path encoding.

#include "Files/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;
namespace TextFileTests {

using namespace Qyr::Oskel::FileIO;

namespace {

fs::path WriteFile(const std::string& name, const std::string& bytes)
{
    const fs::path path = fs::temp_directory_path() / ("qyr-textfile-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(TextFile, LinesEndInCrLf)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb", "a\r\nb\r\n"},
        {"a\nb\n", "a\r\nb\r\n\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n\r\n"},
        {"", "\r\n"},
        {"\n\n", "\r\n\r\n\r\n"}};
    int i = 0;
    for (const auto& [bytes, expected] : cases) {
        const fs::path path = WriteFile(std::to_string(i++), bytes);
        const TextFile file(path);
        EXPECT_STREQ(file.buffer(), expected.c_str());
        const TextFile copy = file;
        EXPECT_STREQ(copy.buffer(), expected.c_str());
        fs::remove(path);
    }
}

TEST(TextFile, MissingFileNamesThePath)
{
    const fs::path path = fs::temp_directory_path() / "qyr-textfile-missing" / "shader.glsl";
    try {
        TextFile file(path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Error reading file " + path.string());
    }
}

TEST(TextFile, ReplaceIllegalFilenameCharacters)
{
    EXPECT_EQ(ReplaceIllegalFilenameCharacters(L"a:b/c\nd\re"), L"a_b_c_d\re");
    EXPECT_EQ(ReplaceIllegalFilenameCharacters(L"\\/:*?\"<>|\n"), L"__________");
    EXPECT_EQ(ReplaceIllegalFilenameCharacters(L""), L"");
    EXPECT_EQ(IllegalFilenameCharacters.size(), 10u);
}

TEST(TextFile, EncodePathForStorageServer)
{
    EXPECT_EQ(EncodePathForStorageServer(L"C:\\Data\\a b.txt"), L"C%3A\\Data\\a b.txt");
    EXPECT_EQ(EncodePathForStorageServer(L"\u00E9"), L"%C3%A9");
    EXPECT_EQ(EncodePathForStorageServer(L"100%+x/~_-"), L"100%25%2Bx/~_-");
    EXPECT_EQ(EncodePathForStorageServer(L""), L"");
}

} // namespace

} // namespace TextFileTests
