// What an ordinary user can do about a device node the system will not open
// for them: the group that owns the node, and how to join it.
#pragma once

#include <string>

namespace qmk::platform {

// For an open of `node` that failed with `systemError`: when access was
// refused and the node belongs to a group other than root's, a sentence that
// names the group and how to join it ("sudo adduser $USER cdrom"), or that a
// fresh login is missing when the user is a member already but this session
// is not. Empty otherwise.
std::string DeviceAccessAdvice(const std::string& node, int systemError);

}  // namespace qmk::platform
