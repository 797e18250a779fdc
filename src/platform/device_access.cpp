/*
 * Turns a refused open of a device node into advice. It looks up the node's owning group, then
 * asks whether this session carries that group and whether the user database lists the user in it.
 * A carried group gives no advice, listed but not carried asks for a new login, and neither
 * suggests joining.
 */
#include "platform/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace qmk::platform {

namespace {

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  // Any failure, including no such group, yields an empty name and so no advice.
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->gr_name) return {};
  return found->gr_name;
}

bool SessionHasGroup(gid_t gid) {
  if (getegid() == gid) return true;
  // With size 0, getgroups only reports how many supplementary groups there are; the second call
  // fills a list of that size.
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The group database's word on the user, whatever this login session carries.
bool UserIsMember(gid_t gid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* user = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user || !user->pw_name) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // When 64 slots are too few, getgrouplist returns -1 and stores the count it needs, so the list
  // is resized once and asked again.
  if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
  }
  return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

}  // namespace

std::string DeviceAccessAdvice(const std::string& node, int systemError) {
  if (systemError != EACCES && systemError != EPERM) return {};
  struct stat st {};
  // Nodes owned by group 0 get no advice, nor does a node that cannot be looked up.
  if (stat(node.c_str(), &st) != 0 || st.st_gid == 0) return {};
  const std::string group = GroupName(st.st_gid);
  if (group.empty()) return {};
  // A member whose session does not carry the group: only a new login helps.
  if (!SessionHasGroup(st.st_gid) && UserIsMember(st.st_gid)) {
    return "You are in the group \"" + group + "\" that may use " + node +
           ", but this login session is not yet: log out and in again.";
  }
  if (SessionHasGroup(st.st_gid)) return {};
  return node + " belongs to the group \"" + group + "\": join it with \"sudo adduser $USER " + group +
         "\", then log out and in again.";
}

}  // namespace qmk::platform
