/*
 * Tests TRegistryStore, a file-backed store of string values grouped under backslash key paths,
 * and the helpers that write the program path and the current language. The checks cover matching
 * of key paths with or without a leading backslash, matching of value names ignoring case, the
 * exact INI-like layout of the file, and values with line breaks that must read back without
 * creating entries.
 */
#include "config/registry_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "config/config_file.h"
#include "test_folder.h"

using namespace qmk::config;

TEST(RegistryStore, ValuesAreCreatedReplacedAndKeptApartByKey) {
  qmk::test::TTempFolder home;
  TRegistryStore store(home.File("sub/registry.ini"));
  EXPECT_TRUE(WriteProgramPathValue(store, "/opt/qmk/quillmark"));
  EXPECT_TRUE(WriteCurrentLanguageValue(store, "/opt/qmk/languages/ENGLISH.ini"));
  EXPECT_TRUE(store.WriteString("\\Software\\Other", "CurrentLanguage", "x"));
  EXPECT_TRUE(WriteCurrentLanguageValue(store, "/opt/qmk/languages/GERMAN.ini"));

  std::string value;
  ASSERT_TRUE(store.ReadString("\\Software\\Quillmark", "QuillmarkPath", value));
  EXPECT_EQ(value, "/opt/qmk/quillmark");
  // "currentlanguage" finds the value written as "CurrentLanguage", so value names match ignoring
  // case.
  ASSERT_TRUE(store.ReadString(kRegistryKey, "currentlanguage", value));
  EXPECT_EQ(value, "/opt/qmk/languages/GERMAN.ini");
  // A key path without the leading backslash finds the section written with one.
  ASSERT_TRUE(store.ReadString("Software\\Other", "CurrentLanguage", value));
  EXPECT_EQ(value, "x");
  EXPECT_FALSE(store.ReadString(kRegistryKey, "Missing", value));

  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(store.FilePath(), bytes));
  // The second language write replaced the first in its place, and sections are named without the
  // leading backslash.
  EXPECT_EQ(bytes,
            "[Software\\Quillmark]\nQuillmarkPath=/opt/qmk/quillmark\n"
            "CurrentLanguage=/opt/qmk/languages/GERMAN.ini\n[Software\\Other]\nCurrentLanguage=x\n");
}

// Line breaks and brackets in a value are stored so they read back unchanged and never start an
// entry or section of their own; a value name containing "=" is refused.
TEST(RegistryStore, LineBreaksInValuesCannotAddEntries) {
  qmk::test::TTempFolder home;
  TRegistryStore store(home.File("registry.ini"));
  ASSERT_TRUE(store.WriteString(kRegistryKey, "QuillmarkPath", "/a\nEvil=1\r\n[X]%"));
  std::string value;
  ASSERT_TRUE(store.ReadString(kRegistryKey, "QuillmarkPath", value));
  EXPECT_EQ(value, "/a\nEvil=1\r\n[X]%");
  EXPECT_FALSE(store.ReadString(kRegistryKey, "Evil", value));
  EXPECT_FALSE(store.WriteString(kRegistryKey, "a=b", "v"));
}

// The parent path is a regular file, so the folder cannot be made and the write returns false.
TEST(RegistryStore, AnUnwritablePlaceFailsQuietly) {
  qmk::test::TTempFolder home;
  std::ofstream(home.File("file")) << "x";
  TRegistryStore store(home.File("file/registry.ini"));
  EXPECT_FALSE(WriteProgramPathValue(store, "/x"));
}
