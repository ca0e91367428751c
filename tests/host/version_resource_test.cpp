// The DLL's version resource, read back the way Explorer and installers read it. It carries the
// version the header states, so a host can tell which module it loaded.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "lightblend.h"
#include "platform.h"
#include "windows_text.h"

namespace lightblend::test {
namespace {

// Each test starts with its own copy of the resource in data_. What query returns points into that
// buffer, so it is good only while data_ is neither resized nor destroyed.
class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring dll = tools::to_wide(tools::executable_directory() + "lightblend.dll");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(dll.c_str(), &ignored);
    // A fatal failure in SetUp keeps the test body from running, so no query is made on an empty
    // buffer.
    ASSERT_NE(size, 0u) << "no version resource";
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(dll.c_str(), 0, size, data_.data()));
  }

  // Gives null when the block is absent. The length is in bytes for binary blocks but in
  // characters for strings.
  void* query(const std::wstring& block, UINT& length) {
    void* value = nullptr;
    if (!VerQueryValueW(data_.data(), block.c_str(), &value, &length)) {
      return nullptr;
    }
    return value;
  }

  // A string of the resource's first language and code page.
  std::string text(const wchar_t* name) {
    UINT length = 0;
    const auto* translation =
        static_cast<const WORD*>(query(L"\\VarFileInfo\\Translation", length));
    // One entry is a language and a code page, so 4 bytes must be there before translation[1] is
    // read.
    if (translation == nullptr || length < 2 * sizeof(WORD)) {
      ADD_FAILURE() << "no translation table";
      return {};
    }
    wchar_t block[64];
    // Language 0x0409 with code page 0x04B0 gives the key 040904b0. The buffer leaves 38
    // characters for the name.
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], name);
    const auto* value = static_cast<const wchar_t*>(query(block, length));
    // The length counts the terminating null, which is dropped here; testing it first keeps 0 - 1
    // from wrapping.
    return value != nullptr && length > 0 ? tools::to_utf8({value, length - 1}) : std::string();
  }

  std::vector<std::uint8_t> data_;
};

TEST_F(VersionResource, CarriesTheHeadersVersionAndTheLicence) {
  UINT length = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(query(L"\\", length));
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first: version 1.2.3 is 0x00010002 here and 0x00030000 in the low
  // half, whose last part stays 0.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(LIGHTBLEND_VERSION_MINOR, LIGHTBLEND_VERSION_MAJOR));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, LIGHTBLEND_VERSION_PATCH));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  const std::string version = std::to_string(LIGHTBLEND_VERSION_MAJOR) + "." +
                              std::to_string(LIGHTBLEND_VERSION_MINOR) + "." +
                              std::to_string(LIGHTBLEND_VERSION_PATCH);
  EXPECT_EQ(text(L"FileVersion"), version);
  EXPECT_EQ(text(L"ProductVersion"), version);
  EXPECT_EQ(text(L"FileDescription"), LIGHTBLEND_DESCRIPTION);
  EXPECT_EQ(text(L"OriginalFilename"), "lightblend.dll");
  EXPECT_EQ(text(L"ProductName"), "lightblend");
  const std::string copyright = text(L"LegalCopyright");
  EXPECT_NE(copyright.find("the lightblend authors"), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("MIT License"), std::string::npos) << copyright;
}

}  // namespace
}  // namespace lightblend::test
