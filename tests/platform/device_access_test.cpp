// A drive node the user may not open: the advice names the node's group and
// how to join it, and stays silent where joining a group would not help.
#include "platform/device_access.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "../test_files.h"

namespace qmk::platform {
namespace {

// A group other than root's that this process does not carry, or null.
const group* ForeignGroup() {
  std::vector<gid_t> mine(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
  if (!mine.empty()) mine.resize(static_cast<size_t>(std::max(getgroups(static_cast<int>(mine.size()), mine.data()), 0)));
  for (const char* name : {"cdrom", "disk", "tape", "audio", "video"}) {
    const group* g = getgrnam(name);
    if (!g || g->gr_gid == 0 || g->gr_gid == getegid()) continue;
    if (std::find(mine.begin(), mine.end(), g->gr_gid) == mine.end()) return g;
  }
  return nullptr;
}

TEST(DeviceAccessAdvice, NamesTheGroupOfARefusedNode) {
  test::TTempDir dir;
  const std::string node = dir / "sr0";
  test::WriteFile(node, "");
  const group* g = ForeignGroup();
  if (!g || chown(node.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) GTEST_SKIP() << "no group to give the node";
  const std::string name = g->gr_name;
  const std::string advice = DeviceAccessAdvice(node, EACCES);
  // root, and anyone outside the group, is told to join it; a member whose
  // session predates joining is told to log in again.
  if (advice.find("log out and in again") != std::string::npos && advice.rfind("You are", 0) == 0) {
    EXPECT_NE(advice.find("\"" + name + "\""), std::string::npos) << advice;
  } else {
    EXPECT_EQ(advice, node + " belongs to the group \"" + name + "\": join it with \"sudo adduser $USER " + name +
                          "\", then log out and in again.");
  }
  EXPECT_EQ(DeviceAccessAdvice(node, EPERM), advice);
}

TEST(DeviceAccessAdvice, SilentWhereAGroupWouldNotHelp) {
  test::TTempDir dir;
  const std::string node = dir / "sr0";
  test::WriteFile(node, "");
  const group* g = ForeignGroup();
  if (g) {
    ASSERT_EQ(chown(node.c_str(), static_cast<uid_t>(-1), g->gr_gid), 0);
  }
  // Not a refusal of access.
  for (int error : {ENOENT, EBUSY, ENXIO, 0}) EXPECT_EQ(DeviceAccessAdvice(node, error), "") << error;
  // A node that is not there.
  EXPECT_EQ(DeviceAccessAdvice(dir / "sr9", EACCES), "");
  // A node of root's group: no group to join.
  if (chown(node.c_str(), static_cast<uid_t>(-1), 0) == 0) {
    EXPECT_EQ(DeviceAccessAdvice(node, EACCES), "");
  }
  // A group this session carries already: the mode, not the group, refuses.
  if (chown(node.c_str(), static_cast<uid_t>(-1), getegid()) == 0 && getegid() != 0) {
    EXPECT_EQ(DeviceAccessAdvice(node, EACCES), "");
  }
}

}  // namespace
}  // namespace qmk::platform
