#pragma once

// What a page asks the engine for beyond the page itself (notifications, location, camera,
// ...) and the program's answer: allow, deny, or ask the user in the window.

#include <string>
#include <string_view>

namespace platform {

enum class PermissionKind {
  Notifications,
  Geolocation,
  Camera,
  Microphone,
  CameraAndMicrophone,
  ScreenSharing,
  PointerLock,
  ProtectedMedia,  // a media key system (DRM)
  DeviceList,      // the names of the cameras and microphones
  StorageAccess,   // a frame's own cookies and data under another site
  Clipboard,       // reading the clipboard
  Other,           // anything the engine raises that is none of these
};

// The kind's name as written above, for records and test output.
std::string_view name_of(PermissionKind kind);

struct PermissionRequest {
  PermissionKind kind = PermissionKind::Other;
  // The main frame's address: the engine does not say which frame asked.
  std::string page_url;
};

struct PermissionDecision {
  enum class Kind { Allow, Deny, Ask } kind = Kind::Deny;
  // For Ask: the question the prompt puts, with Allow and Deny as its answers.
  std::string question;
};

}  // namespace platform
